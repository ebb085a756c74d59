// Upload of sale, purchase and expense returns: the return's posting plan,
// rebuilt from the stored payload and booked in one call: the return invoice and
// its lines (stored once, and only within what the original has left), the stock
// and balances given back, and the refund under the device's ids (a move this
// till booked on a linked account goes to that account). A return the server
// refuses for good is taken back on this till.
#include "sync/upload/return_uploader.h"

#include "models/invoice_item_row.h"
#include "operations/plan_booking.h"
#include "operations/return_posting.h"
#include "remote/backend_client.h"
#include "remote/backend_error.h"
#include "sync/outbox_payload.h"
#include "sync/upload/plan_upload.h"
#include "sync/upload/sale_upload_rows.h"
#include "utils/time_text.h"

using namespace OutboxPayload;
using ReturnPosting::Kind;

namespace {
// The server refuses a return that takes back more than its original's line
// has left (another till returned those pieces first) or a second return of
// an expense; anything else is a failure to retry.
bool isReturnRefusal(const BackendError& e) { return e.code() == QLatin1String("RT409"); }

const QString kSaleReturn = QStringLiteral("create_sale_return");
const QString kPurchaseReturn = QStringLiteral("create_purchase_return");
const QString kExpenseReturn = QStringLiteral("create_expense_return");

QString actionOf(Kind kind) {
    switch (kind) {
    case Kind::Sale:
        return kSaleReturn;
    case Kind::Purchase:
        return kPurchaseReturn;
    case Kind::Expense:
        break;
    }
    return kExpenseReturn;
}

std::optional<Kind> kindOf(const QString& action) {
    for (const Kind kind : {Kind::Sale, Kind::Purchase, Kind::Expense})
        if (actionOf(kind) == action) return kind;
    return std::nullopt;
}

} // namespace

namespace ReturnUpload {

std::optional<PlanUpload::Call> call(const PlanUpload::Operation& operation, const QVariantMap& payload) {
    const std::optional<Kind> kind = kindOf(operation.action);
    if (!kind) return std::nullopt;
    const ReturnPosting::Plan plan = ReturnPosting::fromPayload(*kind, payload);
    const QString& returnId = plan.returnId;
    const QString& number = plan.invoice.id;
    if (returnId.isEmpty() || number.isEmpty()) return std::nullopt;
    const QString time = text(payload, QStringLiteral("created_at"), TimeText::format(QDateTime::currentDateTimeUtc()));
    const SaleUploadRows::Stamp upload{operation.shopId, operation.deviceId, operation.operationId, time};

    const InvoiceModel& invoice = plan.invoice;
    const QVariantMap row{
        {QStringLiteral("id"), returnId},
        {QStringLiteral("invoice_number"), number},
        {QStringLiteral("invoice_type"), invoice.invoiceType},
        {QStringLiteral("customer_name"), invoice.customerName ? QVariant(*invoice.customerName) : QVariant()},
        {QStringLiteral("customer_phone"), invoice.customerPhone ? QVariant(*invoice.customerPhone) : QVariant()},
        {QStringLiteral("supplier_name"), invoice.supplierName ? QVariant(*invoice.supplierName) : QVariant()},
        {QStringLiteral("total_amount"), invoice.totalAmount},
        {QStringLiteral("paid_amount"), invoice.paidAmount},
        {QStringLiteral("debt_amount"), invoice.debtAmount},
        {QStringLiteral("payment_method"), invoice.paymentMethod.value_or(QString())},
        {QStringLiteral("note"), invoice.note.value_or(QString())},
        {QStringLiteral("happened_at"), time}};
    QVariantList items;
    for (int i = 0; i < invoice.items.size(); ++i) {
        const InvoiceItemRow line = InvoiceItemRow::of(invoice.items.at(i));
        QVariantMap item = SaleUploadRows::itemRow(line, i, returnId, upload);
        if (line.originalItemId) item.insert(QStringLiteral("original_item_id"), *line.originalItemId);
        items << item;
    }

    // What the return gives back, as this till booked it: the stock and balances
    // of its lines (a wallet's use on the day the original was sold), the moves it
    // booked on a linked account, the rest of the refund in the drawer, and the
    // refund left on the person's account.
    QVariantList rows;
    for (const StockDelta& change : plan.stock)
        if (looksLikeUuid(change.productId)) rows << PlanBooking::stockRow(change);
    for (const SalePosting::BalanceDelta& change : plan.balances)
        if (looksLikeUuid(change.entityId)) rows << PlanBooking::balanceRow(change, plan.usageDay);
    const PlanBooking::Cash cash = PlanBooking::linkedMoves(
        plan.cashMoves, PlanUpload::cashRouting(payload, operation.shopId, plan.cashMoves), time);
    rows << cash.rows;
    if (const auto drawer = plan.drawerRow(cash.routed)) rows << PlanBooking::drawerRow(*drawer, time);
    if (plan.debt) rows << PlanBooking::personRow(*plan.debt, std::nullopt, time);

    return PlanUpload::bookingCall(
        QStringLiteral("v2_book_return"), operation, payload,
        {{QStringLiteral("original_invoice_id"), text(payload, QStringLiteral("original_invoice_id"))},
         {QStringLiteral("invoice"), row},
         {QStringLiteral("items"), items},
         {QStringLiteral("rows"), rows}});
}

} // namespace ReturnUpload

QCoro::Task<void> ReturnUploader::createSaleReturn(QString operationId, QVariantMap payload, QString shopId) {
    co_await uploadReturn(std::move(operationId), std::move(payload), std::move(shopId),
                          int(ReturnPosting::Kind::Sale));
}

QCoro::Task<void> ReturnUploader::createPurchaseReturn(QString operationId, QVariantMap payload, QString shopId) {
    co_await uploadReturn(std::move(operationId), std::move(payload), std::move(shopId),
                          int(ReturnPosting::Kind::Purchase));
}

QCoro::Task<void> ReturnUploader::createExpenseReturn(QString operationId, QVariantMap payload, QString shopId) {
    co_await uploadReturn(std::move(operationId), std::move(payload), std::move(shopId),
                          int(ReturnPosting::Kind::Expense));
}

QCoro::Task<void> ReturnUploader::uploadReturn(QString operationId, QVariantMap payload, QString shopId, int kind) {
    const QString deviceId = co_await localDeviceId();
    const std::optional<PlanUpload::Call> call =
        ReturnUpload::call({actionOf(ReturnPosting::Kind(kind)), operationId, shopId, deviceId}, payload);
    if (!call) co_return;
    std::optional<QString> refusal;
    try {
        co_await client().rpc(call->procedure, call->args);
    } catch (const BackendError& e) {
        if (!isReturnRefusal(e)) throw;
        refusal = e.message();
    }
    if (refusal) {
        m_returns.withdrawRefusedReturn(ReturnPosting::Kind(kind), payload, {shopId, deviceId, std::nullopt});
        throw OperationRefused(*refusal);
    }
}

ReturnUploader::ReturnUploader() {
    using S = ReturnUploader;
    take(QStringLiteral("v2_invoices"), kSaleReturn, &S::createSaleReturn);
    take(QStringLiteral("v2_invoices"), kPurchaseReturn, &S::createPurchaseReturn);
    take(QStringLiteral("v2_invoices"), kExpenseReturn, &S::createExpenseReturn);
}
