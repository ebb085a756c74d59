// Upload of sale, purchase and expense returns: the return's posting plan,
// rebuilt from the stored payload: the return invoice and its lines (stored
// once, and only within what the original has left), the stock and balances
// given back (once per operation and line), and the refund under the device's
// ids (once per id; a move this till booked on a linked account goes to that
// account), all checked against the caller's rights. A return the server
// refuses for good is taken back on this till.
#include "sync/upload/return_uploader.h"

#include "models/invoice_item_row.h"
#include "money/wallet_usage.h"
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

QVariantMap effectOf(int line, const QString& kind, const QString& id, double delta) {
    return {{QStringLiteral("line"), line},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("entity_id"), id},
            {QStringLiteral("delta"), delta}};
}
} // namespace

namespace ReturnUpload {

std::optional<Calls> calls(const PlanUpload::Operation& operation, const QVariantMap& payload) {
    const std::optional<Kind> kind = kindOf(operation.action);
    if (!kind) return std::nullopt;
    const ReturnPosting::Plan plan = ReturnPosting::fromPayload(*kind, payload);
    const QString& returnId = plan.returnId;
    const QString& number = plan.invoice.id;
    if (returnId.isEmpty() || number.isEmpty()) return std::nullopt;
    const QString& shopId = operation.shopId;
    const QString time = text(payload, QStringLiteral("created_at"), TimeText::format(QDateTime::currentDateTimeUtc()));
    const SaleUploadRows::Stamp upload{shopId, operation.deviceId, operation.operationId, time};
    const QVariantMap caller{{QStringLiteral("p_shop_id"), shopId},
                             {QStringLiteral("p_operation_id"), operation.operationId},
                             {QStringLiteral("p_device_id"), operation.deviceId}};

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
    const QString original = text(payload, QStringLiteral("original_invoice_id"));
    Calls out;
    out.store = {QStringLiteral("v2_store_return_once"), caller};
    out.store.args.insert(QVariantMap{{QStringLiteral("p_original_invoice_id"), original},
                                      {QStringLiteral("p_invoice"), row},
                                      {QStringLiteral("p_items"), items}});

    QVariantList effects;
    for (const StockDelta& change : plan.stock)
        if (looksLikeUuid(change.productId))
            effects << effectOf(change.line, QStringLiteral("product"), change.productId, change.delta);
    for (const SalePosting::BalanceDelta& change : plan.balances) {
        if (!looksLikeUuid(change.entityId)) continue;
        QVariantMap effect = effectOf(change.line, change.kindName(), change.entityId, change.delta);
        // A wallet line's use given back on the day the original was sold, as on this till.
        if (change.usage != 0 && plan.usageDay.isValid()) {
            effect.insert(QStringLiteral("usage"), change.usage);
            effect.insert(QStringLiteral("day"), WalletUsage::dayKey(plan.usageDay));
        }
        effects << effect;
    }
    out.effects = {QStringLiteral("v2_apply_return_effects_once"), caller};
    out.effects.args.insert(QVariantMap{{QStringLiteral("p_return_type"), invoice.invoiceType},
                                        {QStringLiteral("p_original_invoice_id"), original},
                                        {QStringLiteral("p_effects"), effects}});

    // The moves this till booked on a linked account go there with its note; the others join the drawer.
    const CashRouting routing = PlanUpload::cashRouting(payload, shopId, plan.cashMoves);
    QVariantList moves;
    for (const SalePosting::CashMove& move : plan.cashMoves) {
        const std::optional<LinkedMove> linked = routing.find(move.row.docId);
        moves << QVariantMap{{QStringLiteral("doc_id"), move.row.docId},
                             {QStringLiteral("amount"), move.row.amount},
                             {QStringLiteral("title"), move.row.title},
                             {QStringLiteral("note"), linked ? linked->note : move.row.note},
                             {QStringLiteral("category"), move.source ? move.source->name : QString()},
                             {QStringLiteral("routed"), linked.has_value()},
                             {QStringLiteral("treasury_id"), linked ? QVariant(linked->treasuryId) : QVariant()}};
    }
    const QVariantMap drawer{{QStringLiteral("doc_id"), returnId + QStringLiteral("_cash_refund")},
                             {QStringLiteral("amount"), plan.drawerCash},
                             {QStringLiteral("title"), plan.drawerTitle},
                             {QStringLiteral("note"), plan.drawerNote}};
    QVariant credit;
    if (plan.debt)
        credit = QVariantMap{{QStringLiteral("doc_id"), plan.debt->docId},
                             {QStringLiteral("transaction_type"), plan.debt->transactionType},
                             {QStringLiteral("debt_type"), plan.debt->debtType},
                             {QStringLiteral("amount"), plan.debt->amount},
                             {QStringLiteral("person_name"), plan.debt->personName},
                             {QStringLiteral("phone"), plan.debt->phone ? QVariant(*plan.debt->phone) : QVariant()},
                             {QStringLiteral("note"), plan.debt->note}};
    out.refund = {QStringLiteral("v2_settle_return_cash_once"), caller};
    out.refund.args.insert(QVariantMap{{QStringLiteral("p_return_type"), invoice.invoiceType},
                                       {QStringLiteral("p_happened_at"), time},
                                       {QStringLiteral("p_moves"), moves},
                                       {QStringLiteral("p_drawer"), drawer},
                                       {QStringLiteral("p_credit"), credit}});
    return out;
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
    const std::optional<ReturnUpload::Calls> calls =
        ReturnUpload::calls({actionOf(ReturnPosting::Kind(kind)), operationId, shopId, deviceId}, payload);
    if (!calls) co_return;
    std::optional<QString> refusal;
    try {
        co_await client().rpc(calls->store.procedure, calls->store.args);
    } catch (const BackendError& e) {
        if (!isReturnRefusal(e)) throw;
        refusal = e.message();
    }
    if (refusal) {
        m_returns.withdrawRefusedReturn(ReturnPosting::Kind(kind), payload, {shopId, deviceId, std::nullopt});
        throw OperationRefused(*refusal);
    }
    co_await client().rpc(calls->effects.procedure, calls->effects.args);
    co_await client().rpc(calls->refund.procedure, calls->refund.args);
}

ReturnUploader::ReturnUploader() {
    using S = ReturnUploader;
    take(QStringLiteral("v2_invoices"), kSaleReturn, &S::createSaleReturn);
    take(QStringLiteral("v2_invoices"), kPurchaseReturn, &S::createPurchaseReturn);
    take(QStringLiteral("v2_invoices"), kExpenseReturn, &S::createExpenseReturn);
}
