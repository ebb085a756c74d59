#include "repositories/safe_repository.h"

#include "services/local_backend_context.h"
#include "local_db/local_treasury_store.h"

#include <QPointer>

namespace {
QCoro::Task<void> startWatch(QPointer<QObject> context, std::function<void(double)> sink) {
    const QString shopId = co_await LocalBackendContext::shopIdOrEmpty();
    if (!context) co_return;
    if (shopId.isEmpty()) {
        sink(0.0);
        co_return;
    }
    LocalTreasuryStore::instance().watchBalance(shopId, context, std::move(sink));
}
} // namespace

QCoro::Task<double> SafeRepository::getBalance() {
    const QString shopId = co_await LocalBackendContext::shopIdOrEmpty();
    if (shopId.isEmpty()) co_return 0.0;
    co_return LocalTreasuryStore::instance().balance(shopId);
}

void SafeRepository::watchBalance(QObject* context, std::function<void(double)> sink) {
    auto task = startWatch(QPointer<QObject>(context), std::move(sink));
    Q_UNUSED(task);
}
