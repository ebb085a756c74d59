#pragma once

#include "models/operation_context.h"
#include "models/wallet_model.h"
#include "operations/resource_charge_posting.h"

#include <QList>
#include <QObject>

#include <functional>

class WalletBackend {
public:
    using Sink = std::function<void(const QList<WalletModel>&)>;
    virtual ~WalletBackend() = default;
    // Feeds `sink` the shop's live wallets now and after every change, while `context` lives.
    virtual void watchWallets(const QString& shopId, QObject* context, Sink sink) = 0;
    // The new wallet's id (balance 0).
    virtual QString addWallet(const OperationContext& context, const QString& name) = 0;
    // Refuses an amount of 0 or less and a wallet the shop does not hold (or deleted).
    virtual void chargeWallet(ResourceChargeRequest request) = 0;
};
