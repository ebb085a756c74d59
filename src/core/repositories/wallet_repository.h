#pragma once

#include "models/wallet_model.h"
#include "operations/local_wallet_backend.h"

#include <memory>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The mobile wallets of the saved shop: listed for the sales screen, added and topped up.
class WalletRepository {
public:
    virtual ~WalletRepository() = default;
    explicit WalletRepository(std::shared_ptr<LocalWalletBackend> backend) : m_backend(std::move(backend)) {}
    using Sink = WalletBackend::Sink;
    // One read of the shop's live wallets.
    virtual QList<WalletModel> fetchWallets(const QString& shopId) const;
    // Feeds `sink` the live wallets now and after each change while `context`
    // lives; a single empty list when no shop is saved.
    virtual void watchWallets(QObject* context, Sink sink);
    // Needs "resources.manage"; the new wallet's id (balance 0).
    virtual QCoro::Task<QString> addWallet(QString name);
    // Needs "resources.charge"; the request's kind and context are filled here.
    // Refuses an amount of 0 or less and an unknown or deleted wallet.
    virtual QCoro::Task<void> chargeWallet(ResourceChargeRequest request);

private:
    std::shared_ptr<LocalWalletBackend> m_backend;
};
