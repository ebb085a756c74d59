#pragma once

#include "sync/mirror/table_puller.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

class TavlemDatabaseExecutor;
struct PullContext;

// Pulls the shop's money rows (v2_treasuries): drawer and treasury movements
// and the treasury accounts. A row with unsent local work waits for its upload.
class TreasuryLocalSyncService {
public:
    // `context` outlives the puller.
    explicit TreasuryLocalSyncService(PullContext& context);

    QCoro::Task<void> syncFromSupabase(QString shopId);
    QCoro::Task<void> syncRecordFromSupabase(QString shopId, QString treasuryId);
    // After the upload of an operation that moves cash: the server's cash rows
    // of the operation replace the local ones, in one transaction.
    QCoro::Task<void> syncCompletedOperation(QString operationId, QString shopId);
    // The uploaded actions whose cash rows the server settles itself (returns).
    static bool settlesCash(const QString& action);

private:
    PullContext& m_context;
    TablePuller m_puller;
};

// Soft-deletes the operation's local cash rows (not accounts) that the server
// does not return, found by id or document id among `serverKeys`.
void reconcileCompletedCashOperation(TavlemDatabaseExecutor& database, const QString& operationId,
                                     const QSet<QString>& serverKeys, const QString& shopId);
