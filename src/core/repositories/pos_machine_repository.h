#pragma once

#include "models/pos_machine_model.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The balance machines of the saved shop, for the sales screen's panes.
class POSMachineRepository {
public:
    using Sink = std::function<void(const QList<POSMachineModel>&)>;
    // One read of the shop's live machines.
    QList<POSMachineModel> fetchMachines(const QString& shopId) const;
    // Feeds `sink` the live machines now and after each change while `context`
    // lives; a single empty list when no shop is saved.
    void watchMachines(QObject* context, Sink sink);
};
