/*
 * Turns a cart into a stored sale or expense invoice. SaleInvoiceRequest::of first recomputes the
 * money from the cart's lines, then createSaleInvoice numbers the invoice, stores it, applies its
 * posting plan and queues the upload. The order matters: the plan is made from the numbered
 * invoice, and the upload carries the cash routing that applying the plan returns.
 */
#include "operations/local_invoice_backend.h"

#include "local_db/invoice_serial_service.h"
#include "local_db/local_invoice_store.h"
#include "models/invoice_item_row.h"
#include "models/sale_amounts.h"
#include "operations/commit_unit.h"
#include "operations/sale_payload.h"
#include "operations/sale_side_effects.h"

#include <QRegularExpression>

namespace {
// The anchors make the whole text match, so a number that merely contains a UUID is not taken for
// one. The pattern is compiled once and reused.
bool looksLikeUuid(const QString& text) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return uuid.match(text).hasMatch();
}
} // namespace

// The given number is returned trimmed, so " 15 " stays "15" and draws no serial. Call it inside
// an open commit unit, so that a drawn serial is undone if the sale fails.
QString LocalInvoiceBackend::invoiceNumberFor(const QString& invoiceType, const QString& givenNumber,
                                              const QString& shopId) {
    const QString given = givenNumber.trimmed();
    if (!given.isEmpty() && !looksLikeUuid(given)) return given;
    return InvoiceSerialService::instance().next(invoiceType, shopId);
}

// The total is summed from the lines and not taken from the cart; the paid amount goes through
// SaleAmounts, while the wholesale cost is copied as it is. The context is not filled in here, and
// createSaleInvoice needs it for the shop.
SaleInvoiceRequest SaleInvoiceRequest::of(const InvoiceModel& cart) {
    SaleInvoiceRequest request;
    // The cart lines are kept beside the stored form in invoice.items because the upload's items
    // are built from them.
    request.lines = cart.items;
    InvoiceModel& invoice = request.invoice;
    double total = 0;
    for (const CartItemModel& line : cart.items) {
        invoice.items << InvoiceItemRow::storedLine(line);
        total += InvoiceItemRow::of(line).subtotal;
    }
    const bool expense = cart.invoiceType == QLatin1String("EXPENSE");
    const SaleAmounts amounts = SaleAmounts::compute(expense, total, cart.paidAmount);
    invoice.id = cart.id;
    invoice.userId = cart.userId;
    invoice.invoiceType = cart.invoiceType;
    invoice.customerName = cart.customerName;
    invoice.customerPhone = cart.customerPhone;
    invoice.note = cart.note;
    invoice.totalAmount = amounts.totalAmount;
    invoice.paidAmount = amounts.paidAmount;
    invoice.debtAmount = amounts.debtAmount;
    invoice.partialPayment = amounts.partialPayment;
    invoice.totalWholesaleCost = cart.totalWholesaleCost;
    return request;
}

QCoro::Task<StoredInvoice> LocalInvoiceBackend::createSaleInvoice(SaleInvoiceRequest request) {
    const QString invoiceDocId = CommitUnit::newId();
    // Works on a copy, so request.invoice.id still holds the given number when the final one is
    // chosen below.
    InvoiceModel invoice = request.invoice;
    invoice.userId = request.context.shopId;
    invoice.timestamp = QDateTime::currentDateTime();

    // Number, invoice, effects, upload and audit share one transaction: one
    // commit (one sync to disk) per sale, and a failed sale takes no number.
    CommitUnit unit(request.context);
    // From here invoice.id is the number people see, while invoiceDocId identifies the stored
    // document.
    invoice.id = invoiceNumberFor(invoice.invoiceType, request.invoice.id, unit.shopId());
    // The document id is new: the invoice and its lines are inserted, with no
    // stored copy to read or clear first.
    LocalInvoiceStore::instance().insertNew({{&invoice,
                                              {.invoiceId = invoiceDocId,
                                               .shopId = unit.shopId(),
                                               .deviceId = unit.deviceId(),
                                               .operationId = unit.operationId()}}});
    // Must run before the upload is queued: the routing tells the upload which cash went to linked
    // accounts on this device.
    const CashRouting routing = SaleSideEffects::applyLocal(unit, invoice, SalePosting::plan(invoice, invoiceDocId));
    QVariantList items;
    for (const CartItemModel& line : request.lines) items << SalePayload::item(line);
    unit.enqueue({QStringLiteral("create_sale_invoice"),
                  QStringLiteral("v2_invoices"),
                  {{QStringLiteral("invoice"), invoice.toMap()},
                   {QStringLiteral("invoice_doc_id"), invoiceDocId},
                   {QStringLiteral("invoice_number"), invoice.id},
                   {QStringLiteral("items"), items},
                   {CashRouting::kPayloadKey, routing.toPayload()}}});
    unit.audit({QStringLiteral("create_sale_invoice"), QStringLiteral("v2_invoices"), invoiceDocId, invoice.id,
                invoice.timestamp});
    unit.commit();
    co_return StoredInvoice{invoiceDocId, invoice};
}
