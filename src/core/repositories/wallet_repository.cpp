#include "repositories/wallet_repository.h"

#include "local_db/local_wallet_store.h"
#include "repositories/saved_shop_watch.h"

QList<WalletModel> WalletRepository::fetchWallets(const QString& shopId) const { return LocalWalletStore::instance().fetchWallets(shopId); }

void WalletRepository::watchWallets(QObject* context, Sink sink) {
    SavedShopWatch::start(
        context,
        [context, sink](const QString& shopId) { LocalWalletStore::instance().watchWallets(shopId, context, sink); },
        [sink] { sink({}); });
}
