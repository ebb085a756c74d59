#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The two pure rules of the product pull: whether the local catalogue can be
// trusted for a read by cursor, and the one text form of a cursor.
class ProductSyncPolicy {
public:
    // Full unless the cursor is set, the device holds visible products and
    // the server's visible count (when known) equals the device's.
    static bool requiresFullSync(const std::optional<QString>& cursor, qint64 localCount,
                                 std::optional<qint64> remoteVisibleCount);
    // A time as UTC ISO-8601 text with milliseconds; other text trimmed; blank gives none.
    static std::optional<QString> normalizeCursor(const QVariant& value);
};
