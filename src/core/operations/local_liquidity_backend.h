#pragma once

#include "operations/liquidity_posting.h"

#include <QString>
#include <QStringList>

// The cash writes of the liquidity sheets: drawer moves, treasury accounts
// with their transfers and links, wallet and machine edits. Each write reads
// the stored figures it depends on inside its own transaction, stores its rows
// and their upload rows together (or nothing), and starts an upload after.
class LocalLiquidityBackend {
public:
    // False when the amount is not above zero (nothing written).
    bool moveDrawer(const DrawerMoveRequest& request);
    // Brings the drawer to `target` from its stored balance: the move it wrote,
    // none when the drawer already held it.
    std::optional<DrawerMoveRequest> setDrawer(const OperationContext& context, double target);

    // The new account's id (balance 0).
    QString addAccount(const OperationContext& context, const QString& name);
    void renameAccount(const OperationContext& context, const QString& accountId, const QString& name);
    // Refuses an account that still holds a balance.
    void deleteAccount(const OperationContext& context, const QString& accountId);
    // The account's new balance; refuses a withdrawal above the stored balance.
    double transfer(const TreasuryTransferRequest& request);

    void editWallet(const WalletEditRequest& request);
    // Refuses a wallet whose stored balance is not 0.
    void deleteWallet(const OperationContext& context, const QString& walletId);
    void editMachine(const MachineEditRequest& request);
    // Refuses a machine whose stored balance is not 0.
    void deleteMachine(const OperationContext& context, const QString& machineId);

    // Stores the account's links; the operation ids of the queued uploads.
    // The upload is not started: the caller waits for it.
    QStringList saveLinks(const TreasuryLinksRequest& request);
};
