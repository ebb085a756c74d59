#include "repositories/purchase_repository.h"

#include "services/permission_access.h"
#include "services/shop_scope.h"

QCoro::Task<StoredInvoice> PurchaseRepository::createPurchaseInvoice(PurchaseRequest request) {
    PermissionAccess::require(QStringLiteral("purchase.create"));
    request.context = co_await ShopScope::operationContext();
    co_return m_backend.createPurchaseInvoice(request);
}
