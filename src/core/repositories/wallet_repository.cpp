/*
 * Gives the sales side its wallets and guards changes to them. Single reads go to the local store,
 * while watches and writes go through the shared backend, writes only after their right is
 * checked.
 */
#include "repositories/wallet_repository.h"

#include "local_db/local_wallet_store.h"
#include "repositories/saved_shop_watch.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"

QList<WalletModel> WalletRepository::fetchWallets(const QString& shopId) const {
    return LocalWalletStore::instance().fetchWallets(shopId);
}

void WalletRepository::watchWallets(QObject* context, Sink sink) {
    // The lambda holds its own share of the backend, not `this`, so the watch does not depend on
    // this repository staying alive.
    SavedShopWatch::start(
        context,
        [backend = m_backend, context, sink](const QString& shopId) { backend->watchWallets(shopId, context, sink); },
        [sink] { sink({}); });
}

QCoro::Task<QString> WalletRepository::addWallet(QString name) {
    PermissionAccess::require(QStringLiteral("resources.manage"));
    const OperationContext context = co_await ShopScope::operationContext();
    co_return m_backend->addWallet(context, name);
}

QCoro::Task<void> WalletRepository::chargeWallet(ResourceChargeRequest request) {
    PermissionAccess::require(QStringLiteral("resources.charge"));
    // Replaces whatever context the caller had set.
    request.context = co_await ShopScope::operationContext();
    m_backend->chargeWallet(std::move(request));
}
