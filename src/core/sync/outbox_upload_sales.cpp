// Upload of "create_sale_invoice": the header, its lines, the stock and balance
// effects, the cash rows and the customer's remaining debt or credit.
#include "money/money.h"
#include "sync/outbox_payload.h"
#include "sync/outbox_sync_service.h"

#include "errors/tavlem_error.h"
#include "local_db/store_time.h"
#include "remote/backend_client.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

using namespace OutboxPayload;

namespace {


QString str(const char* text) { return QString::fromUtf8(text); }

// The wallet line's name without a trailing "- سحب" / "- إيداع", then its label.
QString walletItemName(const SaleLine& l)
{
    const QVariant raw = firstPresent(l.line, {QStringLiteral("product_name"), QStringLiteral("name")});
    const QString n2 = (raw.isValid() ? raw : firstPresent(l.product, {QStringLiteral("name")})).toString().trimmed();
    static const QRegularExpression suffix(str("\\s*[-–]\\s*(سحب|إيداع)\\s*$"));
    QString base = n2;
    const QRegularExpressionMatch match = suffix.match(base);
    if (match.hasMatch())
        base.remove(match.capturedStart(), match.capturedLength());
    base = base.trimmed();
    const double sell = Money::readNumber(firstPresent(l.line, {QStringLiteral("price_sell"), QStringLiteral("priceSell")}).isValid()
                                     ? firstPresent(l.line, {QStringLiteral("price_sell"), QStringLiteral("priceSell")})
                                     : firstPresent(l.product, {QStringLiteral("priceSell"), QStringLiteral("price_sell")}));
    QString label;
    if (l.action() == str("سحب_كاش"))
        label = str("سحب");
    else
        label = sell >= 0 && l.priceBuy() >= 0 ? str("إيداع") : str("سحب");
    return base.isEmpty() ? label : QStringLiteral("%1 - %2").arg(base, label);
}

} // namespace

