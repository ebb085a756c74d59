// Upload of cash audits and of invoice hiding.
#include "sync/outbox_payload.h"
#include "sync/outbox_sync_service.h"

#include "errors/tavlem_error.h"
#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "local_db/tavlem_local_database.h"
#include "money/money.h"
#include "operations/sale_payload.h"
#include "remote/backend_client.h"

using namespace OutboxPayload;

namespace {
// Uploads two invoice operations: a cash audit, stored as an invoice with lines, and the hiding of
// an invoice, which marks it deleted but keeps the row. The audit upserts its header, reads back
// the server id, then removes the old lines and writes the new ones, so the steps must stay in
// that order. Hiding finds the invoice, marks it and checks the server's answer, throwing
// StateError when the change cannot be confirmed or comes too early.
const QString kAuditLineName = QStringLiteral("تقرير جرد الدرج والمكن والمحافظ");
// Used both as the payment method of the audit's header and as the category of the line made up
// when the payload has none.
const QString kAuditCategory = QStringLiteral("جرد");
} // namespace

QCoro::Task<void> OutboxSyncService::createCashAuditInvoice(QString operationId, QVariantMap payload, QString shopId) {
    const QVariantMap header = object(payload, QStringLiteral("invoice"));
    const SaleUploadRows::InvoiceIdentity identity = SaleUploadRows::invoiceIdentity(payload, header);
    if (identity.number.isEmpty()) co_return;
    const QString& docId = identity.docId;
    const QString deviceId = co_await localDeviceId();
    // One time serves the header and its lines: the payload's timestamp, or the upload time when
    // it has none.
    const QString time = text(header, QStringLiteral("timestamp"), StoreTime::utcNow());

    // The shared builder fills the row first, and the inserts below replace its values under the
    // same keys. They must stay after it, or the audit type and category could be overwritten.
    QVariantMap row = SaleUploadRows::invoiceHeaderRow(header, shopId, identity, time, operationId, deviceId);
    row.insert(QStringLiteral("invoice_type"), QStringLiteral("CASH_AUDIT"));
    row.insert(QStringLiteral("customer_name"),
               text(header, QStringLiteral("customer_name"), QStringLiteral("تقرير جرد")));
    row.insert(QStringLiteral("customer_phone"), text(header, QStringLiteral("customer_phone")));
    row.insert(QStringLiteral("payment_method"), kAuditCategory);
    row.insert(QStringLiteral("is_deleted"), false);
    row.insert(QStringLiteral("deleted_at"), QVariant());
    co_await client()
        .from(QStringLiteral("v2_invoices"))
        .upsert(row, QStringLiteral("shop_id,firebase_doc_id"))
        .minimal()
        .execute();

    // The upsert asks for no row back, so the id is read separately. The lines refer to the
    // invoice by this server id and not by docId.
    const auto found = co_await client()
                           .from(QStringLiteral("v2_invoices"))
                           .select(QStringLiteral("id"))
                           .eq(QStringLiteral("shop_id"), shopId)
                           .eq(QStringLiteral("firebase_doc_id"), docId)
                           .maybeSingle();
    const QString invoiceId = found ? found->value(QStringLiteral("id")).toString() : QString();
    if (invoiceId.isEmpty()) co_return;
    // Lines from an earlier upload go first. Otherwise a line that is no longer in the payload
    // would stay on the invoice.
    co_await client()
        .from(QStringLiteral("v2_invoice_items"))
        .remove()
        .eq(QStringLiteral("shop_id"), shopId)
        .eq(QStringLiteral("invoice_id"), invoiceId)
        .minimal()
        .execute();

    QList<CartItemModel> lines = SalePayload::lines(payload.value(QStringLiteral("items")));
    // An audit without items still gets one line, whose sum equals the header's total: a
    // total_amount of 250 becomes 1 x 250.
    if (lines.isEmpty()) {
        CartItemModel line;
        line.product.name = kAuditLineName;
        line.product.categoryName = kAuditCategory;
        line.product.priceSell = Money::readNumber(header.value(QStringLiteral("total_amount")));
        line.quantity = 1;
        lines.append(line);
    }
    QList<QVariantMap> rows;
    const SaleUploadRows::Stamp stamp{shopId, deviceId, operationId, time};
    for (int i = 0; i < lines.size(); ++i)
        rows.append(SaleUploadRows::itemRow(InvoiceItemRow::of(lines.at(i)), i, invoiceId, stamp));
    co_await client()
        .from(QStringLiteral("v2_invoice_items"))
        .upsert(rows, QStringLiteral("id"), true)
        .minimal()
        .execute();
}

