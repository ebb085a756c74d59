#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>

// The management sheets the liquidity sheet opens. Each resolves the saved
// shop before anything opens (its error reaches the caller), runs `changed`
// after each of its writes, and completes when it closes.
using LiquidityChanged = std::function<void()>;
// {id, previousName, name, amount} of a wallet or machine saved with its balance.
using LiquidityOpeningSet = std::function<void(const QVariantMap& data)>;

// The newest 200 cash movements (read only).
QCoro::Task<void> showFinancialMovementsSheet(QWidget* context);
// Treasury accounts: add, and per account rename, delete, transfer and links.
QCoro::Task<void> showManageTreasuriesSheet(QWidget* context, LiquidityChanged changed);
QCoro::Task<void> showManageWalletsSheet(QWidget* context, LiquidityChanged changed, LiquidityOpeningSet openingSet);
QCoro::Task<void> showManageMachinesSheet(QWidget* context, LiquidityChanged changed, LiquidityOpeningSet openingSet);
// The sources (categories, wallets, machines) whose cash goes to one account.
QCoro::Task<void> showTreasuryLinksSheet(QWidget* context, QString treasuryId, QString treasuryName,
                                         LiquidityChanged changed);
