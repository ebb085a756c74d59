/*
 * Pulls server rows page by page into the local store and moves a cursor on server_updated_at
 * forward. Each row is either written through syncRow or deferred because unsent local work names
 * it, and both outcomes are noted in a PullState shared with the page handler. Once all pages are
 * read, the cursor is saved, a full pull removes local rows the server did not return, and
 * afterPull runs. A record pull takes the same write path for one id but leaves the cursor alone.
 */
#include "sync/mirror/cursor_table_puller.h"

#include "local_db/local_sync_cursor_store.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "sync/mirror/mirror_row.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/mirror/pull_context.h"
#include "sync/mirror/pull_cursor.h"
#include "sync/mirror/row_turns.h"
#include "sync/mirror/supabase_paged_reader.h"
#include "sync/mirror/unsent_row_ids.h"

#include <memory>

namespace {
// Running result of one pull. The coroutine and its page handler share it through a shared_ptr,
// and it carries over from a failed first read to the fallback read.
struct PullState {
    UnseenLocalRows local; // a full pull: the local rows the server has not returned yet
    std::optional<QString> newest;
    std::optional<QString> oldestDeferred;
};
} // namespace

// Three ordered steps: identity is prepared before the store writes, and the server metadata is
// applied to the row after it is written. The caller provides the transaction.
void CursorTablePuller::syncRow(const QVariantMap& row, const QString& key, const QString& deviceId,
                                const QString& shopId) {
    const QString docId = MirrorRow::textOr(row, QStringLiteral("firebase_doc_id"), key);
    LocalServerIdentityReconciler& identity = m_context.identity;
    identity.prepare(docId, key, shopId, m_spec.table);
    m_spec.write(row, key, MirrorRow::deviceIdOr(row, deviceId), shopId);
    identity.applyServerMetadata(docId, key, shopId, m_spec.table, MirrorRow::text(row, QStringLiteral("updated_at")),
                                 MirrorRow::changeTime(row));
}

