// Upload of "create_sale_invoice": the invoice's posting plan, rebuilt from the
// stored payload, sent in one call as the header, its lines, the stock and
// balance changes, the cash rows and the customer's remaining debt or credit.
#include "sync/upload/sale_uploader.h"

#include "models/client_operation_time.h"
#include "operations/plan_booking.h"
#include "operations/sale_payload.h"
#include "operations/sale_posting.h"
#include "sync/outbox_payload.h"
#include "sync/upload/plan_upload.h"
#include "sync/upload/sale_upload_rows.h"

using namespace OutboxPayload;

std::optional<PlanUpload::Call> PlanUpload::saleCall(const Operation& operation, const QVariantMap& payload) {
    const QVariantMap header = object(payload, QStringLiteral("invoice"));
    const SaleUploadRows::InvoiceIdentity identity = SaleUploadRows::invoiceIdentity(payload, header);
    if (identity.number.isEmpty()) return std::nullopt;

    const QString time = SaleUploadRows::operationTime(header);
    QVariantMap row = SaleUploadRows::invoiceHeaderRow(header, operation.shopId, identity, time, operation.operationId,
                                                       operation.deviceId);
    row.insert(QStringLiteral("invoice_type"), text(header, QStringLiteral("invoice_type"), QStringLiteral("SALE")));
    for (const char* column : {"customer_name", "customer_phone", "supplier_name"})
        row.insert(QString::fromLatin1(column), textOrNull(header, QString::fromLatin1(column)));

    // The plan the device applied, under the same ids: its rows are named
    // after the invoice's document id, its cash went where the device booked it.
    const SalePosting::Plan plan = SalePosting::plan(SalePayload::invoice(payload), identity.docId);
    const QDate day = ClientOperationTime::eventDay(payload);
    QVariantList rows;
    for (const SalePosting::BalanceDelta& change : plan.deltas)
        // Only catalogue rows the server can know by id move there.
        if (looksLikeUuid(change.entityId)) rows << PlanBooking::balanceRow(change, day);
    const PlanBooking::Cash cash =
        PlanBooking::linkedMoves(plan.cashMoves, cashRouting(payload, operation.shopId, plan.cashMoves), time);
    rows << cash.rows;
    for (const SalePosting::TreasuryRow& drawer : plan.drawerRows(cash.routed))
        rows << PlanBooking::drawerRow(drawer, time);
    if (plan.debt) rows << PlanBooking::personRow(*plan.debt, plan.invoiceDocId, time);
    QVariantList items;
    for (const InvoiceItemRow& item : plan.items) items << SaleUploadRows::itemColumns(item);

    return bookingCall(
        QStringLiteral("v2_book_sale"), operation, payload,
        {{QStringLiteral("invoice"), row}, {QStringLiteral("items"), items}, {QStringLiteral("rows"), rows}});
}

SaleUploader::SaleUploader() { takeBooking(QStringLiteral("v2_invoices"), QStringLiteral("create_sale_invoice")); }
