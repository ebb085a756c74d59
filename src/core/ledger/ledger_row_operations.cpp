/*
 * Attaches transactions, repair jobs, stock movements and audit rows to ledger operations. Each
 * function gets or creates the operation under the row's key and appends the row to it. Rows with
 * the same operation id share one key, so they meet in one operation whichever function sees them
 * first, and the row that creates it sets its time and first title. Jobs and audits check whether
 * the operation already has invoices before changing its kind or title, so invoices must be
 * attached earlier. The corrections passed to addAudits must be complete by then too.
 */
#include "ledger/ledger_row_operations.h"

#include "ledger/ledger_build_names.h"
#include "ledger/ledger_operation_index.h"
#include "ledger/pool_blocks.h"
#include "models/movement_event_time.h"
#include "statistics/statistics_period.h"

#include <QSet>

#include <cstdlib>
#include <vector>

using LedgerBuild::kMaintenance;
using MovementEventTime::ledgerDate;
using MovementEventTime::ledgerText;

namespace {

// A row of operation 7 gets "op:7" whatever its table; without an operation id, job 12 gets
// "job:12". The prefix keeps equal ids of different tables apart.
QString keyFor(const QVariantMap& row, const QString& prefix) {
    const QString operationId = ledgerText(row, QStringLiteral("operation_id"));
    return operationId.isEmpty() ? prefix + ledgerText(row, QStringLiteral("id")) : QStringLiteral("op:") + operationId;
}

} // namespace

void LedgerRowOperations::addAccountlessTransactions(const QList<QVariantMap>& transactions,
                                                     LedgerOperationIndex& operations) {
    // Nearly every transaction moves a balance: which do not is read on the pool.
    std::vector<char> accountless(size_t(transactions.size()));
    // The flags are chars because a vector of bool packs its flags into shared bytes, and threads
    // writing neighbouring ones would race.
    forEachIndexOnPool(accountless.size(), [&](size_t i) {
        const QVariantMap& row = transactions.at(qsizetype(i));
        accountless[i] = !LedgerBuild::isDebt(row) && !statisticsDeleted(row);
    });
    // Operations are made on this thread and in row order, so when several rows share a new
    // operation, the first one gives its time and title.
    for (qsizetype i = 0; i < transactions.size(); ++i) {
        if (!accountless[size_t(i)]) continue;
        const QVariantMap& row = transactions.at(i);
        LedgerOperation* op = operations.getOrCreate(
            keyFor(row, QStringLiteral("v2_transactions:")), ledgerText(row, QStringLiteral("operation_id")),
            ledgerDate(row), ledgerText(row, QStringLiteral("transaction_type")), QStringLiteral("معاملات"));
        // A transaction that is already in the operation is skipped by its id, so it is not listed
        // twice.
        LedgerBuild::addTransaction(op, LedgerSnapshot(row));
        if (op->person.isEmpty()) op->person = ledgerText(row, QStringLiteral("person_name"));
    }
}

void LedgerRowOperations::addMaintenanceJobs(const QList<QVariantMap>& jobs, const QDateTime& now,
                                             LedgerOperationIndex& operations) {
    for (const QVariantMap& job : jobs) {
        QDateTime time = statisticsDate(job.value(QStringLiteral("updated_at")));
        if (!time.isValid()) time = statisticsDate(job.value(QStringLiteral("created_at")));
        if (!time.isValid()) time = now;
        // The title needs something to name the job by, so the row's id stands in for a missing
        // serial number.
        QString serial = ledgerText(job, QStringLiteral("serial_number"));
        if (serial.isEmpty()) serial = ledgerText(job, QStringLiteral("id"));
        LedgerOperation* op = operations.getOrCreate(keyFor(job, QStringLiteral("job:")),
                                                     ledgerText(job, QStringLiteral("operation_id")), time,
                                                     QStringLiteral("صيانة #") + serial + QStringLiteral(" • ") +
                                                         ledgerText(job, QStringLiteral("device_model")),
                                                     kMaintenance);
        op->maintenanceJobs.append(job);
        // The job may have joined an operation opened under another kind. It makes that one
        // maintenance, unless invoices are there to define it.
        if (op->invoices.isEmpty()) op->kind = kMaintenance;
        if (op->person.isEmpty()) op->person = ledgerText(job, QStringLiteral("customer_name"));
    }
}

