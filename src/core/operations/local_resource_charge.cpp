/*
 * Tops up a machine or wallet balance in one commit unit. The request is checked, the resource
 * looked up, the balance and cash effects applied, then the upload row and audit entry are added
 * under the same action name. An exception before the final commit leaves the unit uncommitted.
 */
#include "operations/local_resource_charge.h"

#include "errors/tavlem_error.h"
#include "local_db/tavlem_local_database.h"
#include "operations/commit_unit.h"
#include "operations/local_inventory_side_effects.h"

namespace {
bool resourceIsLive(const ResourceChargeRequest& request) {
    const QString table = request.kind == ResourceChargeRequest::Kind::Machine ? QStringLiteral("v2_machines")
                                                                               : QStringLiteral("v2_wallets");
    // The resource may be named by its local id or its document id. A missing is_deleted counts as
    // 0, so such a row is live.
    return !TavlemLocalDatabase::instance()
                .openedDatabase()
                .selectOne(QStringLiteral("SELECT id FROM ") + table +
                               QStringLiteral(" WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) AND "
                                              "COALESCE(is_deleted, 0) = 0 LIMIT 1"),
                           {request.context.shopId, request.resourceId, request.resourceId})
                .isEmpty();
}
} // namespace

void LocalResourceCharge::apply(const ResourceChargeRequest& request) {
    const bool machine = request.kind == ResourceChargeRequest::Kind::Machine;
    // Written as a negation so that NaN, which fails every comparison, is refused along with 0 and
    // negatives.
    if (!(request.amount > 0)) throw InvalidArgumentError(QStringLiteral("أدخل مبلغًا أكبر من صفر"));
    CommitUnit unit(request.context);
    if (!resourceIsLive(request))
        throw InvalidArgumentError(machine ? QStringLiteral("الماكينة غير موجودة")
                                           : QStringLiteral("المحفظة غير موجودة"));
    // The effects run before the upload row is built because that row carries the routing they
    // return, telling where the cash went.
    const CashRouting routing = LocalInventorySideEffects::applyResourceCharge(
        unit, request, ResourceChargePosting::plan(request, unit.operationId()));
    const QString action = machine ? QStringLiteral("charge_machine") : QStringLiteral("charge_wallet");
    const QString idKey = machine ? QStringLiteral("machineId") : QStringLiteral("walletId");
    const QString nameKey = machine ? QStringLiteral("machineName") : QStringLiteral("walletName");
    const QString entity = machine ? QStringLiteral("v2_machines") : QStringLiteral("v2_wallets");
    unit.enqueue({action,
                  entity,
                  {{idKey, request.resourceId},
                   {nameKey, request.resourceName},
                   {QStringLiteral("amount"), request.amount},
                   {QStringLiteral("payType"), request.payType},
                   {QStringLiteral("personName"), request.personName},
                   {CashRouting::kPayloadKey, routing.toPayload()}}});
    unit.audit({action, entity, request.resourceId, request.resourceName});
    unit.commit();
}
