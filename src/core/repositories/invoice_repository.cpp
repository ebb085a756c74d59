#include "repositories/invoice_repository.h"

#include "errors/tavlem_error.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "services/invoice_permissions.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"
#include "utils/log.h"

QVariantMap InvoiceRepository::cartItemToBackendMap(const CartItemModel& line) {
    QVariantMap map = line.toMap();
    const QString productId = line.product.documentId.value_or(QString()).trimmed();
    const QString& category = line.product.categoryName;
    const bool cashLine = category == QLatin1String("pos") || category == QLatin1String("wallets");
    const double price = LocalInvoiceStore::invoiceDisplayPriceSell(line);
    QVariantMap product = line.product.toMap();
    product.insert(QStringLiteral("documentId"), productId.isEmpty() ? QVariant() : QVariant(productId));
    product.insert(QStringLiteral("id"), productId.isEmpty() ? QVariant() : QVariant(productId));
    map.insert(QStringLiteral("product_id"), productId.isEmpty() ? QVariant() : QVariant(productId));
    map.insert(QStringLiteral("product_name"), LocalInvoiceStore::invoiceDisplayName(line));
    map.insert(QStringLiteral("category_name"), line.actionType.value_or(QString()) == QStringLiteral("بيع_خدمة")
                                                    ? QStringLiteral("services")
                                                    : category);
    map.insert(QStringLiteral("quantity"), LocalInvoiceStore::invoiceDisplayQuantity(line));
    map.insert(QStringLiteral("price_buy"), line.product.priceBuy);
    map.insert(QStringLiteral("price_sell"), price);
    map.insert(QStringLiteral("subtotal"), cashLine ? price : line.product.priceSell * line.quantity);
    map.insert(QStringLiteral("action_type"), line.actionType ? QVariant(*line.actionType) : QVariant());
    map.insert(QStringLiteral("product"), product);
    return map;
}

QCoro::Task<QString> InvoiceRepository::createInvoice(InvoiceModel invoice) {
    InvoicePermissions::requireInvoice(invoice);
    const QString shopId = co_await ShopScope::requireShopId();
    if (invoice.invoiceType == QLatin1String("SALE") && !PermissionAccess::can(QStringLiteral("sale.price.edit"))) {
        // Only the cart's own products are compared, not the whole catalogue.
        QStringList productIds;
        for (const CartItemModel& line : invoice.items)
            if (line.product.documentId) productIds << *line.product.documentId;
        InvoicePermissions::validateCatalogPrices(invoice,
                                                  LocalProductStore::instance().fetchProductsByIds(shopId, productIds));
    }
    SaleInvoiceRequest request;
    // The backend numbers a new invoice inside the sale's own transaction.
    request.invoiceNumber = invoice.id;
    request.customerName = invoice.customerName;
    request.customerPhone = invoice.customerPhone;
    request.invoiceType = invoice.invoiceType;
    for (const CartItemModel& line : invoice.items) request.items << cartItemToBackendMap(line);
    request.paidAmount = invoice.paidAmount;
    request.totalWholesaleCost = invoice.totalWholesaleCost;
    request.note = invoice.note;
    request.context = co_await ShopScope::operationContext(shopId);
    // The recomputed debt decides "sale.credit" this time.
    InvoicePermissions::requireInvoice(LocalInvoiceBackend::invoiceFor(request));
    co_return co_await m_backend->createSaleInvoice(std::move(request));
}

QCoro::Task<std::optional<InvoiceModel>> InvoiceRepository::getInvoiceById(QString idOrNumber) {
    try {
        const QString shopId = co_await ShopScope::requireShopId();
        co_return LocalInvoiceStore::instance().getInvoiceById(idOrNumber, shopId, shopId);
    } catch (const std::exception& e) {
        tlog::error(QStringLiteral("InvoiceRepository"), QStringLiteral("Error fetching invoice by id: ") + errorText(e));
    }
    co_return std::nullopt;
}

QString InvoiceRepository::newInvoiceId() const { return LocalOutboxService::instance().generateUuidV4(); }
