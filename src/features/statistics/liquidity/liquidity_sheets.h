#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class LiquidityDataVersion;

// The management sheets the liquidity sheet opens. Each resolves the saved
// shop before anything opens (its error reaches the caller), bumps `version`
// (the liquidity sheet's; may be gone by then) and runs `changed`
// after each of its writes, and completes when it closes.
using LiquidityChanged = std::function<void()>;
// {id, previousName, name, amount} of a wallet or machine saved with its balance.
using LiquidityOpeningSet = std::function<void(const QVariantMap& data)>;

// The newest 200 cash movements (read only).
QCoro::Task<void> showFinancialMovementsSheet(QWidget* context);
// Treasury accounts: add, and per account rename, delete, transfer and links.
QCoro::Task<void> showManageTreasuriesSheet(QWidget* context, LiquidityDataVersion* version, LiquidityChanged changed);
QCoro::Task<void> showManageWalletsSheet(QWidget* context, LiquidityDataVersion* version, LiquidityChanged changed,
                                         LiquidityOpeningSet openingSet);
QCoro::Task<void> showManageMachinesSheet(QWidget* context, LiquidityDataVersion* version, LiquidityChanged changed,
                                          LiquidityOpeningSet openingSet);
// The sources (categories, wallets, machines) whose cash goes to one account.
QCoro::Task<void> showTreasuryLinksSheet(QWidget* context, QString treasuryId, QString treasuryName,
                                         LiquidityDataVersion* version, LiquidityChanged changed);
