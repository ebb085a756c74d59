// Upload of cash audits: the audit report as an invoice with its lines.
#include "sync/upload/cash_audit_uploader.h"

#include "local_db/store_time.h"
#include "money/money.h"
#include "operations/sale_payload.h"
#include "remote/backend_client.h"
#include "sync/outbox_payload.h"
#include "sync/upload/sale_upload_rows.h"

using namespace OutboxPayload;

namespace {
// Name of the single line written when a report comes without items.
const QString kAuditLineName = QStringLiteral("تقرير جرد الدرج والمكن والمحافظ");
const QString kAuditCategory = QStringLiteral("جرد");
} // namespace

// Writes the header, reads back its server id, replaces the lines under that id and writes the
// header once more. The lines cannot go earlier, because each of them carries the server id.
QCoro::Task<void> CashAuditUploader::createCashAuditInvoice(QString operationId, QVariantMap payload, QString shopId) {
    const QVariantMap header = object(payload, QStringLiteral("invoice"));
    const SaleUploadRows::InvoiceIdentity identity = SaleUploadRows::invoiceIdentity(payload, header);
    if (identity.number.isEmpty()) co_return;
    // Refers into identity, which lives in the coroutine's frame and so stays valid across the
    // awaits below.
    const QString& docId = identity.docId;
    const QString deviceId = co_await localDeviceId();
    // Used for both the header and the stamp of the lines, so they agree even when the payload has
    // no timestamp.
    const QString time = text(header, QStringLiteral("timestamp"), StoreTime::utcNow());

    // The common invoice columns come first; the inserts after it replace a value already set
    // under the same key.
    QVariantMap row = SaleUploadRows::invoiceHeaderRow(header, shopId, identity, time, operationId, deviceId);
    row.insert(QStringLiteral("invoice_type"), QStringLiteral("CASH_AUDIT"));
    row.insert(QStringLiteral("customer_name"),
               text(header, QStringLiteral("customer_name"), QStringLiteral("تقرير جرد")));
    row.insert(QStringLiteral("customer_phone"), text(header, QStringLiteral("customer_phone")));
    row.insert(QStringLiteral("payment_method"), kAuditCategory);
    // Sent explicitly, so that an upsert onto a row already marked deleted clears the mark.
    row.insert(QStringLiteral("is_deleted"), false);
    row.insert(QStringLiteral("deleted_at"), QVariant());
    // The header goes first (its lines need it) and again after them: each
    // write moves its change time, so a till that read it before its lines
    // were written reads it again, lines and all, with its next pull.
    const TableQuery writeHeader =
        client().from(QStringLiteral("v2_invoices")).upsert(row, QStringLiteral("shop_id,firebase_doc_id")).minimal();
    // The same query is executed a second time at the end of the method, so the row must be
    // complete before it is built.
    co_await writeHeader.execute();

    // minimal() asks for no row back, so the id is read separately by the same pair of columns the
    // upsert matches on.
    const auto found = co_await client()
                           .from(QStringLiteral("v2_invoices"))
                           .select(QStringLiteral("id"))
                           .eq(QStringLiteral("shop_id"), shopId)
                           .eq(QStringLiteral("firebase_doc_id"), docId)
                           .maybeSingle();
    const QString invoiceId = found ? found->value(QStringLiteral("id")).toString() : QString();
    // With an empty id the delete and the new lines would have no invoice to refer to.
    if (invoiceId.isEmpty()) co_return;
    // The upsert of lines further down leaves a row with a known id as it is. Without this delete,
    // a repeated upload would keep old values, and lines no longer in the report would remain.
    co_await client()
        .from(QStringLiteral("v2_invoice_items"))
        .remove()
        .eq(QStringLiteral("shop_id"), shopId)
        .eq(QStringLiteral("invoice_id"), invoiceId)
        .minimal()
        .execute();

    QList<CartItemModel> lines = SalePayload::lines(payload.value(QStringLiteral("items")));
    // A report without items still gets one line that carries its total: a total_amount of 250
    // gives one line of quantity 1 at price 250.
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
    // The position i is handed to itemRow along with the invoice id, so the order of the lines has
    // to be the same on each upload of a report.
    for (int i = 0; i < lines.size(); ++i)
        rows.append(SaleUploadRows::itemRow(InvoiceItemRow::of(lines.at(i)), i, invoiceId, stamp));
    co_await client()
        .from(QStringLiteral("v2_invoice_items"))
        .upsert(rows, QStringLiteral("id"), true)
        .minimal()
        .execute();
    co_await writeHeader.execute();
}

CashAuditUploader::CashAuditUploader() {
    // The table is shared with other invoice operations, and the action name tells this one apart.
    take(QStringLiteral("v2_invoices"), QStringLiteral("create_cash_audit_invoice"),
         &CashAuditUploader::createCashAuditInvoice);
}
