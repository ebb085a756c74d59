// Upload of "create_purchase_invoice": the purchase's posting plan, rebuilt
// from the stored payload and booked in one call: the header and its lines, the
// bought stock, the paid cash where the device booked it and the supplier's
// statement rows, under the device's ids.
#include "sync/upload/purchase_uploader.h"

#include "errors/tavlem_error.h"
#include "models/invoice_model.h"
#include "money/money.h"
#include "operations/plan_booking.h"
#include "operations/purchase_posting.h"
#include "sync/outbox_payload.h"
#include "sync/upload/plan_upload.h"
#include "sync/upload/sale_upload_rows.h"

using namespace OutboxPayload;

std::optional<PlanUpload::Call> PlanUpload::purchaseCall(const Operation& operation, const QVariantMap& payload) {
    const QVariantMap header = object(payload, QStringLiteral("invoice"));
    const SaleUploadRows::InvoiceIdentity identity = SaleUploadRows::invoiceIdentity(payload, header);
    if (identity.number.isEmpty()) return std::nullopt;
    QString statementPrefix = text(payload, QStringLiteral("purchase_debt_transaction_id"));
    if (statementPrefix.isEmpty()) statementPrefix = identity.number + QStringLiteral("_purchase_debt");
    QList<PurchaseLine> lines;
    for (const QVariantMap& item : objects(payload.value(QStringLiteral("items"))))
        lines << PurchaseLine::fromMap(item);
    // What the plan reads of the header: the number, the amounts and the supplier.
    InvoiceModel invoice;
    invoice.id = identity.number;
    invoice.paidAmount = Money::readNumber(header.value(QStringLiteral("paid_amount")));
    invoice.debtAmount = Money::readNumber(header.value(QStringLiteral("debt_amount")));
    invoice.supplierName = text(header, QStringLiteral("supplier_name"));
    const QString time = SaleUploadRows::operationTime(header);

    QVariantMap row = SaleUploadRows::invoiceHeaderRow(header, operation.shopId, identity, time, operation.operationId,
                                                       operation.deviceId);
    row.insert(QStringLiteral("invoice_type"), QStringLiteral("PURCHASE"));
    row.insert(QStringLiteral("supplier_name"), textOrNull(header, QStringLiteral("supplier_name")));
    QVariantList items;
    for (const PurchaseLine& line : lines) items << SaleUploadRows::itemColumns(InvoiceItemRow::of(line.cartItem()));

    const bool raisesCounts = payload.value(QStringLiteral("raisesCounts")).toBool();
    const PurchasePosting::Plan plan =
        PurchasePosting::plan({invoice, lines, identity.docId, statementPrefix, raisesCounts});
    QVariantList rows;
    for (const StockDelta& change : plan.stock)
        // Only catalogue products the server can know by id move there.
        if (looksLikeUuid(change.productId)) rows << PlanBooking::stockRow(change);
    const PlanBooking::Cash cash =
        PlanBooking::linkedMoves(plan.cashMoves, cashRouting(payload, operation.shopId, plan.cashMoves), time);
    rows << cash.rows;
    if (const auto drawer = plan.drawerRow(cash.routed)) rows << PlanBooking::drawerRow(*drawer, time);
    for (const SalePosting::DebtRow& debt : plan.statement)
        rows << PlanBooking::personRow(debt, plan.invoiceDocId, time);

    return bookingCall(
        QStringLiteral("v2_book_purchase"), operation, payload,
        {{QStringLiteral("invoice"), row}, {QStringLiteral("items"), items}, {QStringLiteral("rows"), rows}});
}

PurchaseUploader::PurchaseUploader() {
    takeBooking(QStringLiteral("v2_invoices"), QStringLiteral("create_purchase_invoice"));
}
