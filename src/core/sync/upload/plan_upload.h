#pragma once

#include "operations/cash_routing.h"
#include "operations/sale_posting.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The uploads whose operation's posting plan the server books in one call: each
// rebuilds the plan from the stored payload and names the operation's procedure.
namespace PlanUpload {
// A queued operation as its upload books it.
struct Operation {
    QString action;
    QString operationId;
    QString shopId;
    QString deviceId;
};
// One call of the server procedure that books an operation's plan.
struct Call {
    QString procedure;
    QVariantMap args;
};
// The call that books a queued operation, from its payload as the drain
// prepares it; none when the payload books nothing (or for an action that
// books no plan).
std::optional<Call> call(const Operation& operation, const QVariantMap& payload);
// The calls of each operation (each defined beside its uploader).
std::optional<Call> saleCall(const Operation& operation, const QVariantMap& payload);
std::optional<Call> purchaseCall(const Operation& operation, const QVariantMap& payload);
std::optional<Call> chargeCall(const Operation& operation, const QVariantMap& payload);
std::optional<Call> drawerMoveCall(const Operation& operation, const QVariantMap& payload);
std::optional<Call> transferCall(const Operation& operation, const QVariantMap& payload);
std::optional<Call> warehouseMoveCall(const Operation& operation, const QVariantMap& payload);
std::optional<Call> repairCall(const Operation& operation, const QVariantMap& payload);
// A call's arguments: the shop, operation and device, the movement context
// (registered in the same call) and the plan.
Call bookingCall(const QString& procedure, const Operation& operation, const QVariantMap& payload,
                 const QVariantMap& plan);
// What the server keeps of an operation's moment and names (offset in minutes).
QVariantMap movementContext(const QString& action, const QVariantMap& payload);
// Where the device booked an operation's cash moves: the payload's record, or
// for a payload queued before it carried one, the device's own rows.
CashRouting cashRouting(const QVariantMap& payload, const QString& shopId, const QList<SalePosting::CashMove>& moves);
} // namespace PlanUpload
