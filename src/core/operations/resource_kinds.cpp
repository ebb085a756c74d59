/*
 * Forwards each resource kind's static calls to the singleton local store for its table, so
 * generic code can work with machines and wallets through the same signatures. No state is kept
 * here; data and watchers live in the stores.
 */
#include "operations/resource_kinds.h"

#include "local_db/local_machine_store.h"
#include "local_db/local_wallet_store.h"

QList<POSMachineModel> MachineResource::fetch(const QString& shopId) {
    return LocalMachineStore::instance().fetchMachines(shopId);
}

void MachineResource::watch(const QString& shopId, QObject* context,
                            std::function<void(const QList<POSMachineModel>&)> sink) {
    // The sink is taken by value and moved on, which spares a copy of the callback.
    LocalMachineStore::instance().watchMachines(shopId, context, std::move(sink));
}

void MachineResource::upsertLocal(const QString& deviceId, const POSMachineModel& machine, const QString& operationId,
                                  const QString& shopId) {
    // The row's id comes from the model's documentId; there is no separate argument for it.
    LocalMachineStore::instance().upsertLocal(deviceId, machine.documentId, machine, operationId, shopId);
}

void MachineResource::markDeleted(const QString& deviceId, const QString& id, const QString& shopId,
                                  const QString& operationId) {
    LocalMachineStore::instance().markDeleted(deviceId, id, shopId, operationId);
}

QList<WalletModel> WalletResource::fetch(const QString& shopId) {
    return LocalWalletStore::instance().fetchWallets(shopId);
}

void WalletResource::watch(const QString& shopId, QObject* context,
                           std::function<void(const QList<WalletModel>&)> sink) {
    LocalWalletStore::instance().watchWallets(shopId, context, std::move(sink));
}

void WalletResource::upsertLocal(const QString& deviceId, const WalletModel& wallet, const QString& operationId,
                                 const QString& shopId) {
    // The wallet store takes the model last, unlike the machine store. Operation id and shop id
    // are both strings, so swapping them would still compile.
    LocalWalletStore::instance().upsertLocal(deviceId, wallet.documentId, operationId, shopId, wallet);
}

void WalletResource::markDeleted(const QString& deviceId, const QString& id, const QString& shopId,
                                 const QString& operationId) {
    LocalWalletStore::instance().markDeleted(deviceId, id, shopId, operationId);
}
