#include "repositories/purchase_repository.h"

#include "repositories/product_repository.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"

QCoro::Task<StoredInvoice> PurchaseRepository::createPurchaseInvoice(PurchaseRequest request) {
    PermissionAccess::require(QStringLiteral("purchase.create"));
    request.context = co_await ShopScope::operationContext();
    if (request.writesProducts) {
        // Each line's product save needs the rights of a save that keeps the
        // stored count (the purchase, not the save, raises it).
        for (const PurchaseLine& line : request.lines)
            ProductRepository::checkSave(request.context.shopId, line.product.documentId.value_or(QString()).trimmed(),
                                         line.product, true);
    }
    co_return m_backend->createPurchaseInvoice(request);
}
