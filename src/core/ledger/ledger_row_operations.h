#pragma once

#include "ledger/ledger_leg_attachment.h"

#include <QDateTime>
#include <QList>
#include <QVariantMap>

class LedgerOperationIndex;

// Operations of rows that move no balance: transactions that are no debt,
// repair jobs, stock movements and audited changes.
namespace LedgerRowOperations {

void addAccountlessTransactions(const QList<QVariantMap>& transactions, LedgerOperationIndex& operations);
// A job without times is placed at `now`.
void addMaintenanceJobs(const QList<QVariantMap>& jobs, const QDateTime& now, LedgerOperationIndex& operations);
void addStockMovements(const QList<QVariantMap>& movements, LedgerOperationIndex& operations);
// An audited change joins a correction of its operation made near it in time, else an operation of its own.
void addAudits(const QList<QVariantMap>& auditRows, const LedgerLegAttachment::Corrections& corrections,
               LedgerOperationIndex& operations);

} // namespace LedgerRowOperations
