/*
 * Clears a shop's local debt rows that the server does not hold, once per shop. A stored marker
 * ends a run at once; otherwise the shop's live server ids are read page by page into memory, and
 * only when that read has ended without an error are local candidates compared with them. Backups,
 * deletions and the marker share one transaction, and the change notice follows it. The SQL
 * fragments at the top are shared by the queries, so changing one alters what is selected, deleted
 * and counted together.
 */
#include "sync/mirror/local_partial_sale_debt_cleanup_service.h"

#include "errors/tavlem_error.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/mirror/supabase_paged_reader.h"
#include "utils/log.h"
#include "utils/time_text.h"

#include <QJsonDocument>
#include <QSet>

#include <memory>

namespace {

// Part of the marker key and of each backup row. With another value no shop would count as done,
// and the clean-up would run again for all of them.
const QString kRepairKey = QStringLiteral("partial_sale_debt_server_verified_cleanup_v1");

// One marker per shop: shop "s1" gets "partial_sale_debt_server_verified_cleanup_v1:s1".
QString markerKey(const QString& shopId) { return kRepairKey + QLatin1Char(':') + shopId; }

// The debt row a credit sale writes for its unpaid part, alive.
const QString kCanonical = QStringLiteral(
    "t.id = t.invoice_id || '_sale_debt_balance' AND t.firebase_doc_id = t.id "
    "AND t.transaction_type = 'فاتورة بيع آجل' AND t.debt_type = 'عليه' AND COALESCE(t.is_deleted, 0) = 0");
// Any status other than 'applied' counts as waiting, a failed operation included, so the row stays
// until its operation is applied or gone.
const QString kUnfinished = QStringLiteral(
    "EXISTS (SELECT 1 FROM local_outbox_operations o WHERE o.shop_id = t.shop_id "
    "AND o.operation_id = t.operation_id AND o.status <> 'applied')");
// Removable: canonical, no other live row of the invoice depends on it, no upload waiting.
const QString kRemovable =
    kCanonical +
    QStringLiteral(
        " AND NOT EXISTS (SELECT 1 FROM v2_transactions l WHERE l.shop_id = t.shop_id AND l.invoice_id = t.invoice_id "
        "AND l.id <> t.id AND COALESCE(l.is_deleted, 0) = 0 "
        "AND (l.transaction_type IN ('فاتورة بيع آجل', 'دفعة من فاتورة بيع آجل', 'تحصيل من فاتورة بيع') "
        "OR COALESCE(l.firebase_doc_id, '') LIKE '%_debt_%' OR COALESCE(l.firebase_doc_id, '') LIKE '%_sale_debt_%')) "
        "AND NOT ") +
    kUnfinished;

// The server's live debt-entry ids and document ids of the shop, and how many rows were read.
struct ServerEntries {
    QSet<QString> ids;
    QSet<QString> documentIds;
    qsizetype read = 0;
};

// Pages after the last id read: the server's work per page stays the same
// however many entries the shop has (an offset read sorts and skips them all
// again for every page).
QCoro::Task<ServerEntries> readServerEntries(QString shopId) {
    // The ascending order on id is what makes the key work: after a page ending in "b", the next
    // asks for ids above "b". In another order rows would be skipped, and a skipped row looks
    // absent from the server.
    const SupabasePagedReader::KeyedPageRequest request = [shopId](std::optional<QString> after, int limit) {
        TableQuery query = MirrorSyncContext::client()
                               .from(QStringLiteral("v2_transactions"))
                               .select(QStringLiteral("id, firebase_doc_id, is_deleted"))
                               .eq(QStringLiteral("shop_id"), shopId);
        // The first page has no key yet and starts at the lowest id.
        if (after) query.gt(QStringLiteral("id"), *after);
        return query.order(QStringLiteral("id"), true).limit(limit).rows();
    };
    // Shared with the page handler, so what each page adds is still here when the read ends.
    auto entries = std::make_shared<ServerEntries>();
    const SupabasePagedReader::PageHandler collect = [entries](QList<QVariantMap> rows,
                                                               qint64 read) -> QCoro::Task<void> {
        entries->read = read;
        for (const QVariantMap& row : rows) {
            // A row deleted on the server counts as not held there, so its local copy can still be
            // removed.
            if (row.value(QStringLiteral("is_deleted")).toBool()) continue;
            const QString id = row.value(QStringLiteral("id")).toString();
            const QString documentId = row.value(QStringLiteral("firebase_doc_id")).toString();
            if (!id.isEmpty()) entries->ids.insert(id);
            if (!documentId.isEmpty()) entries->documentIds.insert(documentId);
        }
        co_return;
    };
    co_await SupabasePagedReader::readPagesAfterKey(request, QStringLiteral("id"), collect);
    co_return std::move(*entries);
}

// Takes the row by value, so the added reason goes into the backup's JSON and not into the
// caller's row.
QString backupJson(DbRow row) {
    row.insert(QStringLiteral("_repair_reason"), QStringLiteral("absent_from_authoritative_server_snapshot"));
    return QString::fromUtf8(QJsonDocument::fromVariant(row).toJson(QJsonDocument::Compact));
}

// Needs the complete server read: an id missing from `server` is taken as proof of absence.
// Candidates are picked first, then deleted one by one under the same conditions.
LocalPartialSaleDebtCleanupResult removeAbsentRows(TavlemDatabaseExecutor& database, const QString& shopId,
                                                   const ServerEntries& server) {
    DbRows removable;
    for (const DbRow& row : database.select(
             QStringLiteral("SELECT t.* FROM v2_transactions t WHERE t.shop_id = ? AND ") + kRemovable, {shopId})) {
        const QString id = row.value(QStringLiteral("id")).toString();
        // The local id is looked up in both sets, because the server may hold the entry under
        // another id and keep this one as its document id. "inv7_sale_debt_balance" stays if
        // either set has it.
        if (!id.isEmpty() && !server.ids.contains(id) && !server.documentIds.contains(id)) removable << row;
    }
    // Counts waiting rows whether or not the server holds them. A single one keeps the marker
    // unwritten, so a later run looks at the shop again.
    const int protectedCount = int(
        database
            .selectOne(
                QStringLiteral("SELECT COUNT(*) AS protected_count FROM v2_transactions t WHERE t.shop_id = ? AND ") +
                    kCanonical + QStringLiteral(" AND ") + kUnfinished,
                {shopId})
            .value(QStringLiteral("protected_count"))
            .toLongLong());

    QStringList removed;
    // With no candidate and two waiting rows there is nothing to write. With no candidate and none
    // waiting, the transaction still runs to store the marker.
    if (!removable.isEmpty() || protectedCount == 0) {
        const QString now = TimeText::format(QDateTime::currentDateTimeUtc());
        database.transaction([&] {
            for (const DbRow& row : removable) {
                const QString id = row.value(QStringLiteral("id")).toString();
                // The backup goes in before the delete, in the same transaction, so no row is lost
                // without its copy. OR IGNORE lets a conflict with a stored backup pass, and the
                // earlier copy stays.
                database.execute(QStringLiteral("INSERT OR IGNORE INTO local_data_repair_backups (shop_id, repair_key, "
                                                "source_table, source_row_id, row_json, created_at) "
                                                "VALUES (?, ?, 'v2_transactions', ?, ?, ?)"),
                                 {shopId, kRepairKey, id, backupJson(row), now});
                // The conditions again: a row that gained a payment or a queued change meanwhile stays.
                database.execute(
                    QStringLiteral("DELETE FROM v2_transactions AS t WHERE t.shop_id = ? AND t.id = ? AND ") +
                        kRemovable,
                    {shopId, id});
                // Must follow the delete directly, since it reports on the last statement. Only
                // rows that really went are announced.
                if (database.changes() > 0) removed << id;
            }
            // Stored together with the deletions: if the transaction fails, the shop is not marked
            // done.
            if (protectedCount == 0)
                database.execute(
                    QStringLiteral("INSERT INTO local_app_state (key, value, updated_at) VALUES (?, 'completed', ?) "
                                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value, "
                                   "updated_at = excluded.updated_at"),
                    {markerKey(shopId), now});
        });
    }
    // Sent after the transaction, so listeners that query again see the rows gone.
    if (!removed.isEmpty()) LocalDbChangeBus::instance().notifyRows(QStringLiteral("v2_transactions"), removed);
    tlog::info(QStringLiteral("LocalDB"),
               QStringLiteral("Partial-sale cleanup shop=%1 deleted=%2 protected=%3 remote=%4")
                   .arg(shopId)
                   .arg(removable.size())
                   .arg(protectedCount)
                   .arg(server.read));
    return {protectedCount == 0, int(removable.size()), protectedCount, std::nullopt};
}

} // namespace

