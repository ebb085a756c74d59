#pragma once

#include "operations/wallet_backend.h"

// Wallets on this device: a new wallet's row, its audit entry and its upload
// row commit together; a top-up goes through the shared resource charge.
class LocalWalletBackend : public WalletBackend {
public:
    void watchWallets(const QString& shopId, QObject* context, Sink sink) override;
    QString addWallet(const OperationContext& context, const QString& name) override;
    void chargeWallet(ResourceChargeRequest request) override;
};
