/*
 * Implements watching, adding and charging once for several kinds of resource. `Kind` supplies
 * what differs: the model type, the store calls, the table, action and payload names, and the
 * charge kind. A new resource's id is shared by its row, upload and audit entry.
 */
#include "operations/local_resource_backend.h"

#include "operations/commit_unit.h"
#include "operations/local_resource_charge.h"

template <class Kind>
void LocalResourceBackend<Kind>::watch(const QString& shopId, QObject* context, Sink sink) {
    Kind::watch(shopId, context, std::move(sink));
}

template <class Kind>
QString LocalResourceBackend<Kind>::add(const OperationContext& context, const QString& name) {
    typename Kind::Model resource;
    resource.documentId = CommitUnit::newId();
    resource.userId = context.shopId;
    resource.name = name.trimmed();
    CommitUnit unit(context);
    Kind::upsertLocal(unit.deviceId(), resource, unit.operationId(), unit.shopId());
    unit.enqueue({Kind::addAction(),
                  Kind::table(),
                  {{QStringLiteral("docId"), resource.documentId}, {Kind::payloadKey(), resource.toMap()}}});
    unit.audit({Kind::addAction(), Kind::table(), resource.documentId, resource.name});
    unit.commit();
    return resource.documentId;
}

template <class Kind>
void LocalResourceBackend<Kind>::charge(ResourceChargeRequest request) {
    request.kind = Kind::kChargeKind;
    LocalResourceCharge::apply(request);
}

// The template members are defined in this .cpp, so a kind needs its own line here before other
// code can link against it.
template class LocalResourceBackend<MachineResource>;
template class LocalResourceBackend<WalletResource>;
