#pragma once

#include "operations/machine_backend.h"

// Balance machines on this device: a new machine's row, its audit entry and its
// upload row commit together; a top-up goes through the shared resource charge.
class LocalMachineBackend : public MachineBackend {
public:
    void watchMachines(const QString& shopId, QObject* context, Sink sink) override;
    QString addMachine(const OperationContext& context, const QString& name) override;
    void chargeMachine(ResourceChargeRequest request) override;
};
