/*
 * Adds balance machines to the local database and passes watches and top-ups on to shared code. A
 * new machine gets its id before anything is written, so the stored row, the upload payload and
 * the audit entry name the same machine. The id is returned after the commit.
 */
#include "operations/local_machine_backend.h"

#include "local_db/local_machine_store.h"
#include "operations/commit_unit.h"
#include "operations/local_resource_charge.h"

void LocalMachineBackend::watchMachines(const QString& shopId, QObject* context, Sink sink) {
    LocalMachineStore::instance().watchMachines(shopId, context, std::move(sink));
}

QString LocalMachineBackend::addMachine(const OperationContext& context, const QString& name) {
    POSMachineModel machine;
    machine.documentId = CommitUnit::newId();
    machine.userId = context.shopId;
    machine.name = name.trimmed();
    CommitUnit unit(context);
    LocalMachineStore::instance().upsertLocal(unit.deviceId(), machine.documentId, machine, unit.operationId(),
                                              unit.shopId());
    unit.enqueue({QStringLiteral("add_machine"),
                  QStringLiteral("v2_machines"),
                  {{QStringLiteral("docId"), machine.documentId}, {QStringLiteral("machine"), machine.toMap()}}});
    unit.audit({QStringLiteral("add_machine"), QStringLiteral("v2_machines"), machine.documentId, machine.name});
    unit.commit();
    return machine.documentId;
}

void LocalMachineBackend::chargeMachine(ResourceChargeRequest request) {
    // The caller's kind is overwritten, so a request built for another resource still charges a
    // machine.
    request.kind = ResourceChargeRequest::Kind::Machine;
    LocalResourceCharge::apply(request);
}
