/*
 * Brings the shop's treasury rows, accounts and cash entries alike, into LocalTreasuryStore. Full
 * and record pulls go through a TablePuller, the full one followed by a repair in the store.
 * syncCompletedOperation bypasses the puller: it reads the non-ACCOUNT rows of one operation,
 * writes them with the same row writer and identity steps, then marks deleted the operation's
 * local rows whose ids match none of the server's. Its reads are awaited first, so the database
 * transaction runs without a suspension.
 */
#include "sync/mirror/treasury_local_sync_service.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/local_treasury_store.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "sync/mirror/mirror_row.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/mirror/pull_context.h"
#include "sync/mirror/supabase_paged_reader.h"
#include "utils/time_text.h"

#include <QDateTime>

namespace {
const QString kTable = QStringLiteral("v2_treasuries");

void writeTreasuryRow(const QVariantMap& row, const QString& id, const QString& deviceId, const QString& shopId) {
    using MirrorRow::text;
    using MirrorRow::textOr;
    const QString operationId = textOr(row, QStringLiteral("operation_id"));
    auto& store = LocalTreasuryStore::instance();
    if (MirrorRow::isDeleted(row)) return store.markDeleted(deviceId, id, shopId, operationId);
    const QString when = text(row, QStringLiteral("happened_at")).value_or(textOr(row, QStringLiteral("created_at")));
    // With happened_at absent and created_at at 10:00, the row is dated 10:00. Text that does not
    // parse gives a null QDateTime rather than holding the row back.
    const std::optional<QDateTime> happenedAt = TimeText::parse(when);
    // A row without a type is stored as an ACCOUNT, which keeps it out of the cash reconciliation
    // below.
    store.insertLocal(deviceId, id, textOr(row, QStringLiteral("note")), operationId, shopId,
                      MirrorRow::number(row, QStringLiteral("amount")), textOr(row, QStringLiteral("title")),
                      textOr(row, QStringLiteral("type"), QStringLiteral("ACCOUNT")), happenedAt.value_or(QDateTime()));
}
} // namespace

// The context is kept beside the puller because syncCompletedOperation uses its identity
// reconciler directly.
TreasuryLocalSyncService::TreasuryLocalSyncService(PullContext& context)
    : m_context(context),
      m_puller(
          {.table = kTable,
           .target = QStringLiteral("treasuries"),
           .columns = QStringLiteral("*"),
           .skipUnsent = true,
           .batchRows = false,
           .reconcile = {.additionalBlockingEntities = {QStringLiteral("v2_invoices"),
                                                        QStringLiteral("v2_transactions"), QStringLiteral("v2_wallets"),
                                                        QStringLiteral("v2_machines"),
                                                        QStringLiteral("v2_maintenance_jobs")},
                         .keepLocalWhenRemoteSnapshotIsEmpty = true},
           .write = writeTreasuryRow,
           .markMissing =
               [](const QString& id, const QString& deviceId, const QString& shopId) {
                   LocalTreasuryStore::instance().markDeleted(deviceId, id, shopId);
               }},
          context) {}

QCoro::Task<void> TreasuryLocalSyncService::syncFromSupabase(QString shopId) {
    co_await m_puller.syncFromSupabase(shopId);
    // Runs once the whole pull is written; the record pull and syncCompletedOperation do not run
    // it.
    LocalTreasuryStore::instance().repairDuplicatePurchaseReturnCashRows();
}

QCoro::Task<void> TreasuryLocalSyncService::syncRecordFromSupabase(QString shopId, QString treasuryId) {
    // The two ids change places: the puller takes the record id first. Both are QString, so the
    // compiler would accept them swapped.
    co_await m_puller.syncRecordFromSupabase(std::move(treasuryId), std::move(shopId));
}

bool TreasuryLocalSyncService::settlesCash(const QString& action) {
    // The server books every other operation's cash rows as the device sent them.
    static const QStringList actions{QStringLiteral("create_sale_return"), QStringLiteral("create_purchase_return"),
                                     QStringLiteral("create_expense_return")};
    // An exact match: create_sale gives false although create_sale_return is listed.
    return actions.contains(action);
}

// Expects the server to be done with the operation: an empty answer leaves serverKeys empty, and
// the operation's live local cash rows are then all marked deleted.
QCoro::Task<void> TreasuryLocalSyncService::syncCompletedOperation(QString operationId, QString shopId) {
    // Offset pages need a fixed order; without the sort by id a row could show up in two pages or
    // in none. Deleted rows are not filtered out, so they arrive and are written as deleted.
    const SupabasePagedReader::PageRequest request = [operationId, shopId](int from, int to) {
        return MirrorSyncContext::client()
            .from(kTable)
            .select(QStringLiteral("*"))
            .eq(QStringLiteral("shop_id"), shopId)
            .eq(QStringLiteral("operation_id"), operationId)
            .neq(QStringLiteral("type"), QStringLiteral("ACCOUNT"))
            .order(QStringLiteral("id"))
            .range(from, to)
            .rows();
    };
    const QList<QVariantMap> rows = co_await SupabasePagedReader::readAll(request);
    const QString deviceId = co_await MirrorSyncContext::deviceId();
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    LocalServerIdentityReconciler& identity = m_context.identity;
    LocalDbChangeBus::instance().batch([&] {
        database.transaction([&] {
            QSet<QString> serverKeys;
            for (const QVariantMap& row : rows) {
                const QString id = MirrorRow::id(row);
                serverKeys.insert(id);
                serverKeys.insert(MirrorRow::docId(row));
                if (id.isEmpty()) continue;
                const QString docId = MirrorRow::docId(row);
                identity.prepare(docId, id, shopId, kTable);
                writeTreasuryRow(row, id, MirrorRow::deviceIdOr(row, deviceId), shopId);
                identity.applyServerMetadata(docId, id, shopId, kTable,
                                             MirrorRow::text(row, QStringLiteral("updated_at")),
                                             MirrorRow::changeTime(row));
            }
            reconcileCompletedCashOperation(database, operationId, serverKeys, shopId);
        });
    });
    LocalDbChangeBus::instance().notify(kTable);
}

void reconcileCompletedCashOperation(TavlemDatabaseExecutor& database, const QString& operationId,
                                     const QSet<QString>& serverKeys, const QString& shopId) {
    // The ACCOUNT filter mirrors the one in the server request: without it, an account row of the
    // operation would be missing from serverKeys and be marked deleted. COALESCE counts a null
    // is_deleted as live, and rows already deleted keep their deleted_at.
    const DbRows rows = database.select(
        QStringLiteral("SELECT id, firebase_doc_id FROM v2_treasuries WHERE shop_id = ? AND operation_id = ? AND "
                       "type <> 'ACCOUNT' AND COALESCE(is_deleted, 0) = 0"),
        {shopId, operationId});
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    for (const DbRow& row : rows) {
        const QString id = row.value(QStringLiteral("id")).toString();
        if (serverKeys.contains(id) || serverKeys.contains(row.value(QStringLiteral("firebase_doc_id")).toString()))
            continue;
        // With server keys s1 and d1, a local row s2 with doc id d2 is marked, while one stored
        // under d1 stays. The row is flagged, not erased.
        database.execute(QStringLiteral("UPDATE v2_treasuries SET is_deleted = 1, deleted_at = ? WHERE shop_id = ? "
                                        "AND id = ? AND operation_id = ?"),
                         {now, shopId, id, operationId});
    }
}
