#pragma once

#include "models/wallet_model.h"
#include "money/wallet_usage.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The shop's mobile-money wallets with balance and daily/monthly turnover (table v2_wallets).
class LocalWalletStore {
public:
    static LocalWalletStore& instance();

    void upsertLocal(const QString& deviceId, const QString& walletId, const QString& operationId,
                     const QString& shopId, const WalletModel& wallet);
    void markDeleted(const QString& deviceId, const QString& walletId, const QString& shopId,
                     const QString& operationId = {});
    // Live wallets by name.
    QList<WalletModel> fetchWallets(const QString& shopId);
    // One live wallet by id or doc id.
    std::optional<WalletModel> fetchWallet(const QString& shopId, const QString& walletId);
    QObject* watchWallets(const QString& shopId, QObject* context, std::function<void(const QList<WalletModel>&)> sink);
    // Adds a signed amount to the balance and counts `use` in the day's and the
    // month's usage (WalletUsage). Limits are never enforced here; an unknown
    // wallet is left alone.
    void chargeLocal(const QString& deviceId, const QString& walletId, const QString& operationId,
                     const QString& shopId, double amount, const WalletUsage::Use& use = {});

private:
    LocalWalletStore() = default;
};
