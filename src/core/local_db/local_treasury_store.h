#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class LiveQuery;

// The shop's money movements (drawer IN/OUT, treasury TREASURY_IN/TREASURY_OUT)
// and its treasury accounts (ACCOUNT rows), all in table v2_treasuries.
class LocalTreasuryStore {
public:
    static LocalTreasuryStore& instance();

    // Writes one row; a movement below Money::kTolerance is not stored. A blank id gets a new UUID.
    void insertLocal(const QString& deviceId, const QString& id, const QString& note, const QString& operationId,
                     const QString& shopId, double amount, const QString& title, const QString& type,
                     const QDateTime& happenedAt = {});
    void insertInDatabase(TavlemDatabaseExecutor& database, const QString& deviceId, const QString& id,
                          const QString& note, const QString& operationId, const QString& shopId, double amount,
                          const QString& title, const QString& type, const QDateTime& happenedAt = {});
    // A treasury account with its balance.
    void upsertAccountLocal(const QString& deviceId, const QString& id, const QString& note, const QString& operationId,
                            const QString& shopId, double balance, const QString& name);
    void markDeleted(const QString& deviceId, const QString& id, const QString& shopId,
                     const QString& operationId = {});
    // The shop's live rows of every kind, newest first.
    DbRows fetchRows(const QString& shopId);
    // One live treasury account (type ACCOUNT) by id or doc id; empty when none.
    DbRow fetchAccount(const QString& shopId, const QString& accountId);
    // Live IN minus live OUT.
    double balance(const QString& shopId);
    // The same over a given connection (a reader on another thread).
    static double balanceIn(TavlemDatabaseExecutor& database, const QString& shopId);
    LiveQuery* watchBalance(const QString& shopId, QObject* context, std::function<void(double)> sink);
    // Moves a signed amount on a treasury account and writes its movement row.
    // False when the account is missing or would fall below zero; nothing is written then.
    bool applyLinkedAccountMove(const QString& deviceId, const QString& movementId, const QString& note,
                                const QString& operationId, const QString& shopId, double signedAmount,
                                const QString& title, const QString& treasuryId);
    // Takes back a live movement of a treasury account (its row deleted, its
    // amount off the account's balance); nothing when the movement is not live.
    void reverseLinkedAccountMove(const QString& deviceId, const QString& movementId, const QString& operationId,
                                  const QString& shopId, const QString& treasuryId);
    // Removes second and later cash refund rows of one purchase return (after a server pull).
    void repairDuplicatePurchaseReturnCashRows();

private:
    LocalTreasuryStore() = default;
};
