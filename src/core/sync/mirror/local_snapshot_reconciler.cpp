/*
 * Soft-deletes the shop's live local rows whose ids a finished server read did not return. The
 * class keeps no state between calls: the caller takes a snapshot, calls seen() on it for each
 * server row, and hands it to removeUnseen once the read is complete. Calling removeUnseen after a
 * partial read would mark rows deleted that the server still has.
 */
#include "sync/mirror/local_snapshot_reconciler.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "sync/mirror/event_loop_yield.h"

#include <QDateTime>

namespace {
// Local ids are read in slices of this many rows, one slice per event-loop turn.
constexpr int kIdSlice = 5000;
} // namespace

bool LocalSnapshotReconciler::canReconcile(const QStringList& entities, const QString& shopId) {
    if (entities.isEmpty()) return true;
    TavlemLocalDatabase::instance().open();
    return LocalOutboxService::instance().countActive(entities, shopId) == 0;
}

// Pages by key: each slice starts after the last id of the one before. With 12000 live rows the
// slices hold 5000, 5000 and 2000 ids, and the short one ends the loop; exactly 5000 rows cost one
// more, empty slice.
QCoro::Task<UnseenLocalRows> LocalSnapshotReconciler::snapshot(QString table, QString shopId) {
    UnseenLocalRows snapshot;
    QString after;
    for (;;) {
        // `+shop_id` keeps the shop's index out of the plan: walking the id index
        // makes each slice cost its own rows, where the shop's index sorts every
        // remaining row of the shop for each slice.
        const DbRows rows = TavlemLocalDatabase::instance().openedDatabase().select(
            QStringLiteral("SELECT id FROM \"%1\" WHERE +shop_id = ? AND COALESCE(is_deleted, 0) = 0 AND id > ? "
                           "ORDER BY id LIMIT %2")
                .arg(table)
                .arg(kIdSlice),
            {shopId, after});
        for (const DbRow& row : rows) {
            const QString id = row.value(QStringLiteral("id")).toString();
            if (!id.isEmpty()) snapshot.unseen.insert(id);
        }
        if (rows.size() < kIdSlice) co_return snapshot;
        after = rows.last().value(QStringLiteral("id")).toString();
        co_await yieldToEventLoop();
    }
}

void LocalSnapshotReconciler::removeUnseen(const QString& entity, const UnseenLocalRows& snapshot,
                                           const QString& shopId, const QString& table, const Options& options) {
    if (snapshot.unseen.isEmpty()) return;
    if (options.keepLocalWhenRemoteSnapshotIsEmpty && !snapshot.serverAnswered) return;
    // The list starts with the entity itself, so canReconcile never takes its empty-list shortcut
    // here.
    QStringList blocking{entity};
    for (const QString& other : options.additionalBlockingEntities)
        if (!blocking.contains(other)) blocking.append(other);
    // Asked again at this point because local work may have entered the outbox while the server
    // read ran.
    if (!canReconcile(blocking, shopId)) return;

    const QStringList candidates(snapshot.unseen.cbegin(), snapshot.unseen.cend());
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    auto& database = TavlemLocalDatabase::instance().database();
    // The update repeats the shop and live-row conditions, so a row deleted since the snapshot
    // keeps its first deletion time.
    database.transactionWithoutDiskWait([&] {
        for (const QString& id : candidates)
            database.execute(QStringLiteral("UPDATE \"%1\" SET is_deleted = 1, deleted_at = ?, updated_at = ? "
                                            "WHERE shop_id = ? AND id = ? AND COALESCE(is_deleted, 0) = 0")
                                 .arg(table),
                             {stamp, stamp, shopId, id});
    });
    LocalDbChangeBus::instance().notifyRows(table, candidates);
}
