#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// A mobile-money wallet with its balance and usage limits.
struct WalletModel {
    static constexpr double kDefaultMaxDailyLimit = 60000.0;
    static constexpr double kDefaultMaxMonthlyLimit = 200000.0;

    QString documentId;
    std::optional<QString> userId;
    QString name;
    double currentBalance = 0.0;
    double dailyUsage = 0.0;
    double monthlyUsage = 0.0;
    double maxDailyLimit = kDefaultMaxDailyLimit;
    double maxMonthlyLimit = kDefaultMaxMonthlyLimit;
    std::optional<QString> lastUpdateDay;
    std::optional<QString> lastUpdateMonth;

    // The id is not part of it; the add_wallet payload carries it beside the map.
    QVariantMap toMap() const;
};
