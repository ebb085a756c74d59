/*
 * Reads the balance from the local treasury store, once or as a live watch; either way the saved
 * shop is resolved first, and with none saved the answer is 0 without asking the store.
 */
#include "repositories/safe_repository.h"

#include "local_db/local_treasury_store.h"
#include "repositories/saved_shop_watch.h"
#include "services/shop_scope.h"

QCoro::Task<double> SafeRepository::getBalance() {
    const QString shopId = co_await ShopScope::shopIdOrEmpty();
    if (shopId.isEmpty()) co_return 0.0;
    co_return LocalTreasuryStore::instance().balance(shopId);
}

void SafeRepository::watchBalance(QObject* context, std::function<void(double)> sink) {
    SavedShopWatch::start(
        context,
        [context, sink](const QString& shopId) { LocalTreasuryStore::instance().watchBalance(shopId, context, sink); },
        [sink] { sink(0.0); });
}