namespace SaleUploadRows {

QString treasuryDocId(const QString& invoiceId, const QString& key)
{
    static const QRegularExpression odd(QStringLiteral("[^A-Za-z0-9_-]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString cleaned = key.trimmed();
    cleaned.replace(odd, QStringLiteral("_"));
    cleaned.replace(underscores, QStringLiteral("_"));
    return QStringLiteral("%1_treasury_%2").arg(invoiceId, cleaned);
}

QString operationTime(const QVariantMap& invoice)
{
    const QVariant v = firstPresent(invoice, {QStringLiteral("timestamp"), QStringLiteral("created_at"),
                                              QStringLiteral("happened_at")});
    return v.isValid() ? v.toString() : StoreTime::utcNow();
}

QVariantMap itemRow(const QVariantMap& value)
{
    const SaleLine l(value);
    const QVariantMap& line = l.line;
    const QVariantMap& product = l.product;
    QString category;
    if (l.action() == str("بيع_خدمة")) {
        category = QStringLiteral("services");
    } else {
        const QVariant c = firstPresent(product, {QStringLiteral("categoryName"), QStringLiteral("category_name")});
        category = (c.isValid() ? c : firstPresent(line, {QStringLiteral("category_name")})).toString();
    }
    const double q = Money::readNumber(firstPresent(line, {QStringLiteral("quantity"), QStringLiteral("qty")}));
    const double b = l.priceBuy();
    const double s = l.priceSell();
    QVariant nameValue = firstPresent(product, {QStringLiteral("name")});
    if (!nameValue.isValid())
        nameValue = firstPresent(line, {QStringLiteral("product_name"), QStringLiteral("name")});
    const QString n1 = nameValue.toString().trimmed();

    double quantity = q;
    double priceSell = s;
    double subtotal = 0;
    QString name = n1;
    const QVariant lineSubtotal = firstPresent(line, {QStringLiteral("subtotal"), QStringLiteral("line_total")});
    if (category == QLatin1String("pos")) {
        double v = Money::readNumber(firstPresent(line, {QStringLiteral("subtotal"), QStringLiteral("line_total"),
                                                QStringLiteral("lineTotal"), QStringLiteral("price_sell"),
                                                QStringLiteral("priceSell")}));
        if (v == 0) {
            const QVariant p = firstPresent(product, {QStringLiteral("priceSell"), QStringLiteral("price_sell")});
            v = Money::readNumber(p.isValid() ? p
                                     : firstPresent(line, {QStringLiteral("priceSell"), QStringLiteral("price_sell"),
                                                           QStringLiteral("unitPrice")}));
            if (std::abs(q) > 1 && std::abs(v) <= 3)
                v *= q;
        }
        priceSell = std::abs(v);
        subtotal = lineSubtotal.isValid() ? std::abs(Money::readNumber(lineSubtotal)) : std::abs(priceSell);
    } else if (category == QLatin1String("wallets")) {
        const double sign = l.action() == str("سحب_كاش") ? 1.0 : (s >= 0 && b >= 0 ? -1.0 : 1.0);
        quantity = std::abs(q) <= 1 ? sign * std::abs(b) : q;
        priceSell = s >= 0 && b >= 0 ? std::abs(s) : -std::abs(s);
        subtotal = priceSell;
        name = walletItemName(l);
    } else {
        const QVariant st = firstPresent(line, {QStringLiteral("subtotal"), QStringLiteral("line_total"),
                                                QStringLiteral("lineTotal")});
        subtotal = st.isValid() ? Money::readNumber(st) : priceSell * quantity;
    }

    QVariantMap row{{QStringLiteral("product_name"), name},
                    {QStringLiteral("category_name"), category},
                    {QStringLiteral("quantity"), quantity},
                    {QStringLiteral("price_buy"), b},
                    {QStringLiteral("price_sell"), priceSell},
                    {QStringLiteral("pricing_tier"),
                     firstPresent(line, {QStringLiteral("pricing_tier"), QStringLiteral("pricingTier")})},
                    {QStringLiteral("action_type"), l.action()},
                    {QStringLiteral("subtotal"), subtotal}};
    const QString productId = l.entityId();
    if (category == QLatin1String("goods") && looksLikeUuid(productId))
        row.insert(QStringLiteral("product_id"), productId);
    return row;
}

QVariantMap cleanTreasuryRow(QVariantMap row, const QString& invoiceNumber, const QString& invoiceId)
{
    const QString kind = row.value(QStringLiteral("type"), QStringLiteral("IN")).toString().toUpper();
    const QString title = row.value(QStringLiteral("title")).toString();
    const int colon = title.indexOf(QLatin1Char(':'));
    const QString rest = colon < 0 ? QString() : title.mid(colon + 1).trimmed();
    const bool out = kind == QLatin1String("OUT");
    if (!rest.isEmpty()) {
        row.insert(QStringLiteral("title"), (out ? str("صرف: %1") : str("عملية إضافية: %1")).arg(rest));
        row.insert(QStringLiteral("note"), str("فاتورة #%1 | invoice_id: %2").arg(invoiceNumber, invoiceId));
    } else {
        row.insert(QStringLiteral("title"), (out ? str("صرف من فاتورة #%1") : str("تحصيل بيع فاتورة #%1")).arg(invoiceNumber));
        row.insert(QStringLiteral("note"), QStringLiteral("invoice_id: %1").arg(invoiceId));
    }
    return row;
}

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
    for (const char* amount : {"total_amount", "paid_amount", "debt_amount", "deposit", "total_wholesale_cost"})
        row.insert(QString::fromLatin1(amount), Money::readNumber(header.value(QString::fromLatin1(amount))));
    if (looksLikeUuid(identity.docId))
        row.insert(QStringLiteral("id"), identity.docId);
    return row;
}

} // namespace SaleUploadRows

QCoro::Task<void> OutboxSyncService::createSaleInvoice(QString operationId, QVariantMap payload, QString shopId)
{
    const QVariantMap header = object(payload, QStringLiteral("invoice"));
    const SaleUploadRows::InvoiceIdentity identity = SaleUploadRows::invoiceIdentity(payload, header);
    const QString& invoiceNumber = identity.number;
    const QString& docId = identity.docId;
    if (invoiceNumber.isEmpty())
        co_return;

    const QString deviceId = co_await localDeviceId();
    const QList<QVariantMap> lines = objects(payload.value(QStringLiteral("items")));

    // The header is inserted first, leaving a stored one as it is: a new
    // invoice (the usual case) costs one request; a replay finds the stored
    // row and whether its lines went up with it.
    const QString time = SaleUploadRows::operationTime(header);
    QVariantMap row = SaleUploadRows::invoiceHeaderRow(header, shopId, identity, time, operationId, deviceId);
    row.insert(QStringLiteral("invoice_type"), text(header, QStringLiteral("invoice_type"), QStringLiteral("SALE")));
    for (const char* column : {"customer_name", "customer_phone", "supplier_name"})
        row.insert(QString::fromLatin1(column), textOrNull(header, QString::fromLatin1(column)));
    const auto inserted = co_await client().from(QStringLiteral("v2_invoices"))
                              .upsert(row, QStringLiteral("shop_id,firebase_doc_id"), true)
                              .returning(QStringLiteral("id")).maybeSingle();
    QString invoiceId;
    bool linesStored = false;
    if (inserted) {
        invoiceId = inserted->value(QStringLiteral("id")).toString();
    } else {
        const auto existing = co_await client().from(QStringLiteral("v2_invoices")).select(QStringLiteral("id"))
                                  .eq(QStringLiteral("shop_id"), shopId).eq(QStringLiteral("firebase_doc_id"), docId)
                                  .maybeSingle();
        if (!existing)
            throw StateError(QStringLiteral("Server kept neither a new nor a stored invoice %1.").arg(docId));
        invoiceId = existing->value(QStringLiteral("id")).toString();
        if (!lines.isEmpty()) {
            const auto probe = co_await client().from(QStringLiteral("v2_invoice_items")).select(QStringLiteral("id"))
                                   .eq(QStringLiteral("shop_id"), shopId).eq(QStringLiteral("invoice_id"), invoiceId)
                                   .limit(1).rows();
            linesStored = !probe.isEmpty();
        }
    }

    if (!lines.isEmpty() && !linesStored)
        co_await insertSaleInvoiceItems(deviceId, invoiceId, lines, operationId, shopId);
    // Every run reaches the effects: they are booked once per operation and
    // line on the server, so a replay completes what a failed run left undone.
    co_await applySaleSideEffectsToSupabase(deviceId, header, invoiceId, invoiceNumber, lines, operationId, shopId);
}

QCoro::Task<void> OutboxSyncService::insertSaleInvoiceItems(QString deviceId, QString invoiceId,
                                                            QList<QVariantMap> items, QString operationId,
                                                            QString shopId)
{
    if (items.isEmpty())
        co_return;
    // Line ids follow the local ones ("<invoiceId>_<i>") and duplicates are
    // ignored, so a request that the network layer sends again after the
    // server committed it cannot store the lines twice.
    QList<QVariantMap> rows;
    for (int i = 0; i < items.size(); ++i) {
        QVariantMap row = SaleUploadRows::itemRow(items.at(i));
        row.insert(QStringLiteral("id"), QStringLiteral("%1_%2").arg(invoiceId).arg(i));
        row.insert(QStringLiteral("shop_id"), shopId);
        row.insert(QStringLiteral("invoice_id"), invoiceId);
        row.insert(QStringLiteral("operation_id"), operationId);
        row.insert(QStringLiteral("device_id"), deviceId);
        rows.append(row);
    }
    co_await client().from(QStringLiteral("v2_invoice_items")).upsert(rows, QStringLiteral("id"), true)
        .minimal().execute();
}

QCoro::Task<void> OutboxSyncService::applySaleSideEffectsToSupabase(QString deviceId, QVariantMap invoice,
                                                                    QString invoiceId, QString invoiceNumber,
                                                                    QList<QVariantMap> items, QString operationId,
                                                                    QString shopId)
{
    // One call books every stock, machine and wallet change of the sale; the
    // server applies each (operation, line) once.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    QVariantList effects;
    for (int i = 0; i < items.size(); ++i) {
        const SaleLine l(items.at(i));
        const QString entityId = l.entityId();
        if (entityId.isEmpty() || !looksLikeUuid(entityId))
            continue;
        const QString category = l.category();
        QString kind;
        double delta = 0;
        if (l.isGoodsSale()) {
            kind = QStringLiteral("product");
            delta = -l.quantity();
        } else if (category == QLatin1String("pos")) {
            kind = QStringLiteral("machine");
            delta = -l.quantity();
        } else if (category == QLatin1String("wallets")) {
            kind = QStringLiteral("wallet");
            delta = l.walletBalanceDelta();
        } else {
            continue;
        }
        effects.append(QVariantMap{{QStringLiteral("line"), i},
                                   {QStringLiteral("kind"), kind},
                                   {QStringLiteral("entity_id"), entityId},
                                   {QStringLiteral("delta"), delta}});
    }
    if (!effects.isEmpty()) {
        const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                               {QStringLiteral("p_operation_id"), operationId},
                               {QStringLiteral("p_device_id"), deviceId},
                               {QStringLiteral("p_day"), today},
                               {QStringLiteral("p_month"), today.left(7)},
                               {QStringLiteral("p_effects"), effects}};
        co_await client().rpc(QStringLiteral("v2_apply_sale_side_effects"), args);
    }
    co_await insertSaleTreasuryRows(deviceId, invoice, invoiceId, invoiceNumber, items, operationId, shopId);
    co_await insertCreditSaleTransactions(invoice, invoiceId, invoiceNumber, operationId, shopId);
}

