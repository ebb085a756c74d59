// Upload of "create_sale_invoice": the invoice's posting plan, rebuilt from the
// stored payload, sent as the header, its lines, the stock and balance effects,
// the cash rows and the customer's remaining debt or credit.
#include "sync/outbox_payload.h"
#include "sync/outbox_sync_service.h"

#include "errors/tavlem_error.h"
#include "local_db/store_time.h"
#include "money/money.h"
#include "operations/sale_payload.h"
#include "operations/sale_posting.h"
#include "remote/backend_client.h"

#include <QDate>
#include <QSet>

using namespace OutboxPayload;

namespace SaleUploadRows {

// Takes the time of the sale from the invoice itself, trying "timestamp", "created_at" and
// "happened_at" in that order. An invoice with none of them gets the current UTC time, which
// differs from one run to the next, so createSaleInvoice calls this once and hands the result on:
// the header, the cash rows and the balance row of one run then share one time.
QString operationTime(const QVariantMap& invoice)
{
    const QVariant v = firstPresent(invoice, {QStringLiteral("timestamp"), QStringLiteral("created_at"),
                                              QStringLiteral("happened_at")});
    return v.isValid() ? v.toString() : StoreTime::utcNow();
}

// The number is looked up at the top of the payload first and in the nested invoice second. A
// blank document id is replaced by the number, so a payload with number "15" and no
// "invoice_doc_id" gives docId "15". docId can therefore be empty only when the number is empty
// too, and the caller's check of the number covers both.
InvoiceIdentity invoiceIdentity(const QVariantMap& payload, const QVariantMap& header)
{
    QVariant numberValue = firstPresent(payload, {QStringLiteral("invoice_number")});
    if (!numberValue.isValid())
        numberValue = firstPresent(header, {QStringLiteral("invoice_number")});
    InvoiceIdentity identity{numberValue.toString(), payload.value(QStringLiteral("invoice_doc_id")).toString().trimmed()};
    if (identity.docId.isEmpty())
        identity.docId = identity.number;
    return identity;
}

// Builds the header columns that do not depend on the kind of invoice; the caller adds the invoice
// type and the customer and supplier names before the row is stored.
QVariantMap invoiceHeaderRow(const QVariantMap& header, const QString& shopId, const InvoiceIdentity& identity,
                             const QString& time, const QString& operationId, const QString& deviceId)
{
    QVariantMap row{{QStringLiteral("shop_id"), shopId},
                    {QStringLiteral("firebase_doc_id"), identity.docId},
                    {QStringLiteral("invoice_number"), identity.number},
                    {QStringLiteral("note"), textOrNull(header, QStringLiteral("note"))},
                    {QStringLiteral("created_at"), time},
                    {QStringLiteral("happened_at"), time},
                    {QStringLiteral("operation_id"), operationId},
                    {QStringLiteral("device_id"), deviceId}};
    // These amounts have the same name in the payload and in the table, so one list serves both
    // sides. An amount whose two names differ cannot simply be added here.
    for (const char* amount : {"total_amount", "paid_amount", "debt_amount", "deposit", "total_wholesale_cost"})
        row.insert(QString::fromLatin1(amount), Money::readNumber(header.value(QString::fromLatin1(amount))));
    // The "id" column is filled only when the document id has the form of a UUID. An invoice known
    // only by a number such as "15" is sent without "id", which is why the rows that follow must
    // use the id returned by storeInvoiceOnce and not docId.
    if (looksLikeUuid(identity.docId))
        row.insert(QStringLiteral("id"), identity.docId);
    return row;
}

// Builds the row of one invoice line. Its id is derived from the invoice id and the line's
// position, so the lines must be numbered in the same order on each run: if two lines swapped
// places, each would be sent under the other's id. Tier and action type become null when the line
// has none.
QVariantMap itemRow(const InvoiceItemRow& item, int index, const QString& invoiceId, const Stamp& stamp)
{
    QVariantMap row{{QStringLiteral("id"), InvoiceItemRow::idFor(invoiceId, index)},
                    {QStringLiteral("shop_id"), stamp.shopId},
                    {QStringLiteral("invoice_id"), invoiceId},
                    {QStringLiteral("operation_id"), stamp.operationId},
                    {QStringLiteral("device_id"), stamp.deviceId},
                    {QStringLiteral("product_name"), item.name},
                    {QStringLiteral("category_name"), item.category},
                    {QStringLiteral("quantity"), item.quantity},
                    {QStringLiteral("price_buy"), item.priceBuy},
                    {QStringLiteral("price_sell"), item.priceSell},
                    {QStringLiteral("subtotal"), item.subtotal},
                    {QStringLiteral("pricing_tier"), item.pricingTier ? QVariant(*item.pricingTier) : QVariant()},
                    {QStringLiteral("action_type"), item.actionType ? QVariant(*item.actionType) : QVariant()}};
    // The server links only goods lines to its catalogue.
    if (item.category == QLatin1String("goods") && item.productId && looksLikeUuid(*item.productId))
        row.insert(QStringLiteral("product_id"), *item.productId);
    return row;
}

} // namespace SaleUploadRows

