/*
 * Shared implementation for machines and wallets: `Kind` supplies the model and the one-time read,
 * and the backend does the live watch and the writes after the right is checked here.
 */
#include "repositories/resource_repository.h"

#include "repositories/saved_shop_watch.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"

template <class Kind>
QList<typename Kind::Model> ResourceRepository<Kind>::fetch(const QString& shopId) const {
    return Kind::fetch(shopId);
}

template <class Kind>
void ResourceRepository<Kind>::watch(QObject* context, Sink sink) {
    SavedShopWatch::start(
        context, [backend = m_backend, context, sink](const QString& shopId) { backend->watch(shopId, context, sink); },
        [sink] { sink({}); });
}

template <class Kind>
QCoro::Task<QString> ResourceRepository<Kind>::add(QString name) {
    PermissionAccess::require(QStringLiteral("resources.manage"));
    const OperationContext context = co_await ShopScope::operationContext();
    co_return m_backend->add(context, name);
}

template <class Kind>
QCoro::Task<void> ResourceRepository<Kind>::charge(ResourceChargeRequest request) {
    PermissionAccess::require(QStringLiteral("resources.charge"));
    // Set after the right is checked and before the request is moved away, replacing any context
    // the caller supplied.
    request.context = co_await ShopScope::operationContext();
    m_backend->charge(std::move(request));
}

// The member bodies exist only in this source file, so another `Kind` needs its own instantiation
// here or its users will not link.
template class ResourceRepository<MachineResource>;
template class ResourceRepository<WalletResource>;
