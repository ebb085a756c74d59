/*
 * Takes a sale from the till to the invoice backend and reads stored invoices from the local
 * store. Creating one runs in a fixed order: recompute the amounts, check the rights on them,
 * resolve the shop, compare prices with the catalogue where needed, then attach the context and
 * store.
 */
#include "repositories/invoice_repository.h"

#include "errors/tavlem_error.h"
#include "local_db/local_foreground_write.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "services/invoice_permissions.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"
#include "utils/log.h"

QCoro::Task<StoredInvoice> InvoiceRepository::createInvoice(InvoiceModel invoice) {
    // The till waits for this write: background loads pause until it is done.
    const LocalForegroundWrite foreground;
    // The amounts are recomputed from the lines once; their debt decides "sale.credit".
    SaleInvoiceRequest request = SaleInvoiceRequest::of(invoice);
    InvoicePermissions::requireInvoice(request.invoice);
    const QString shopId = co_await ShopScope::requireShopId();
    // Holders of "sale.price.edit" and invoices of other types skip the price comparison and its
    // product read.
    if (invoice.invoiceType == QLatin1String("SALE") && !PermissionAccess::can(QStringLiteral("sale.price.edit"))) {
        // Only the cart's own products are compared, not the whole catalogue.
        QStringList productIds;
        // A line without a product id adds nothing to the lookup.
        for (const CartItemModel& line : invoice.items)
            if (line.product.documentId) productIds << *line.product.documentId;
        InvoicePermissions::validateCatalogPrices(invoice,
                                                  LocalProductStore::instance().fetchProductsByIds(shopId, productIds));
    }
    // Made for the same shop whose catalogue prices were compared above.
    request.context = co_await ShopScope::operationContext(shopId);
    co_return co_await m_backend->createSaleInvoice(std::move(request));
}

QCoro::Task<std::optional<InvoiceModel>> InvoiceRepository::getInvoiceById(QString idOrNumber) {
    try {
        const QString shopId = co_await ShopScope::requireShopId();
        co_return LocalInvoiceStore::instance().getInvoiceById(idOrNumber, shopId, shopId);
    } catch (const std::exception& e) {
        // A failure is logged and then answered like an unknown invoice, so callers cannot tell
        // the two apart.
        tlog::error(QStringLiteral("InvoiceRepository"),
                    QStringLiteral("Error fetching invoice by id: ") + errorText(e));
    }
    co_return std::nullopt;
}

QString InvoiceRepository::newInvoiceId() const { return LocalOutboxService::instance().generateUuidV4(); }
