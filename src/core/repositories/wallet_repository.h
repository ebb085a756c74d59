#pragma once

#include "models/wallet_model.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The mobile wallets of the saved shop, for the sales screen's panes.
class WalletRepository {
public:
    using Sink = std::function<void(const QList<WalletModel>&)>;
    // One read of the shop's live wallets.
    QList<WalletModel> fetchWallets(const QString& shopId) const;
    // Feeds `sink` the live wallets now and after each change while `context`
    // lives; a single empty list when no shop is saved.
    void watchWallets(QObject* context, Sink sink);
};