QCoro::Task<bool> OutboxSyncService::routeRemoteTreasuryMove(QString deviceId, QString happenedAt,
                                                             QString movementId, QString note, QString operationId,
                                                             double signedAmount, QString shopId, QString sourceName,
                                                             QString sourceType, QString title, QVariant sourceId)
{
    if (Money::isZero(signedAmount))
        co_return true;
    if (sourceName.trimmed().isEmpty())
        co_return false;
    const QVariantMap args{
         {QStringLiteral("p_shop_id"), shopId},
         {QStringLiteral("p_source_type"), sourceType},
         {QStringLiteral("p_source_id"), sourceId},
         {QStringLiteral("p_source_name"), sourceName.trimmed()},
         {QStringLiteral("p_signed_amount"), signedAmount},
         {QStringLiteral("p_title"), title},
         {QStringLiteral("p_note"), note},
         {QStringLiteral("p_happened_at"), happenedAt},
         {QStringLiteral("p_movement_doc_id"), movementId},
         {QStringLiteral("p_operation_id"), operationId},
         {QStringLiteral("p_device_id"), deviceId}};
    const QVariant result = co_await client().rpc(QStringLiteral("v2_apply_linked_treasury_move"), args);
    co_return result.typeId() == QMetaType::Bool && result.toBool();
}

