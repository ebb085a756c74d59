#pragma once

#include "models/pos_machine_model.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The shop's card and top-up machines with their balances (table v2_machines).
class LocalMachineStore {
public:
    static LocalMachineStore& instance();

    void upsertLocal(const QString& deviceId, const QString& machineId, const POSMachineModel& machine,
                     const QString& operationId, const QString& shopId);
    void markDeleted(const QString& deviceId, const QString& machineId, const QString& shopId,
                     const QString& operationId = {});
    // Live machines by name.
    QList<POSMachineModel> fetchMachines(const QString& shopId);
    // One live machine by id or doc id.
    std::optional<POSMachineModel> fetchMachine(const QString& shopId, const QString& machineId);
    QObject* watchMachines(const QString& shopId, QObject* context,
                           std::function<void(const QList<POSMachineModel>&)> sink);
    // Adds a signed amount to the balance; an unknown machine is left alone.
    void chargeLocal(const QString& deviceId, const QString& machineId, const QString& operationId,
                     const QString& shopId, double amount);

private:
    LocalMachineStore() = default;
};