void LedgerRowOperations::addStockMovements(const QList<QVariantMap>& movements, LedgerOperationIndex& operations) {
    for (const QVariantMap& row : movements) {
        // An operation that already exists keeps its title and kind; the ones given here serve
        // only a new one.
        LedgerOperation* op = operations.getOrCreate(
            keyFor(row, QStringLiteral("stockmove:")), ledgerText(row, QStringLiteral("operation_id")), ledgerDate(row),
            QStringLiteral("حركة مخزون • ") + ledgerText(row, QStringLiteral("product_name_snapshot")),
            LedgerBuild::kStock);
        op->stockMovements.append(row);
    }
}

void LedgerRowOperations::addAudits(const QList<QVariantMap>& auditRows,
                                    const LedgerLegAttachment::Corrections& corrections,
                                    LedgerOperationIndex& operations) {
    // Audits of other entities are dropped before any operation is looked up or made for them.
    static const QSet<QString> entities{
        QStringLiteral("v2_invoices"),         QStringLiteral("v2_transactions"),    QStringLiteral("v2_products"),
        QStringLiteral("v2_wallets"),          QStringLiteral("v2_machines"),        QStringLiteral("v2_treasuries"),
        QStringLiteral("v2_maintenance_jobs"), QStringLiteral("v2_stock_movements"), QStringLiteral("invoices"),
        QStringLiteral("maintenance")};
    for (const QVariantMap& row : auditRows) {
        if (!entities.contains(ledgerText(row, QStringLiteral("entity")))) continue;
        const QString operationId = ledgerText(row, QStringLiteral("operation_id"));
        const QString action = ledgerText(row, QStringLiteral("action"));
        const QString summary = ledgerText(row, QStringLiteral("summary"));
        const QDateTime time = ledgerDate(row);
        const bool maintenance = action.contains(QLatin1String("maintenance"));
        LedgerOperation* op = nullptr;
        // A change other than a creation joins the first listed correction within 120000 ms, two
        // minutes, on either side, not the nearest. For a correction at 12:00:00, an audit at
        // 12:01:30 is 90000 ms away and joins; one at 12:03:00 is 180000 ms away and falls back to
        // its key.
        if (!action.startsWith(QLatin1String("create_")))
            for (LedgerOperation* candidate : corrections.value(operationId))
                if (std::llabs(candidate->time.msecsTo(time)) <= 120000) {
                    op = candidate;
                    break;
                }
        const QString key = operationId.isEmpty() ? QStringLiteral("audit:") + ledgerText(row, QStringLiteral("id"))
                                                  : QStringLiteral("op:") + operationId;
        if (!op)
            op = operations.getOrCreate(key, operationId, time,
                                        summary.isEmpty() ? QStringLiteral("تعديل مسجل") : summary,
                                        maintenance ? kMaintenance : LedgerBuild::kSettlements);
        op->auditRows.append(row);
        // An operation with invoices keeps its title and kind unless it is a settlement; the audit
        // row is kept in either case. Where changes are allowed, each later audit with a label
        // replaces the title, so the last one wins.
        if (op->invoices.isEmpty() || op->kind == LedgerBuild::kSettlements) {
            const QString label = ledgerText(row, QStringLiteral("action_label"));
            if (!label.isEmpty()) op->title = summary.isEmpty() ? label : label + QStringLiteral(" • ") + summary;
            if (maintenance) op->kind = kMaintenance;
        }
    }
}
