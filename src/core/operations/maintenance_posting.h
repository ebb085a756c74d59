#pragma once

#include "models/invoice_model.h"
#include "models/maintenance_model.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Every row a repair-job operation books besides the job itself, with its id
// derived from the job and the operation: pure, so the local apply and the
// server procedures' checks read the same rules.
namespace MaintenancePosting {

// One drawer movement (a row of v2_treasuries).
struct DrawerMove {
    QString id;   // row id and shared document id
    QString type; // "IN" or "OUT"
    QString title;
    QString note;
    double amount = 0.0;
};

// "<customer name> - <device model>": the note of every drawer movement of a job.
QString jobNote(const MaintenanceModel& job);
// The deposit moved from `oldDeposit` to the job's: IN for a raise, OUT for a
// cut, none within the money tolerance.
std::optional<DrawerMove> depositChange(const MaintenanceModel& job, const QString& jobId, const QString& operationId,
                                        double oldDeposit);
// The whole deposit paid back when a job is deleted; none without a deposit.
std::optional<DrawerMove> depositRefund(const MaintenanceModel& job, const QString& jobId);
// The rest of the price taken at delivery; none when the deposit covers it.
std::optional<DrawerMove> deliveryCash(const MaintenanceModel& job, const QString& jobId, const QString& operationId);

// Row id and document id of the job's delivery invoice.
QString deliveryInvoiceId(const QString& jobId);
// The "MAINTENANCE" invoice "M-<serial>" of a delivered job, with its one line.
InvoiceModel deliveryInvoice(const MaintenanceModel& job, const QString& shopId, const QDateTime& time);

// The parts list and parts total after removing the part at `index` whose
// buy price was `partPrice` (the total never falls below 0).
MaintenanceModel withoutPart(const MaintenanceModel& job, int index, double partPrice);

} // namespace MaintenancePosting
