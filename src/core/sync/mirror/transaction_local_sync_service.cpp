/*
 * Sets up the pull of the v2_transactions ledger by filling in the options of a CursorTablePuller.
 * They carry the column list, a second list with the error test that goes with it, and the
 * functions that put a row into LocalTransactionStore. A deleted row and a missing one both end in
 * markDeleted; a live one becomes a TransactionModel and is upserted.
 */
#include "sync/mirror/transaction_local_sync_service.h"

#include "local_db/local_transaction_store.h"
#include "models/transaction_model.h"
#include "remote/backend_error.h"
#include "sync/mirror/mirror_row.h"
#include "sync/mirror/mirror_sync_context.h"

namespace {
const QString kColumns = QStringLiteral(
    "id, shop_id, firebase_doc_id, transaction_type, amount, debt_type, note, person_name, customer_id, invoice_id, "
    "happened_at, created_at, updated_at, operation_id, device_id, server_updated_at, is_archived, is_deleted, "
    "deleted_at");
// kColumns less invoice_id; a column added to one list belongs in the other too.
const QString kColumnsWithoutInvoice = QStringLiteral(
    "id, shop_id, firebase_doc_id, transaction_type, amount, debt_type, note, person_name, customer_id, "
    "happened_at, created_at, updated_at, operation_id, device_id, server_updated_at, is_archived, is_deleted, "
    "deleted_at");

QCoro::Task<void> cleanUpPartialSaleDebts(QString shopId) {
    // The hook is copied into this frame so that it outlives its own task; with none set, nothing
    // happens.
    if (const auto hook = MirrorSyncContext::hooks().cleanUpPartialSaleDebts) co_await hook(shopId);
}
} // namespace

bool TransactionLocalSyncService::isMissingInvoiceIdColumn(const BackendError& error) {
    const QString text = QStringList{error.message(), error.details(), error.code()}.join(QLatin1Char(' '));
    if (!text.contains(QLatin1String("invoice_id"))) return false;
    // PGRST204 is PostgREST's code for a column absent from its schema cache, 42703 PostgreSQL's
    // for an undefined column. The name was tested first, so 42703 about invoice_id gives true,
    // and 42703 about customer_id alone gives false.
    return error.code() == QLatin1String("PGRST204") || error.code() == QLatin1String("42703") ||
           text.contains(QLatin1String("schema cache")) || text.contains(QLatin1String("does not exist"));
}

TransactionLocalSyncService::TransactionLocalSyncService(PullContext& context)
    : m_puller({.table = QStringLiteral("v2_transactions"),
                .target = QStringLiteral("transactions"),
                .columns = kColumns,
                .fallbackColumns = kColumnsWithoutInvoice,
                .lacksColumn = isMissingInvoiceIdColumn,
                .key = MirrorRow::id<QVariantMap>,
                .skipByDocId = true,
                .write =
                    [](const QVariantMap& row, const QString& id, const QString& deviceId, const QString& shopId) {
                        const QString operationId = MirrorRow::textOr(row, QStringLiteral("operation_id"));
                        auto& store = LocalTransactionStore::instance();
                        if (MirrorRow::isDeleted(row)) return store.markDeleted(deviceId, id, shopId, operationId);
                        store.upsertLocal(deviceId, id, operationId, shopId, TransactionModel::fromMap(row, id),
                                          MirrorRow::changeTime(row));
                    },
                .markMissing =
                    [](const QString& id, const QString& deviceId, const QString& shopId) {
                        // There is no server row here, so no operation id to pass on.
                        LocalTransactionStore::instance().markDeleted(deviceId, id, shopId);
                    },
                .afterPull = cleanUpPartialSaleDebts},
               context) {}
