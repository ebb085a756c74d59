#include "repositories/pos_machine_repository.h"

#include "local_db/local_machine_store.h"
#include "repositories/saved_shop_watch.h"

QList<POSMachineModel> POSMachineRepository::fetchMachines(const QString& shopId) const { return LocalMachineStore::instance().fetchMachines(shopId); }

void POSMachineRepository::watchMachines(QObject* context, Sink sink) {
    SavedShopWatch::start(
        context,
        [context, sink](const QString& shopId) { LocalMachineStore::instance().watchMachines(shopId, context, sink); },
        [sink] { sink({}); });
}
