#include "repositories/pos_machine_repository.h"

#include "services/local_backend_context.h"
#include "local_db/local_machine_store.h"

#include <QPointer>

namespace {
QCoro::Task<void> startWatch(QPointer<QObject> context, POSMachineRepository::Sink sink) {
    const QString shopId = co_await LocalBackendContext::shopIdOrEmpty();
    if (!context) co_return;
    if (shopId.isEmpty()) {
        sink({});
        co_return;
    }
    LocalMachineStore::instance().watchMachines(shopId, context, std::move(sink));
}
} // namespace

void POSMachineRepository::watchMachines(QObject* context, Sink sink) {
    auto task = startWatch(QPointer<QObject>(context), std::move(sink));
    Q_UNUSED(task);
}
