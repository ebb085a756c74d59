/*
 * Turns a queued operation into the one server call that books its plan. The action picks a
 * builder, the builder rebuilds the plan from the payload, and the shared helpers here wrap it
 * with the identifiers and movement context, or find where its cash was booked. Nothing is sent
 * from here: the caller gets a procedure name with its arguments.
 */
#include "sync/upload/plan_upload.h"

#include "local_db/tavlem_local_database.h"
#include "models/client_operation_time.h"

#include <QHash>

namespace PlanUpload {

std::optional<Call> call(const Operation& operation, const QVariantMap& payload) {
    using Builder = std::optional<Call> (*)(const Operation&, const QVariantMap&);
    // Keyed by the action alone, so the entity plays no part. Several actions may share a builder,
    // which still sees the exact action in the operation.
    static const QHash<QString, Builder> builders{
        {QStringLiteral("create_sale_invoice"), &saleCall},
        {QStringLiteral("create_purchase_invoice"), &purchaseCall},
        {QStringLiteral("charge_machine"), &chargeCall},
        {QStringLiteral("charge_wallet"), &chargeCall},
        {QStringLiteral("upsert_treasury"), &drawerMoveCall},
        {QStringLiteral("transfer_treasury"), &transferCall},
        {QStringLiteral("add_product_quantity_to_warehouse"), &warehouseMoveCall},
        {QStringLiteral("transfer_main_to_warehouse"), &warehouseMoveCall},
        {QStringLiteral("transfer_warehouse_to_main"), &warehouseMoveCall},
        {QStringLiteral("transfer_warehouse_to_warehouse"), &warehouseMoveCall},
        {QStringLiteral("upsert_maintenance"), &repairCall},
        {QStringLiteral("add_maintenance_part"), &repairCall},
        {QStringLiteral("deliver_maintenance"), &repairCall},
        {QStringLiteral("delete_maintenance"), &repairCall}};
    // An action outside the table gives a null pointer, and so no call.
    const Builder builder = builders.value(operation.action);
    return builder ? builder(operation, payload) : std::nullopt;
}

Call bookingCall(const QString& procedure, const Operation& operation, const QVariantMap& payload,
                 const QVariantMap& plan) {
    return {procedure,
            {{QStringLiteral("p_shop_id"), operation.shopId},
             {QStringLiteral("p_operation_id"), operation.operationId},
             {QStringLiteral("p_device_id"), operation.deviceId},
             {QStringLiteral("p_context"), movementContext(operation.action, payload)},
             {QStringLiteral("p_plan"), plan}}};
}

QVariantMap movementContext(const QString& action, const QVariantMap& payload) {
    // A payload without an event time sends a null moment, and one without an offset sends 0.
    return {{QStringLiteral("happened_at"), payload.value(QStringLiteral("client_event_time"))},
            {QStringLiteral("action"), action},
            {QStringLiteral("offset_minutes"), payload.value(QStringLiteral("client_timezone_offset_minutes")).toInt()},
            {QStringLiteral("details"), ClientOperationTime::contextDetails(payload)}};
}

CashRouting cashRouting(const QVariantMap& payload, const QString& shopId, const QList<SalePosting::CashMove>& moves) {
    // The payload's own record wins; the local database is read only without one, using the
    // document ids of the given moves.
    if (std::optional<CashRouting> routing = CashRouting::fromPayload(payload)) return *routing;
    QStringList docIds;
    for (const SalePosting::CashMove& move : moves) docIds << move.row.docId;
    return CashRouting::fromLocalRows(TavlemLocalDatabase::instance().openedDatabase(), shopId, docIds);
}

} // namespace PlanUpload
