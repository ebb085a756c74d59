#pragma once

#include "models/operation_context.h"
#include "operations/resource_charge_posting.h"

#include <QString>

// Adds machines and wallets and tops them up: each write stores its rows and
// its upload row in one transaction and starts an upload after.
class LocalResourceBackend {
public:
    // The new machine's or wallet's id (balance 0).
    QString addMachine(const OperationContext& context, const QString& name);
    QString addWallet(const OperationContext& context, const QString& name);
    // Refuses an amount of 0 or less, and a machine or wallet the shop does not hold (or deleted).
    void chargeResource(const ResourceChargeRequest& request);
};