QCoro::Task<void> OutboxSyncService::insertSaleTreasuryRows(QString deviceId, QVariantMap invoice, QString invoiceId,
                                                            QString invoiceNumber, QList<QVariantMap> items,
                                                            QString operationId, QString shopId)
{
    const QString time = SaleUploadRows::operationTime(invoice);
    QList<QVariantMap> rows;
    auto drawerRow = [&](const QString& key, double amount, const QString& title, const QString& note) {
        rows.append(QVariantMap{{QStringLiteral("firebase_doc_id"), SaleUploadRows::treasuryDocId(invoiceId, key)},
                                {QStringLiteral("shop_id"), shopId},
                                {QStringLiteral("title"), title},
                                {QStringLiteral("note"), note},
                                {QStringLiteral("amount"), std::abs(amount)},
                                {QStringLiteral("type"), amount >= 0 ? QStringLiteral("IN") : QStringLiteral("OUT")},
                                {QStringLiteral("happened_at"), time},
                                {QStringLiteral("operation_id"), operationId},
                                {QStringLiteral("device_id"), deviceId},
                                {QStringLiteral("is_deleted"), false},
                                {QStringLiteral("deleted_at"), QVariant()}});
    };

    double otherTotal = 0;
    for (const QVariantMap& item : items) {
        const SaleLine l(item);
        if (!l.isGoodsSale())
            otherTotal += l.subtotal();
    }
    const double goodsCash = Money::readNumber(invoice.value(QStringLiteral("paid_amount"))) - otherTotal;
    if (!Money::isZero(goodsCash)) {
        double weight = 0;
        QList<SaleLine> goods;
        for (const QVariantMap& item : items) {
            SaleLine l(item);
            if (l.isGoodsSale()) {
                weight += std::abs(l.subtotal());
                goods.append(l);
            }
        }
        double drawer = goodsCash;
        if (!goods.isEmpty() && weight > Money::kTolerance) {
            drawer = 0;
            // A category the server found no account link for is not asked
            // about again for the other lines of this sale.
            QSet<QString> unlinked;
            for (int g = 0; g < goods.size(); ++g) {
                const SaleLine& l = goods.at(g);
                const double share = std::abs(l.subtotal()) / weight * goodsCash;
                const QString category = l.category();
                if (unlinked.contains(category)) {
                    drawer += share;
                    continue;
                }
                const QString title = (share >= 0 ? str("تحصيل بيع فاتورة #%1") : str("صرف من فاتورة #%1")).arg(invoiceNumber);
                const QString note = QStringLiteral("invoice_id: %1 | category: %2").arg(invoiceId, category);
                const bool routed = co_await routeRemoteTreasuryMove(
                    deviceId, time, SaleUploadRows::treasuryDocId(invoiceId, QStringLiteral("category_%1").arg(g)),
                    note, operationId, share, shopId, category, QStringLiteral("category"), title);
                if (!routed) {
                    drawer += share;
                    if (!Money::isZero(share))
                        unlinked.insert(category);
                }
            }
        }
        if (!Money::isZero(drawer))
            drawerRow(QStringLiteral("drawer"), drawer,
                      (drawer >= 0 ? str("تحصيل بيع فاتورة #%1") : str("صرف من فاتورة #%1")).arg(invoiceNumber),
                      QStringLiteral("invoice_id: %1").arg(invoiceId));
    }

    for (int i = 0; i < items.size(); ++i) {
        const SaleLine l(items.at(i));
        if (l.isGoodsSale())
            continue;
        const double s = l.subtotal();
        if (Money::isZero(s))
            continue;
        const QString name = l.name();
        const QString title = (s >= 0 ? str("عملية إضافية: %1") : str("صرف: %1")).arg(name);
        const QString note = str("فاتورة #%1 | invoice_id: %2").arg(invoiceNumber, invoiceId);
        const QString key = QStringLiteral("item_%1").arg(i);
        const QString category = l.category();
        QString sourceType;
        if (category == QLatin1String("pos"))
            sourceType = QStringLiteral("machine");
        else if (category == QLatin1String("wallets"))
            sourceType = QStringLiteral("wallet");
        if (!sourceType.isEmpty()) {
            const QString sourceId = l.entityId().trimmed();
            const bool routed = co_await routeRemoteTreasuryMove(
                deviceId, time, SaleUploadRows::treasuryDocId(invoiceId, key), note, operationId, s, shopId,
                name, sourceType, title, sourceId.isEmpty() ? QVariant() : QVariant(sourceId));
            if (routed)
                continue;
        }
        drawerRow(key, s, title, note);
    }

    if (rows.isEmpty())
        co_return;
    for (QVariantMap& row : rows)
        row = SaleUploadRows::cleanTreasuryRow(row, invoiceNumber, invoiceId);
    co_await client().from(QStringLiteral("v2_treasuries"))
        .upsert(rows, QStringLiteral("shop_id,firebase_doc_id")).minimal().execute();
}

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