QCoro::Task<LocalPartialSaleDebtCleanupResult> LocalPartialSaleDebtCleanupService::runForShop(QString shopId) {
    shopId = shopId.trimmed();
    if (shopId.isEmpty()) co_return LocalPartialSaleDebtCleanupResult{};
    const DbRow marker = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT value FROM local_app_state WHERE key = ?"), {markerKey(shopId)});
    // Checked before the session and the server, so a finished shop costs one local query.
    if (marker.value(QStringLiteral("value")).toString() == QLatin1String("completed"))
        co_return LocalPartialSaleDebtCleanupResult{.completed = true};
    // Without a session no server rows are read, so nothing is judged absent; the result is
    // neither completed nor an error.
    if (!MirrorSyncContext::client().auth().currentSession()) co_return LocalPartialSaleDebtCleanupResult{};

    QString failure;
    try {
        const ServerEntries server = co_await readServerEntries(shopId);
        // An exception from the read skips this call, so a partial list never leads to deletions.
        // The database is fetched again here instead of being held across the wait.
        co_return removeAbsentRows(TavlemLocalDatabase::instance().openedDatabase(), shopId, server);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    tlog::info(QStringLiteral("LocalDB"),
               QStringLiteral("Partial-sale cleanup deferred for shop=%1: %2").arg(shopId, failure));
    co_return LocalPartialSaleDebtCleanupResult{.error = failure};
}