QCoro::Task<void> OutboxSyncService::hideInvoice(QString deviceId, QString operationId, QVariantMap payload,
                                                 QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId")).trimmed();
    // Throws where the audit upload would return quietly, because a hide that names no invoice
    // must not count as done.
    if (docId.isEmpty()) throw StateError(QStringLiteral("Invoice hide operation is missing docId."));

    // By server id first; an older invoice whose document id is not its id is
    // found by its document id, so the hide is not reported done while the
    // invoice stays visible.
    auto found = co_await client()
                     .from(QStringLiteral("v2_invoices"))
                     .select(QStringLiteral("id,is_deleted"))
                     .eq(QStringLiteral("shop_id"), shopId)
                     .eq(QStringLiteral("id"), docId)
                     .maybeSingle();
    if (!found)
        found = co_await client()
                    .from(QStringLiteral("v2_invoices"))
                    .select(QStringLiteral("id,is_deleted"))
                    .eq(QStringLiteral("shop_id"), shopId)
                    .eq(QStringLiteral("firebase_doc_id"), docId)
                    .maybeSingle();
    // With no invoice on the server, the local outbox decides. If its creation is still waiting,
    // the hide fails so that it can run after it; finishing now would let the invoice appear
    // later, unhidden. If nothing is waiting, there is nothing to hide.
    if (!found) {
        TavlemDatabaseExecutor& database = TavlemLocalDatabase::instance().openedDatabase();
        if (LocalOutboxService::instance().hasUnappliedInvoiceCreateInDatabase(database, docId, shopId))
            throw StateError(QStringLiteral("Invoice creation must reach the server before its hide operation."));
        co_return;
    }
    // An invoice already hidden is left alone, so a repeated hide keeps the first deletion time
    // and operation id.
    if (found->value(QStringLiteral("is_deleted")).toBool()) co_return;

    const QString now = StoreTime::utcNow();
    QVariantMap values{{QStringLiteral("is_deleted"), true},
                       {QStringLiteral("deleted_at"), now},
                       {QStringLiteral("updated_at"), now},
                       {QStringLiteral("server_updated_at"), now},
                       {QStringLiteral("operation_id"), operationId}};
    // A blank device id is left out so that it does not replace the one stored on the invoice.
    if (!deviceId.trimmed().isEmpty()) values.insert(QStringLiteral("device_id"), deviceId.trimmed());
    // Filters by the id just found, since docId may have matched the document id instead, and asks
    // for the changed row back.
    const auto updated = co_await client()
                             .from(QStringLiteral("v2_invoices"))
                             .update(values)
                             .eq(QStringLiteral("shop_id"), shopId)
                             .eq(QStringLiteral("id"), found->value(QStringLiteral("id")))
                             .returning(QStringLiteral("id,is_deleted"))
                             .rows();
    // An update that matches no row is not an error to the server; it just returns an empty list.
    // Only a returned row marked deleted proves that the hide took effect.
    if (updated.isEmpty() || !updated.first().value(QStringLiteral("is_deleted")).toBool())
        throw StateError(QStringLiteral("Server did not confirm invoice deletion."));
}

void OutboxSyncService::registerInvoiceHidingUploads() {
    using S = OutboxSyncService;
    // The lambda is needed because hideInvoice takes the device id, and takes it first. It passes
    // on the id the drain supplies for the row, while the audit upload asks localDeviceId itself.
    addHandler(QStringLiteral("v2_invoices"), QStringLiteral("hide_invoice"),
               [](OutboxSyncService* drain, QString operationId, QVariantMap payload, QString shopId,
                  QString deviceId) { return drain->hideInvoice(deviceId, operationId, payload, shopId); });
    addHandler(QStringLiteral("v2_invoices"), QStringLiteral("create_cash_audit_invoice"), &S::createCashAuditInvoice);
}
