// Upload of sale, purchase and expense returns: the return's posting plan,
// rebuilt from the stored payload: the return invoice and its lines (stored
// once, and only within what the original has left), the stock and balances
// given back (once per operation and line), and the refund under the device's
// ids (once per id), all checked against the caller's rights. A return the
// server refuses for good is taken back on this till.
#include "sync/outbox_payload.h"
#include "sync/outbox_sync_service.h"

#include "models/invoice_item_row.h"
#include "money/wallet_usage.h"
#include "operations/local_return_invoice_service.h"
#include "operations/return_posting.h"
#include "remote/backend_error.h"
#include "utils/time_text.h"

using namespace OutboxPayload;
using ReturnPosting::Kind;

namespace {
// The server refuses a return that takes back more than its original's line
// has left (another till returned those pieces first) or a second return of
// an expense; anything else is a failure to retry.
bool isReturnRefusal(const BackendError& e) { return e.code() == QLatin1String("RT409"); }

// One shape for stock and balances alike: kind says what entity_id refers to, which lets
// uploadReturn send both in a single list. The line is the plan's own number, kept as it is, so a
// replay names each effect the same way.
QVariantMap effectOf(int line, const QString& kind, const QString& id, double delta)
{
    return {{QStringLiteral("line"), line},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("entity_id"), id},
            {QStringLiteral("delta"), delta}};
}
} // namespace

QCoro::Task<void> OutboxSyncService::createSaleReturn(QString operationId, QVariantMap payload, QString shopId)
{
    // The three public uploads differ only in the kind. It is passed as an int and cast back in
    // uploadReturn, so the values must be those of ReturnPosting::Kind.
    co_await uploadReturn(std::move(operationId), std::move(payload), std::move(shopId), int(Kind::Sale));
}

QCoro::Task<void> OutboxSyncService::createPurchaseReturn(QString operationId, QVariantMap payload, QString shopId)
{
    co_await uploadReturn(std::move(operationId), std::move(payload), std::move(shopId), int(Kind::Purchase));
}

QCoro::Task<void> OutboxSyncService::createExpenseReturn(QString operationId, QVariantMap payload, QString shopId)
{
    co_await uploadReturn(std::move(operationId), std::move(payload), std::move(shopId), int(Kind::Expense));
}

