#include "operations/local_invoice_backend.h"

#include "local_db/invoice_serial_service.h"
#include "local_db/local_audit_log_store.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "models/model_converters.h"
#include "models/sale_amounts.h"
#include "operations/sale_side_effects.h"

#include <QRegularExpression>

using namespace ModelConverters;

namespace {
bool looksLikeUuid(const QString& text) {
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return uuid.match(text).hasMatch();
}

// The first key of `keys` present in `map`, or of `fallback` after it.
QVariant pickEither(const QVariantMap& map, std::initializer_list<const char*> keys, const QVariantMap& fallback,
                    std::initializer_list<const char*> fallbackKeys) {
    const QVariant value = pick(map, keys);
    return isAbsent(value) ? pick(fallback, fallbackKeys) : value;
}
} // namespace

QString LocalInvoiceBackend::invoiceNumberFor(const QString& invoiceType, const QString& givenNumber,
                                              const QString& shopId) {
    const QString given = givenNumber.trimmed();
    if (!given.isEmpty() && !looksLikeUuid(given)) return given;
    return InvoiceSerialService::instance().next(invoiceType, shopId);
}

double LocalInvoiceBackend::totalFromItems(const QVariantList& items) {
    double total = 0;
    for (const QVariant& entry : items) {
        if (!isMap(entry)) continue;
        const QVariantMap item = textKeyedMap(entry);
        const QVariantMap product = textKeyedMap(item.value(QStringLiteral("product")));
        const QVariant quantityValue = pick(item, {"quantity", "qty"});
        const double quantity = isAbsent(quantityValue) ? 1.0 : toDouble(quantityValue);
        const QString category =
            text(pickEither(item, {"category_name", "categoryName"}, product, {"categoryName", "category_name"}));
        const double price =
            toDouble(pickEither(item, {"price_sell", "priceSell", "unitPrice"}, product, {"priceSell", "price_sell"}));
        const double computed =
            (category == QLatin1String("pos") || category == QLatin1String("wallets")) ? price : price * quantity;
        const QVariant lineValue = pick(item, {"subtotal", "lineTotal", "line_total"});
        total += isAbsent(lineValue) ? computed : toDouble(lineValue);
    }
    return total;
}

CartItemModel LocalInvoiceBackend::toCartItem(const QVariantMap& item) {
    QVariantMap product = textKeyedMap(item.value(QStringLiteral("product")));
    if (isAbsent(product.value(QStringLiteral("documentId"))) && !isAbsent(item.value(QStringLiteral("product_id"))))
        product.insert(QStringLiteral("documentId"), item.value(QStringLiteral("product_id")));
    product.insert(QStringLiteral("name"), pickEither(product, {"name"}, item, {"product_name", "name"}));
    product.insert(QStringLiteral("categoryName"),
                   pickEither(product, {"categoryName"}, item, {"category_name", "categoryName"}));
    if (text(product.value(QStringLiteral("categoryName"))) == QLatin1String("wallets")) {
        // A wallet line carries its signed display price: the item's values win.
        product.insert(QStringLiteral("priceBuy"), pickEither(item, {"price_buy", "priceBuy"}, product, {"priceBuy"}));
        product.insert(QStringLiteral("priceSell"),
                       pickEither(item, {"price_sell", "priceSell", "unitPrice"}, product, {"priceSell"}));
    } else {
        product.insert(QStringLiteral("priceBuy"), pickEither(product, {"priceBuy"}, item, {"price_buy"}));
        product.insert(QStringLiteral("priceSell"),
                       pickEither(product, {"priceSell"}, item, {"price_sell", "unitPrice"}));
    }
    if (isAbsent(product.value(QStringLiteral("count")))) product.insert(QStringLiteral("count"), 0);
    const QVariant quantity = pick(item, {"quantity", "qty"});
    return CartItemModel::fromMap({
        {QStringLiteral("product"), product},
        {QStringLiteral("quantity"), isAbsent(quantity) ? QVariant(1) : quantity},
        {QStringLiteral("actionType"), pick(item, {"actionType", "action_type"})},
        {QStringLiteral("status"), item.value(QStringLiteral("status"))},
        {QStringLiteral("pricing_tier"), pick(item, {"pricing_tier", "pricingTier"})},
    });
}

InvoiceModel LocalInvoiceBackend::invoiceFor(const SaleInvoiceRequest& request) {
    const bool expense = request.invoiceType == QLatin1String("EXPENSE");
    const SaleAmounts amounts = SaleAmounts::compute(expense, totalFromItems(request.items), request.paidAmount);
    InvoiceModel invoice;
    invoice.userId = request.context.shopId;
    invoice.invoiceType = request.invoiceType;
    invoice.customerName = request.customerName;
    invoice.customerPhone = request.customerPhone;
    invoice.note = request.note;
    invoice.totalAmount = amounts.totalAmount;
    invoice.paidAmount = amounts.paidAmount;
    invoice.debtAmount = amounts.debtAmount;
    invoice.partialPayment = amounts.partialPayment;
    invoice.totalWholesaleCost = request.totalWholesaleCost;
    for (const QVariant& item : request.items)
        if (isMap(item)) invoice.items << toCartItem(textKeyedMap(item));
    return invoice;
}

QCoro::Task<QString> LocalInvoiceBackend::createSaleInvoice(SaleInvoiceRequest request) {
    const OperationContext& context = request.context;
    const QString& deviceId = context.deviceId;
    auto& outbox = LocalOutboxService::instance();
    const QString operationId = outbox.generateUuidV4();
    const QString invoiceDocId = outbox.generateUuidV4();
    InvoiceModel invoice = invoiceFor(request);
    invoice.timestamp = QDateTime::currentDateTime();

    // Number, invoice, effects, upload and audit share one transaction: one
    // commit (one sync to disk) per sale, and a failed sale takes no number.
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    LocalDbChangeBus::instance().batch([&] {
        database.transaction([&] {
            invoice.id = invoiceNumberFor(request.invoiceType, request.invoiceNumber, context.shopId);
            const QVariantMap payload{
                {QStringLiteral("invoice"), invoice.toMap()},
                {QStringLiteral("invoice_doc_id"), invoiceDocId},
                {QStringLiteral("invoice_number"), invoice.id},
                {QStringLiteral("items"), request.items},
            };
            LocalInvoiceStore::instance().upsertLocal(deviceId, invoiceDocId, invoice, invoiceDocId, operationId,
                                                      context.shopId);
            SaleSideEffects::applyLocal(deviceId, invoice, invoiceDocId, operationId, context.shopId);
            outbox.enqueueOperationInDatabase(QStringLiteral("create_sale_invoice"), outbox.signedInUserId(),
                                              database, deviceId, QStringLiteral("v2_invoices"), operationId,
                                              payload, context.shopId);
            if (context.actor)
                LocalAuditLogStore::instance().recordInTransaction(
                    database, *context.actor,
                    {QStringLiteral("create_sale_invoice"), deviceId, QStringLiteral("v2_invoices"), invoiceDocId,
                     operationId, context.shopId, invoice.id, invoice.timestamp});
        });
    });
    outbox.startFlush(10);
    co_return invoiceDocId;
}
