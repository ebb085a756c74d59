/*
 * Copies the server table named in a TablePullerSpec into the local store, whole or one record at
 * a time. A full pull runs in a fixed order: snapshot the local rows, read the server's, write
 * them, then hand the snapshot to the reconciler with the seen ids ticked off. A record pull
 * fetches one row and passes it through the same writeRows, so identity, deferral and server times
 * are handled alike in both.
 */
#include "sync/mirror/table_puller.h"

#include "local_db/local_db_change_bus.h"
#include "remote/backend_client.h"
#include "sync/mirror/mirror_row.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/mirror/pull_context.h"
#include "sync/mirror/row_turns.h"
#include "sync/mirror/supabase_paged_reader.h"
#include "sync/mirror/unsent_row_ids.h"

#include <memory>

QCoro::Task<QList<QVariantMap>> TablePuller::readAll(QString shopId) {
    const TablePullerSpec spec = m_spec;
    // Called afresh for each request, which adds its own key filter, order and limit.
    const SupabasePagedReader::QueryBuilder query = [spec, shopId] {
        return MirrorSyncContext::client().from(spec.table).select(spec.columns).eq(QStringLiteral("shop_id"), shopId);
    };
    auto rows = std::make_shared<QList<QVariantMap>>();
    const SupabasePagedReader::PageHandler collect = [rows](QList<QVariantMap> page, qint64) -> QCoro::Task<void> {
        rows->append(std::move(page));
        co_return;
    };
    // The next page starts from the last row's server_updated_at and id, so spec.columns must
    // select both; with either empty the reader stops after that page.
    co_await SupabasePagedReader::readPagesInKeyOrder(query, QStringLiteral("server_updated_at"), collect);
    co_return std::move(*rows);
}

void TablePuller::writeRow(const QVariantMap& row, const QString& deviceId, const QString& shopId) {
    const QString id = MirrorRow::id(row);
    const QString docId = MirrorRow::docId(row);
    LocalServerIdentityReconciler& identity = m_context.identity;
    identity.prepare(docId, id, shopId, m_spec.table);
    m_spec.write(row, id, MirrorRow::deviceIdOr(row, deviceId), shopId);
    identity.applyServerMetadata(docId, id, shopId, m_spec.table, MirrorRow::text(row, QStringLiteral("updated_at")),
                                 MirrorRow::changeTime(row));
}

QCoro::Task<QSet<QString>> TablePuller::writeRows(QList<QVariantMap> rows, QString shopId, bool skipUnsent) {
    // The completed list replaces the one read, so a row left out of it does not count as seen in
    // a full pull.
    if (m_spec.complete) rows = co_await m_spec.complete(std::move(rows), shopId);
    const QString deviceId = co_await MirrorSyncContext::deviceId();
    const QSet<QString> unsent = skipUnsent ? UnsentRowIds::forTable(m_spec.table, shopId) : QSet<QString>();
    std::unique_ptr<LocalDbChangeBus::Batch> batch;
    if (m_spec.batchRows) batch = std::make_unique<LocalDbChangeBus::Batch>(LocalDbChangeBus::instance());
    QSet<QString> seen;
    const std::function<void(qsizetype)> write = [&](qsizetype at) {
        const QVariantMap& row = rows.at(at);
        const QString id = MirrorRow::id(row);
        if (id.isEmpty()) return;
        seen.insert(id); // present on the server, written or not
        // Either id can match unsent work, but the deferral is filed under the server id. That id
        // is already in seen, so a full pull does not take the held row for a removed one.
        if (unsent.contains(id) || unsent.contains(MirrorRow::docId(row))) {
            m_context.deferred.defer(shopId, m_spec.target, id);
            return;
        }
        writeRow(row, deviceId, shopId);
    };
    co_await writeRowsInTurns(rows.size(), write);
    co_return seen;
}

// With local rows a, b and c and server rows a and c, b stays unseen for removeUnseen. An
// exception on the way leaves before that call, so a read that throws removes nothing.
QCoro::Task<void> TablePuller::syncFromSupabase(QString shopId) {
    // Taken before the read: a row written here while it runs is not one the server dropped.
    UnseenLocalRows local = co_await m_context.snapshots.snapshot(m_spec.table, shopId);
    const QList<QVariantMap> rows = co_await readAll(shopId);
    const QSet<QString> seen = co_await writeRows(rows, shopId, m_spec.skipUnsent);
    for (const QString& id : seen) local.seen(id);
    m_context.snapshots.removeUnseen(m_spec.table, local, shopId, m_spec.table, m_spec.reconcile);
}

QCoro::Task<void> TablePuller::syncRecordFromSupabase(QString id, QString shopId) {
    const QString key = id.trimmed();
    if (key.isEmpty()) co_return;
    // Unsent work on the row waits for its upload; the row is pulled again after it.
    if (m_spec.skipUnsent && UnsentRowIds::forTable(m_spec.table, shopId).contains(key)) {
        m_context.deferred.defer(shopId, m_spec.target, key);
        co_return;
    }
    const std::optional<QVariantMap> row = co_await MirrorSyncContext::client()
                                               .from(m_spec.table)
                                               .select(m_spec.columns)
                                               .eq(QStringLiteral("shop_id"), shopId)
                                               .eq(QStringLiteral("id"), key)
                                               .maybeSingle();
    // Deleted rows are not filtered out of the query, so no row means the server has none with
    // this id in this shop.
    if (!row) {
        const QString deviceId = co_await MirrorSyncContext::deviceId();
        m_spec.markMissing(key, deviceId, shopId);
        co_return;
    }
    QList<QVariantMap> rows;
    rows.append(*row);
    // Unsent work is checked again in there, as some may have been queued while the request ran.
    co_await writeRows(rows, shopId, m_spec.skipUnsent);
}