// Three server calls in a fixed order: store the return, give back stock and balances, settle the
// money. Only the first can end in a refusal, so nothing has been given back when one comes. If a
// later call fails, a replay starts again from the first, and the operation id lets the server
// pass over what is already booked.
QCoro::Task<void> OutboxSyncService::uploadReturn(QString operationId, QVariantMap payload, QString shopId, int kind)
{
    const ReturnPosting::Plan plan = ReturnPosting::fromPayload(Kind(kind), payload);
    // These references point into plan, which lives in the coroutine's frame, so they hold across
    // the co_awaits below. They must not outlive it or be bound to a temporary.
    const QString& returnId = plan.returnId;
    const QString& number = plan.invoice.id;
    if (returnId.isEmpty() || number.isEmpty())
        co_return;
    const QString deviceId = co_await localDeviceId();
    // Read once and used for the invoice, its lines and the refund, so all carry the same moment.
    // The current time stands in only when the payload has none.
    const QString time = text(payload, QStringLiteral("created_at"), TimeText::format(QDateTime::currentDateTimeUtc()));
    const SaleUploadRows::Stamp upload{shopId, deviceId, operationId, time};

    const InvoiceModel& invoice = plan.invoice;
    // The id is the device's own, so lines can refer to it before the server has answered, and no
    // lookup is needed as in storeInvoiceOnce. Missing customer and supplier fields go out as
    // null, a missing payment method or note as an empty string.
    const QVariantMap row{{QStringLiteral("id"), returnId},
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
        // Names the line of the original that this one takes back from, which the server needs to
        // check what is left of it. Without one the key is not added here.
        if (line.originalItemId)
            item.insert(QStringLiteral("original_item_id"), *line.originalItemId);
        items << item;
    }
    const QString original = text(payload, QStringLiteral("original_invoice_id"));
    // Filled only by a final refusal. It carries the message out of the catch block, so that the
    // withdrawal below runs after the exception has been dealt with.
    std::optional<QString> refusal;
    try {
        // Header and lines travel in one call, so the server can judge the return as a whole and
        // store all of it or nothing.
        const QVariantMap storeArgs{{QStringLiteral("p_shop_id"), shopId},
                                    {QStringLiteral("p_operation_id"), operationId},
                                    {QStringLiteral("p_device_id"), deviceId},
                                    {QStringLiteral("p_original_invoice_id"), original},
                                    {QStringLiteral("p_invoice"), row},
                                    {QStringLiteral("p_items"), items}};
        co_await client().rpc(QStringLiteral("v2_store_return_once"), storeArgs);
    } catch (const BackendError& e) {
        // Any other error is passed on before the local withdrawal, so a lost connection does not
        // undo a return that may still go through.
        if (!isReturnRefusal(e))
            throw;
        refusal = e.message();
    }
    if (refusal) {
        // The withdrawal uses the same kind and payload as the upload, and comes before the throw
        // because nothing after the throw runs. OperationRefused then tells the caller that this
        // was a refusal and not a passing failure.
        LocalReturnInvoiceService::instance().withdrawRefusedReturn(Kind(kind), payload,
                                                                    {shopId, deviceId, std::nullopt});
        throw OperationRefused(*refusal);
    }

    // Stock and balances share one list and so one call. Entries whose id does not look like a
    // UUID are left out, as in applyStockDeltasOnce.
    QVariantList effects;
    for (const StockDelta& change : plan.stock)
        if (looksLikeUuid(change.productId))
            effects << effectOf(change.line, QStringLiteral("product"), change.productId, change.delta);
    for (const SalePosting::BalanceDelta& change : plan.balances) {
        if (!looksLikeUuid(change.entityId)) continue;
        QVariantMap effect = effectOf(change.line, change.kindName(), change.entityId, change.delta);
        // A wallet line's use given back on the day the original was sold, as on this till.
        if (change.usage != 0 && plan.usageDay.isValid()) {
            // Both keys are added or neither: a usage of 200 with a valid day sends usage 200 and
            // that day's key, while without a valid day only the balance delta goes out. A usage
            // without its day would not say which day's figure to change.
            effect.insert(QStringLiteral("usage"), change.usage);
            effect.insert(QStringLiteral("day"), WalletUsage::dayKey(plan.usageDay));
        }
        effects << effect;
    }
    const QString returnType = invoice.invoiceType;
    // Sent even with an empty effects list, unlike the purchase's stock call, which is skipped
    // when it has no lines.
    const QVariantMap effectArgs{{QStringLiteral("p_shop_id"), shopId},
                                 {QStringLiteral("p_operation_id"), operationId},
                                 {QStringLiteral("p_device_id"), deviceId},
                                 {QStringLiteral("p_return_type"), returnType},
                                 {QStringLiteral("p_original_invoice_id"), original},
                                 {QStringLiteral("p_effects"), effects}};
    co_await client().rpc(QStringLiteral("v2_apply_return_effects_once"), effectArgs);

    QVariantList moves;
    for (const SalePosting::CashMove& move : plan.cashMoves) {
        // The category is the name of the move's source, or an empty string if the move has none.
        // The document id comes from the plan, so a replay names the same cash row.
        const QVariantMap one{{QStringLiteral("doc_id"), move.row.docId},
                              {QStringLiteral("amount"), move.row.amount},
                              {QStringLiteral("title"), move.row.title},
                              {QStringLiteral("note"), move.row.note},
                              {QStringLiteral("category"), move.source ? move.source->name : QString()}};
        moves << one;
    }
    // The id is derived from the return's, for example "R1" gives "R1_cash_refund", so a retry
    // refers to the same refund. The entry is sent even when the drawer's share is zero.
    const QVariantMap drawer{{QStringLiteral("doc_id"), returnId + QStringLiteral("_cash_refund")},
                             {QStringLiteral("amount"), plan.drawerCash},
                             {QStringLiteral("title"), plan.drawerTitle},
                             {QStringLiteral("note"), plan.drawerNote}};
    // Stays an invalid QVariant when the plan has no debt row, so the argument is still passed but
    // holds no credit.
    QVariant credit;
    if (plan.debt)
        credit = QVariantMap{{QStringLiteral("doc_id"), plan.debt->docId},
                             {QStringLiteral("transaction_type"), plan.debt->transactionType},
                             {QStringLiteral("debt_type"), plan.debt->debtType},
                             {QStringLiteral("amount"), plan.debt->amount},
                             {QStringLiteral("person_name"), plan.debt->personName},
                             {QStringLiteral("phone"), plan.debt->phone ? QVariant(*plan.debt->phone) : QVariant()},
                             {QStringLiteral("note"), plan.debt->note}};
    // Moves, drawer and credit go in one call, so the parts of a refund are settled together
    // rather than in separate requests that could fail between them.
    const QVariantMap cashArgs{{QStringLiteral("p_shop_id"), shopId},
                               {QStringLiteral("p_operation_id"), operationId},
                               {QStringLiteral("p_device_id"), deviceId},
                               {QStringLiteral("p_return_type"), returnType},
                               {QStringLiteral("p_happened_at"), time},
                               {QStringLiteral("p_moves"), moves},
                               {QStringLiteral("p_drawer"), drawer},
                               {QStringLiteral("p_credit"), credit}};
    co_await client().rpc(QStringLiteral("v2_settle_return_cash_once"), cashArgs);
}

void OutboxSyncService::registerReturnUploads()
{
    using S = OutboxSyncService;
    // These names must match the operation names stored in the outbox rows. Changing one would
    // leave rows already waiting on a till without their handler.
    addHandler(QStringLiteral("v2_invoices"), QStringLiteral("create_sale_return"), &S::createSaleReturn);
    addHandler(QStringLiteral("v2_invoices"), QStringLiteral("create_purchase_return"), &S::createPurchaseReturn);
    addHandler(QStringLiteral("v2_invoices"), QStringLiteral("create_expense_return"), &S::createExpenseReturn);
}
