#pragma once

#include "models/operation_context.h"
#include "models/pos_machine_model.h"
#include "operations/resource_charge_posting.h"

#include <QList>
#include <QObject>

#include <functional>

class MachineBackend {
public:
    using Sink = std::function<void(const QList<POSMachineModel>&)>;
    virtual ~MachineBackend() = default;
    // Feeds `sink` the shop's live machines now and after every change, while `context` lives.
    virtual void watchMachines(const QString& shopId, QObject* context, Sink sink) = 0;
    // The new machine's id (balance 0).
    virtual QString addMachine(const OperationContext& context, const QString& name) = 0;
    // Refuses an amount of 0 or less and a machine the shop does not hold (or deleted).
    virtual void chargeMachine(ResourceChargeRequest request) = 0;
};
