#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

class BackendError;
struct PullContext;

// Copies the shop's warehouse data from four server tables (warehouses, their
// categories, stock rows and stock movements), each by its own cursor on the
// server change time, in full only while it has never been read or holds no
// local rows. Stock of a warehouse that unsent local work names keeps its
// local rows until that work is uploaded.
class WarehouseLocalSyncService {
public:
    // `context` outlives the puller.
    explicit WarehouseLocalSyncService(PullContext& context) : m_context(context) {}

    QCoro::Task<void> syncFromSupabase(QString shopId);

    // Any missing column of a read switches it to the fallback column list.
    static bool isMissingServerUpdatedAt(const BackendError& error);

private:
    struct TableRead {
        QString table;
        QString columns;
        QString fallbackColumns;
        QString fallbackCursorColumn;
        // Writes one server row through the stores.
        std::function<void(const QVariantMap& row)> write;
        // Takes the local rows that a full read may remove, just before it
        // (unset: the pull removes none of this table).
        std::function<void()> snapshotLocal;
    };
    // Reads one table (in full or from its cursor) and saves its cursor after
    // the last page.
    QCoro::Task<void> readTable(TableRead read, QString shopId);

    PullContext& m_context;
};