// Runs the steps strictly one after another: first the header with its lines, which yields the
// invoice id, then the effects that refer to that id. An exception in one step ends the upload
// before the later ones. The parameters are taken by value because the coroutine is suspended at
// each co_await; references could outlive the caller's objects.
QCoro::Task<void> OutboxSyncService::createSaleInvoice(QString operationId, QVariantMap payload, QString shopId)
{
    const QVariantMap header = object(payload, QStringLiteral("invoice"));
    const SaleUploadRows::InvoiceIdentity identity = SaleUploadRows::invoiceIdentity(payload, header);
    const QString& docId = identity.docId;
    // An invoice without a number ends here, before any request to the server and without an
    // error.
    if (identity.number.isEmpty())
        co_return;

    const QString deviceId = co_await localDeviceId();
    const InvoiceModel invoice = SalePayload::invoice(payload);

    const QString time = SaleUploadRows::operationTime(header);
    QVariantMap row = SaleUploadRows::invoiceHeaderRow(header, shopId, identity, time, operationId, deviceId);
    // An invoice that does not state its type is stored as "SALE".
    row.insert(QStringLiteral("invoice_type"), text(header, QStringLiteral("invoice_type"), QStringLiteral("SALE")));
    for (const char* column : {"customer_name", "customer_phone", "supplier_name"})
        row.insert(QString::fromLatin1(column), textOrNull(header, QString::fromLatin1(column)));
    // The server's rows are named after its invoice id (the document id itself
    // for every invoice this application writes).
    const SaleUploadRows::Stamp upload{shopId, deviceId, operationId, time};
    // The plan is built twice on purpose. The lines are needed before the invoice id is known, so
    // this first plan uses the document id and only its items are taken. The second plan is built
    // from the id that storeInvoiceOnce returned, so that the balance, cash and debt rows refer to
    // the stored invoice.
    const QString invoiceId = co_await storeInvoiceOnce(upload, row, SalePosting::plan(invoice, docId).items);
    const SalePosting::Plan plan = SalePosting::plan(invoice, invoiceId);
    // Every run reaches the effects: they are booked once per operation and
    // line on the server, so a replay completes what a failed run left undone.
    co_await applySaleBalanceDeltas(upload, plan);
    co_await insertSaleTreasuryRows(upload, plan);
    co_await insertCreditSaleTransaction(upload, plan);
}

// Collects the plan's changes into one list and sends them in a single call, so there is no state
// between two changes of the same sale on this side.
QCoro::Task<void> OutboxSyncService::applySaleBalanceDeltas(SaleUploadRows::Stamp upload, SalePosting::Plan plan)
{
    // One call books every stock, machine and wallet change of the sale; the
    // server applies each (operation, line) once.
    QVariantList effects;
    for (const SalePosting::BalanceDelta& change : plan.deltas) {
        if (!looksLikeUuid(change.entityId))
            continue;
        effects.append(QVariantMap{{QStringLiteral("line"), change.line},
                                   {QStringLiteral("kind"), change.kindName()},
                                   {QStringLiteral("entity_id"), change.entityId},
                                   {QStringLiteral("delta"), change.delta}});
    }
    if (effects.isEmpty())
        co_return;
    // The day is this device's local date, not a UTC one. The month is cut from the same string,
    // so the two always agree: "2024-03-09" gives "2024-03".
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QVariantMap args{{QStringLiteral("p_shop_id"), upload.shopId},
                           {QStringLiteral("p_operation_id"), upload.operationId},
                           {QStringLiteral("p_device_id"), upload.deviceId},
                           {QStringLiteral("p_day"), today},
                           {QStringLiteral("p_month"), today.left(7)},
                           {QStringLiteral("p_effects"), effects}};
    co_await client().rpc(QStringLiteral("v2_apply_sale_side_effects"), args);
}