QCoro::Task<void> CursorTablePuller::syncFromSupabase(QString shopId) {
    auto& cursors = LocalSyncCursorStore::instance();
    const QString stored = cursors.getCursor(shopId, m_spec.target);
    // A cursor alone is not enough: with a stored cursor but an empty local table, reading only
    // later changes would never bring back the older rows.
    const bool full = stored.isEmpty() || !cursors.hasLocalRows(shopId, m_spec.table);
    const QString deviceId = co_await MirrorSyncContext::deviceId();
    auto state = std::make_shared<PullState>();
    if (!stored.isEmpty()) state->newest = stored;
    // Taken before the first page is requested, so the rows to be removed at the end are chosen
    // from those that existed when the pull began.
    if (full) state->local = co_await m_context.snapshots.snapshot(m_spec.table, shopId);

    // The query builders hold copies of the spec, shop id and cursor, so they do not depend on
    // this function's locals.
    const CursorTablePullerSpec spec = m_spec;
    const auto pages = [spec, shopId, full, stored](QString columns) {
        return [spec, shopId, full, stored, columns] {
            TableQuery query =
                MirrorSyncContext::client().from(spec.table).select(columns).eq(QStringLiteral("shop_id"), shopId);
            if (!full) query.gte(QStringLiteral("server_updated_at"), PullCursor::readFrom(stored));
            return query;
        };
    };
    const SupabasePagedReader::PageHandler handler = [this, state, shopId, deviceId](QList<QVariantMap> page,
                                                                                     qint64) -> QCoro::Task<void> {
        // Read per page: work queued while the pull runs is honoured too.
        const QSet<QString> unsent = UnsentRowIds::forTable(m_spec.table, shopId);
        const std::function<void(qsizetype)> write = [&](qsizetype at) {
            const QVariantMap& row = page.at(at);
            const QString key = m_spec.key(row);
            if (key.isEmpty()) return;
            // Marked as seen before the unsent check; otherwise a full pull would remove a
            // deferred row at the end although the server still has it.
            state->local.seen(key);
            const std::optional<QString> changed = MirrorRow::changeTime(row);
            const QString docId = MirrorRow::textOr(row, QStringLiteral("firebase_doc_id")).trimmed();
            // With skipByDocId set, unsent work naming "d1" also holds back a row whose key is
            // "k1" and whose firebase_doc_id is "d1".
            if (unsent.contains(key) || (m_spec.skipByDocId && !docId.isEmpty() && unsent.contains(docId))) {
                m_context.deferred.defer(shopId, m_spec.target, key);
                // A deferred row does not count towards newest, since its content has not been
                // written locally.
                state->oldestDeferred = PullCursor::older(state->oldestDeferred, changed);
                return;
            }
            state->newest = PullCursor::newer(state->newest, changed);
            syncRow(row, key, deviceId, shopId);
        };
        co_await writeRowsInTurns(page.size(), write);
    };
    // Lambdas are built outside the awaited expressions (GCC 12 frees their captures twice otherwise).
    const SupabasePagedReader::QueryBuilder columns = pages(m_spec.columns);
    const SupabasePagedReader::QueryBuilder fallbackColumns = pages(m_spec.fallbackColumns);
    const QString changed = QStringLiteral("server_updated_at");
    bool fallback = false;
    try {
        co_await SupabasePagedReader::readPagesInKeyOrder(columns, changed, handler);
    } catch (const BackendError& e) {
        // Without a lacksColumn test, or when it rejects the error, the pull ends here and the
        // cursor keeps its old value.
        if (!m_spec.lacksColumn || !m_spec.lacksColumn(e)) throw;
        // The second read cannot start here because co_await is not allowed in a catch block; the
        // flag carries the decision out.
        fallback = true;
    }
    if (fallback) co_await SupabasePagedReader::readPagesInKeyOrder(fallbackColumns, changed, handler);

    // Both times go into the choice, because saving the newest one alone could let the next pull
    // start after a deferred row.
    const std::optional<QString> save = PullCursor::toSave(state->newest, state->oldestDeferred);
    if (save && *save != stored) cursors.saveCursor(*save, shopId, m_spec.target);
    // Only valid for a full pull: a cursor pull returns just the changed rows, so unchanged ones
    // would look as if they were gone.
    if (full) m_context.snapshots.removeUnseen(m_spec.table, state->local, shopId, m_spec.table);
    if (m_spec.afterPull) co_await m_spec.afterPull(shopId);
}

QCoro::Task<void> CursorTablePuller::syncRecordFromSupabase(QString key, QString shopId) {
    const QString id = key.trimmed();
    if (id.isEmpty()) co_return;
    // Checked before anything is requested: unsent local work on this id must not be overwritten,
    // so the pull is deferred.
    if (UnsentRowIds::forTable(m_spec.table, shopId).contains(id)) {
        m_context.deferred.defer(shopId, m_spec.target, id);
        co_return;
    }
    const auto read = [this, id, shopId](QString columns) {
        return MirrorSyncContext::client()
            .from(m_spec.table)
            .select(columns)
            .eq(QStringLiteral("shop_id"), shopId)
            .eq(QStringLiteral("id"), id)
            .maybeSingle();
    };
    std::optional<QVariantMap> row;
    bool fallback = false;
    try {
        row = co_await read(m_spec.columns);
    } catch (const BackendError& e) {
        if (!m_spec.lacksColumn || !m_spec.lacksColumn(e)) throw;
        fallback = true;
    }
    if (fallback) row = co_await read(m_spec.fallbackColumns);
    // Awaited before the transaction opens, so the transaction body runs without suspending.
    const QString deviceId = co_await MirrorSyncContext::deviceId();
    if (!row) {
        // The record path for a row the server no longer returns; afterPull is not run for it.
        m_spec.markMissing(id, deviceId, shopId);
        co_return;
    }
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    // The page path gets its transactions from writeRowsInTurns; here the single row needs its
    // own, so that identity, row and metadata are stored together.
    database.transaction([&] { syncRow(*row, id, deviceId, shopId); });
    if (m_spec.afterPull) co_await m_spec.afterPull(shopId);
}
