#pragma once

#include "local_db/local_treasury_link_store.h"
#include "models/pos_machine_model.h"
#include "models/wallet_model.h"
#include "operations/local_liquidity_backend.h"
#include "operations/local_resource_backend.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// One live v2_treasuries row as the liquidity sheets show it: a drawer or
// linked-account movement, or a treasury account (type ACCOUNT, `amount` its balance).
struct TreasuryEntry {
    QString id;
    QString title;
    QString note;
    double amount = 0;
    QString type; // upper-cased
    QString happenedAt;
    QString createdAt;

    bool isAccount() const { return type == QLatin1String("ACCOUNT"); }
};

// What the liquidity sheet shows after one load.
struct LiquidityData {
    QString shopId;
    double drawerBalance = 0;
    QList<WalletModel> wallets;
    QList<POSMachineModel> machines;
    QList<TreasuryEntry> movements; // newest first
    QList<TreasuryEntry> accounts;  // newest first

    double walletTotal() const;
    double machineTotal() const;
    double treasuryTotal() const;
};

// A source a treasury account may take over, with the label of its kind.
struct TreasuryLinkOption {
    TreasuryLinkSource source;
    QString kindLabel;
};

// Reads and writes of the liquidity sheets for the saved shop. Writes check
// the user's rights (PermissionDenied) and record no audit entry.
class LiquidityRepository {
public:
    static constexpr int kMovementLimit = 200;
    static constexpr int kLinkDrainLimit = 50;

    // The saved shop ("لم يتم تهيئة بيانات المحل على السيرفر" without one).
    static QCoro::Task<QString> requireShopId();
    QCoro::Task<LiquidityData> load();
    // Accounts by name without case.
    QList<TreasuryEntry> accounts(const QString& shopId) const;
    // The newest movements, at most kMovementLimit.
    QList<TreasuryEntry> movements(const QString& shopId) const;
    QList<WalletModel> wallets(const QString& shopId) const;
    QList<POSMachineModel> machines(const QString& shopId) const;
    // Categories, then wallets, then machines.
    QList<TreasuryLinkOption> linkOptions(const QString& shopId) const;
    QList<TreasuryLinkRecord> links(const QString& shopId) const;

    // "cash.adjust"; false when the amount is not above zero (nothing written).
    QCoro::Task<bool> moveDrawer(double amount, bool deduct);
    // "cash.adjust"; the move written, none when the drawer already held `target`.
    QCoro::Task<std::optional<DrawerMoveRequest>> setDrawer(double target);
    // "treasury.manage".
    QCoro::Task<QString> addAccount(QString name);
    QCoro::Task<void> renameAccount(QString accountId, QString name);
    QCoro::Task<void> deleteAccount(QString accountId);
    // "cash.transfer", and "treasury.manage" when the name differs from the stored one.
    QCoro::Task<double> transfer(TreasuryTransferRequest request);
    // "resources.manage".
    QCoro::Task<QString> addWallet(QString name);
    QCoro::Task<QString> addMachine(QString name);
    QCoro::Task<void> deleteWallet(QString walletId);
    QCoro::Task<void> deleteMachine(QString machineId);
    // "resources.balance.edit" for a balance, "resources.manage" for a name or limit change.
    QCoro::Task<void> editWallet(WalletEditRequest request);
    QCoro::Task<void> editMachine(MachineEditRequest request);
    // "treasury.manage"; stores the links, then waits for their upload: false
    // when it did not go through (the links stay stored and queued). A refusal
    // or a failed local write throws.
    QCoro::Task<bool> saveLinks(TreasuryLinksRequest request);

private:
    static QCoro::Task<OperationContext> context();

    LocalLiquidityBackend m_backend;
    LocalWalletBackend m_wallets;
    LocalMachineBackend m_machines;
};
