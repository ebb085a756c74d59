#pragma once

#include "operations/resource_backend.h"

// Balance resources on this device: a new one's row, its audit entry and its
// upload row commit together; a top-up goes through the shared resource charge.
template <class Kind>
class LocalResourceBackend : public ResourceBackend<Kind> {
public:
    using typename ResourceBackend<Kind>::Sink;
    void watch(const QString& shopId, QObject* context, Sink sink) override;
    QString add(const OperationContext& context, const QString& name) override;
    void charge(ResourceChargeRequest request) override;
};

extern template class LocalResourceBackend<MachineResource>;
extern template class LocalResourceBackend<WalletResource>;

using LocalMachineBackend = LocalResourceBackend<MachineResource>;
using LocalWalletBackend = LocalResourceBackend<WalletResource>;
