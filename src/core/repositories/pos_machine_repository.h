#pragma once

#include "models/pos_machine_model.h"
#include "operations/local_machine_backend.h"

#include <memory>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The balance machines of the saved shop: listed for the sales screen, added and topped up.
class POSMachineRepository {
public:
    virtual ~POSMachineRepository() = default;
    explicit POSMachineRepository(std::shared_ptr<LocalMachineBackend> backend) : m_backend(std::move(backend)) {}
    using Sink = MachineBackend::Sink;
    // One read of the shop's live machines.
    virtual QList<POSMachineModel> fetchMachines(const QString& shopId) const;
    // Feeds `sink` the live machines now and after each change while `context`
    // lives; a single empty list when no shop is saved.
    virtual void watchMachines(QObject* context, Sink sink);
    // Needs "resources.manage"; the new machine's id (balance 0).
    virtual QCoro::Task<QString> addMachine(QString name);
    // Needs "resources.charge"; the request's kind and context are filled here.
    // Refuses an amount of 0 or less and an unknown or deleted machine.
    virtual QCoro::Task<void> chargeMachine(ResourceChargeRequest request);

private:
    std::shared_ptr<LocalMachineBackend> m_backend;
};