QCoro::Task<void> OutboxSyncService::insertCreditSaleTransactions(QVariantMap invoice, QString invoiceId,
                                                                  QString invoiceNumber, QString operationId,
                                                                  QString shopId)
{
    const QString name = text(invoice, QStringLiteral("customer_name")).trimmed();
    if (name.isEmpty() || name == str("عميل نقدي"))
        co_return;
    const double debt = Money::readNumber(invoice.value(QStringLiteral("debt_amount")));
    double total = Money::readNumber(invoice.value(QStringLiteral("total_amount")));
    double paid = Money::readNumber(invoice.value(QStringLiteral("paid_amount")));
    if (total < 0) {
        total = std::abs(total);
        paid = std::abs(paid);
    }
    const double overpaid = std::max(paid - total, 0.0);
    const bool owes = debt > Money::kTolerance;
    if (!owes && debt >= -Money::kTolerance && overpaid <= Money::kTolerance)
        co_return;

    const QVariant phone = textOrNull(invoice, QStringLiteral("customer_phone"));
    const QVariant customerId = co_await findActiveCustomer(name, phone, shopId);
    const QString keepId = owes ? QStringLiteral("%1_sale_debt_balance").arg(invoiceId)
                                : QStringLiteral("%1_sale_credit_balance").arg(invoiceId);
    co_await client().from(QStringLiteral("v2_transactions")).remove()
        .eq(QStringLiteral("shop_id"), shopId).eq(QStringLiteral("invoice_id"), invoiceId)
        .neq(QStringLiteral("firebase_doc_id"), keepId).minimal().execute();

    const double amount = owes || debt < -Money::kTolerance ? std::abs(debt) : overpaid;
    const QString deviceId = co_await localDeviceId();
    const QVariantMap row{
        {QStringLiteral("shop_id"), shopId},
        {QStringLiteral("firebase_doc_id"), keepId},
        {QStringLiteral("transaction_type"), str("فاتورة بيع آجل")},
        {QStringLiteral("debt_type"), owes ? str("عليه") : str("له")},
        {QStringLiteral("amount"), amount},
        {QStringLiteral("person_name"), name},
        {QStringLiteral("note"), (owes ? str("متبقي من فاتورة #%1") : str("متبقي للعميل من فاتورة #%1")).arg(invoiceNumber)},
        {QStringLiteral("invoice_id"), invoiceId},
        {QStringLiteral("customer_id"), customerId},
        {QStringLiteral("happened_at"), SaleUploadRows::operationTime(invoice)},
        {QStringLiteral("operation_id"), operationId},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("deleted_at"), QVariant()}};
    co_await client().from(QStringLiteral("v2_transactions"))
        .upsert(row, QStringLiteral("shop_id,firebase_doc_id")).minimal().execute();
}

void OutboxSyncService::registerSaleUploads()
{
    using S = OutboxSyncService;
    addHandler(QStringLiteral("v2_invoices"), QStringLiteral("create_sale_invoice"), &S::createSaleInvoice);
}
