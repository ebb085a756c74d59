#pragma once

#include <QString>

// The pull cursor of each shop and pulled stream (`local_table_sync_state`),
// and whether the device already holds rows of a table for a shop.
class LocalSyncCursorStore {
public:
    static LocalSyncCursorStore& instance();

    // The saved cursor, trimmed; a null QString when there is none.
    QString getCursor(const QString& shopId, const QString& target);
    // Stores the trimmed cursor; a blank cursor leaves everything as it was.
    void saveCursor(const QString& cursor, const QString& shopId, const QString& target);
    // True when `table` holds at least one row of the shop, soft-deleted rows included.
    bool hasLocalRows(const QString& shopId, const QString& table);

private:
    LocalSyncCursorStore() = default;
};