// Asks the server to book one cash movement on the account linked to its source, and returns
// whether the movement is settled. False tells insertSaleTreasuryRows that the move was not booked
// on an account; a failed request is not turned into false but leaves as an exception.
QCoro::Task<bool> OutboxSyncService::routeRemoteTreasuryMove(SaleUploadRows::Stamp upload, SalePosting::TreasuryRow row,
                                                             SalePosting::TreasurySource source)
{
    // A zero amount counts as settled without a request. Returning false would mark its category
    // as unlinked and keep later lines with a real amount from being asked about.
    if (Money::isZero(row.amount))
        co_return true;
    // Without a source name there is nothing to look up, so the move is reported as not booked.
    if (source.name.trimmed().isEmpty())
        co_return false;
    const QVariantMap args{
         {QStringLiteral("p_shop_id"), upload.shopId},
         {QStringLiteral("p_source_type"), source.type},
         {QStringLiteral("p_source_id"), source.id ? QVariant(*source.id) : QVariant()},
         {QStringLiteral("p_source_name"), source.name.trimmed()},
         {QStringLiteral("p_signed_amount"), row.amount},
         {QStringLiteral("p_title"), row.title},
         {QStringLiteral("p_note"), row.note},
         {QStringLiteral("p_happened_at"), upload.time},
         {QStringLiteral("p_movement_doc_id"), row.docId},
         {QStringLiteral("p_operation_id"), upload.operationId},
         {QStringLiteral("p_device_id"), upload.deviceId}};
    // Only a real boolean true counts as booked. QVariant::toBool() alone would also accept a
    // non-zero number or a non-empty text such as "ok", so the type is checked first.
    const QVariant result = co_await client().rpc(QStringLiteral("v2_apply_linked_treasury_move"), args);
    co_return result.typeId() == QMetaType::Bool && result.toBool();
}

// Tries each cash move on its linked account first, then lets the plan turn the outcomes into
// drawer rows, which are written together in one request.
QCoro::Task<void> OutboxSyncService::insertSaleTreasuryRows(SaleUploadRows::Stamp upload, SalePosting::Plan plan)
{
    QList<bool> routed;
    // A category the server found no account link for is not asked about
    // again for the other lines of this sale.
    QSet<QString> unlinked;
    // Only moves with joinsDrawer use the memory of unlinked names; other moves with a source are
    // always asked about. With three such moves from "Cards" and no link on the server, the first
    // one asks and gets false, the other two skip the request, and routed becomes false, false,
    // false.
    for (const SalePosting::CashMove& move : plan.cashMoves) {
        bool booked = false;
        if (move.source && !(move.joinsDrawer && unlinked.contains(move.source->name))) {
            booked = co_await routeRemoteTreasuryMove(upload, move.row, *move.source);
            if (!booked && move.joinsDrawer)
                unlinked.insert(move.source->name);
        }
        // One entry is added for each move, also when nothing was asked, because drawerRows
        // receives only this list and has to match it to the moves by position.
        routed << booked;
    }
    QList<QVariantMap> rows;
    // The linked account call receives the signed amount, while a drawer row is written as a size
    // together with a type. Both must come from the same row, or the direction of the cash is
    // lost.
    for (const SalePosting::TreasuryRow& row : plan.drawerRows(routed))
        rows.append(QVariantMap{{QStringLiteral("firebase_doc_id"), row.docId},
                                {QStringLiteral("shop_id"), upload.shopId},
                                {QStringLiteral("title"), row.title},
                                {QStringLiteral("note"), row.note},
                                {QStringLiteral("amount"), row.size()},
                                {QStringLiteral("type"), row.type()},
                                {QStringLiteral("happened_at"), upload.time},
                                {QStringLiteral("operation_id"), upload.operationId},
                                {QStringLiteral("device_id"), upload.deviceId},
                                {QStringLiteral("is_deleted"), false},
                                {QStringLiteral("deleted_at"), QVariant()}});
    if (rows.isEmpty())
        co_return;
    // Rows are matched on shop and document id, so a repeated upload meets the row it wrote before
    // instead of adding a second one.
    co_await client().from(QStringLiteral("v2_treasuries"))
        .upsert(rows, QStringLiteral("shop_id,firebase_doc_id")).minimal().execute();
}

