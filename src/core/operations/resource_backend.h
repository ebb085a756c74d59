#pragma once

#include "models/operation_context.h"
#include "operations/resource_charge_posting.h"
#include "operations/resource_kinds.h"

#include <QList>
#include <QObject>

#include <functional>

// The balance resources of one kind (machines or wallets) a shop holds.
template <class Kind>
class ResourceBackend {
public:
    using Model = typename Kind::Model;
    using Sink = std::function<void(const QList<Model>&)>;
    virtual ~ResourceBackend() = default;
    // Feeds `sink` the shop's live resources now and after every change, while `context` lives.
    virtual void watch(const QString& shopId, QObject* context, Sink sink) = 0;
    // The new resource's id (balance 0).
    virtual QString add(const OperationContext& context, const QString& name) = 0;
    // Refuses an amount of 0 or less and a resource the shop does not hold (or deleted).
    virtual void charge(ResourceChargeRequest request) = 0;
};

using MachineBackend = ResourceBackend<MachineResource>;
using WalletBackend = ResourceBackend<WalletResource>;
