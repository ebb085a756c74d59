/*
 * start() returns at once, leaving a coroutine to read the shop id and then make one of the two
 * callbacks.
 */
#include "repositories/saved_shop_watch.h"

#include "services/shop_scope.h"

#include <QCoroTask>
#include <QPointer>

namespace SavedShopWatch {

namespace {
QCoro::Task<void> run(QPointer<QObject> context, std::function<void(const QString&)> bind,
                      std::function<void()> noShop) {
    const QString shopId = co_await ShopScope::shopIdOrEmpty();
    // `context` may be destroyed during the wait; the QPointer is then null and neither callback
    // runs.
    if (!context) co_return;
    if (shopId.isEmpty()) {
        noShop();
        co_return;
    }
    bind(shopId);
}
} // namespace

void start(QObject* context, std::function<void(const QString& shopId)> bind, std::function<void()> noShop) {
    auto task = run(QPointer<QObject>(context), std::move(bind), std::move(noShop));
    Q_UNUSED(task);
}

} // namespace SavedShopWatch
