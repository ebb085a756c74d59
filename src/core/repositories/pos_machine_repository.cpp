/*
 * Reads of the shop's balance machines go straight to the local store or through the saved-shop
 * watch, while adding and charging check a right, attach the operation context and pass on to the
 * backend.
 */
#include "repositories/pos_machine_repository.h"

#include "local_db/local_machine_store.h"
#include "repositories/saved_shop_watch.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"

QList<POSMachineModel> POSMachineRepository::fetchMachines(const QString& shopId) const {
    return LocalMachineStore::instance().fetchMachines(shopId);
}

void POSMachineRepository::watchMachines(QObject* context, Sink sink) {
    // Both lambdas hold copies of the backend pointer and the sink, not `this`, so a shop id that
    // arrives later does not need the repository alive.
    SavedShopWatch::start(
        context,
        [backend = m_backend, context, sink](const QString& shopId) { backend->watchMachines(shopId, context, sink); },
        [sink] { sink({}); });
}

QCoro::Task<QString> POSMachineRepository::addMachine(QString name) {
    PermissionAccess::require(QStringLiteral("resources.manage"));
    const OperationContext context = co_await ShopScope::operationContext();
    co_return m_backend->addMachine(context, name);
}

QCoro::Task<void> POSMachineRepository::chargeMachine(ResourceChargeRequest request) {
    PermissionAccess::require(QStringLiteral("resources.charge"));
    // Replaces whatever context the caller set, and must come before the move below.
    request.context = co_await ShopScope::operationContext();
    m_backend->chargeMachine(std::move(request));
}
