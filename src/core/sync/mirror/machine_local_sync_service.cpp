/*
 * Configures a TablePuller that copies server machine rows into LocalMachineStore. Both sync
 * methods go through that one puller, which gets two callbacks: one stores a server row or its
 * deletion, the other marks a machine deleted by id.
 */
#include "sync/mirror/machine_local_sync_service.h"

#include "local_db/local_machine_store.h"
#include "sync/mirror/mirror_row.h"

// The static is built on the first call and shared by every later one, so all callers use the same
// puller.
MachineLocalSyncService& MachineLocalSyncService::instance() {
    static MachineLocalSyncService service;
    return service;
}

MachineLocalSyncService::MachineLocalSyncService()
    : m_puller({.table = QStringLiteral("v2_machines"),
                .target = QStringLiteral("machines"),
                .columns = QStringLiteral("id, shop_id, firebase_doc_id, name, balance, operation_id, device_id, "
                                          "is_deleted, deleted_at, created_at, updated_at, server_updated_at"),
                .skipUnsent = true,
                .batchRows = false,
                .reconcile = {.additionalBlockingEntities = {}, .keepLocalWhenRemoteSnapshotIsEmpty = true},
                .write =
                    [](const QVariantMap& row, const QString& id, const QString& deviceId, const QString& shopId) {
                        const QString operationId = MirrorRow::textOr(row, QStringLiteral("operation_id"));
                        auto& store = LocalMachineStore::instance();
                        // A deleted row returns before the model is built, so its name and balance
                        // are not written.
                        if (MirrorRow::isDeleted(row)) return store.markDeleted(deviceId, id, shopId, operationId);
                        POSMachineModel machine;
                        machine.documentId = id;
                        machine.userId = shopId;
                        machine.name = MirrorRow::textOr(row, QStringLiteral("name"));
                        // The lenient reader is used: a balance sent as the text "12.5" is stored
                        // as 12.5, and a null one as 0.
                        machine.balance = MirrorRow::number(row, QStringLiteral("balance"));
                        store.upsertLocal(deviceId, id, machine, operationId, shopId);
                    },
                .markMissing =
                    [](const QString& id, const QString& deviceId, const QString& shopId) {
                        LocalMachineStore::instance().markDeleted(deviceId, id, shopId);
                    }}) {}