// Looks for a customer of this shop that is not deleted, by phone first and by name only if the
// phone is blank or matches nobody. The result is an id, or an invalid QVariant when neither
// search finds a row.
QCoro::Task<QVariant> OutboxSyncService::findActiveCustomer(QString name, QVariant phone, QString shopId)
{
    const QString phoneText = phone.toString().trimmed();
    if (!phoneText.isEmpty()) {
        const auto rows = co_await client().from(QStringLiteral("v2_customers")).select(QStringLiteral("id"))
                              .eq(QStringLiteral("shop_id"), shopId).eq(QStringLiteral("phone"), phoneText)
                              .eq(QStringLiteral("is_deleted"), false).limit(1).rows();
        if (!rows.isEmpty())
            co_return rows.first().value(QStringLiteral("id"));
    }
    const auto rows = co_await client().from(QStringLiteral("v2_customers")).select(QStringLiteral("id"))
                          .eq(QStringLiteral("shop_id"), shopId).eq(QStringLiteral("name"), name)
                          .eq(QStringLiteral("is_deleted"), false).limit(1).rows();
    co_return rows.isEmpty() ? QVariant() : rows.first().value(QStringLiteral("id"));
}

// Writes the customer's remaining debt or credit for the invoice. The delete spares the row with
// the current document id, which the upsert then creates or refreshes; dropping that condition
// would remove the row first and leave the invoice without one if the upsert failed.
QCoro::Task<void> OutboxSyncService::insertCreditSaleTransaction(SaleUploadRows::Stamp upload, SalePosting::Plan plan)
{
    if (!plan.debt)
        co_return;
    const SalePosting::DebtRow& debt = *plan.debt;
    // A replay after the invoice changed sides keeps only the current balance row.
    co_await client().from(QStringLiteral("v2_transactions")).remove()
        .eq(QStringLiteral("shop_id"), upload.shopId).eq(QStringLiteral("invoice_id"), plan.invoiceDocId)
        .neq(QStringLiteral("firebase_doc_id"), debt.docId).minimal().execute();
    co_await upsertDebtRow(upload, debt, plan.invoiceDocId);
}

QCoro::Task<void> OutboxSyncService::upsertDebtRow(SaleUploadRows::Stamp upload, SalePosting::DebtRow debt,
                                                   QVariant invoiceId)
{
    // A missing phone becomes an empty string, which makes findActiveCustomer go straight to the
    // name. An unknown customer does not stop the upload: the row is sent with a null customer id
    // and still carries the person's name.
    const QVariant customerId =
        co_await findActiveCustomer(debt.personName, debt.phone.value_or(QString()), upload.shopId);
    const QVariantMap row{
        {QStringLiteral("shop_id"), upload.shopId},
        {QStringLiteral("firebase_doc_id"), debt.docId},
        {QStringLiteral("transaction_type"), debt.transactionType},
        {QStringLiteral("debt_type"), debt.debtType},
        {QStringLiteral("amount"), debt.amount},
        {QStringLiteral("person_name"), debt.personName},
        {QStringLiteral("note"), debt.note},
        {QStringLiteral("invoice_id"), invoiceId},
        {QStringLiteral("customer_id"), customerId},
        {QStringLiteral("happened_at"), upload.time},
        {QStringLiteral("operation_id"), upload.operationId},
        {QStringLiteral("device_id"), upload.deviceId},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("deleted_at"), QVariant()}};
    co_await client().from(QStringLiteral("v2_transactions"))
        .upsert(row, QStringLiteral("shop_id,firebase_doc_id")).minimal().execute();
}

void OutboxSyncService::registerSaleUploads()
{
    using S = OutboxSyncService;
    // The entity and action must match the queued operation exactly, since they are the only link
    // between it and this method.
    addHandler(QStringLiteral("v2_invoices"), QStringLiteral("create_sale_invoice"), &S::createSaleInvoice);
}
