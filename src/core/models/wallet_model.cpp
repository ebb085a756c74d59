/*
 * Writes a wallet's balance, its daily and monthly usage and its limits into one camel-case map.
 * The user id and the two last-update values keep their keys even when they are unset.
 */
#include "models/wallet_model.h"

#include "models/model_converters.h"

using ModelConverters::orNull;

QVariantMap WalletModel::toMap() const {
    return {
        {QStringLiteral("userId"), orNull(userId)},
        {QStringLiteral("name"), name},
        {QStringLiteral("currentBalance"), currentBalance},
        {QStringLiteral("dailyUsage"), dailyUsage},
        {QStringLiteral("monthlyUsage"), monthlyUsage},
        {QStringLiteral("maxDailyLimit"), maxDailyLimit},
        {QStringLiteral("maxMonthlyLimit"), maxMonthlyLimit},
        {QStringLiteral("lastUpdateDay"), orNull(lastUpdateDay)},
        {QStringLiteral("lastUpdateMonth"), orNull(lastUpdateMonth)},
    };
}
