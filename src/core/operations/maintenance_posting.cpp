/*
 * Computes the cash movements, the invoice and the changed parts list that follow from a repair
 * job, without storing anything. The deposit enters the drawer when it is taken or changed,
 * delivery adds only what is still due, and deleting a job can pay the deposit back. A movement
 * that would carry no money is returned as nullopt, so callers must test for it.
 */
#include "operations/maintenance_posting.h"

#include "money/money.h"

#include <algorithm>
#include <cmath>

namespace MaintenancePosting {

QString jobNote(const MaintenanceModel& job) { return job.customerName + QStringLiteral(" - ") + job.deviceModel; }

namespace {
QString serialTitle(const QString& lead, const MaintenanceModel& job) {
    return lead + QString::number(job.serialNumber);
}
} // namespace

std::optional<DrawerMove> depositChange(const MaintenanceModel& job, const QString& jobId, const QString& operationId,
                                        double oldDeposit) {
    // Raising a deposit from 50 to 80 gives IN 30 and cutting it to 20 gives OUT 30; the amount is
    // always positive and the type holds the direction.
    const double change = job.deposit - oldDeposit;
    if (std::abs(change) <= Money::kTolerance) return std::nullopt;
    const bool raised = change > 0;
    // The operation id gives each deposit change its own row, while the same operation yields the
    // same id again.
    return DrawerMove{
        jobId + QStringLiteral("_maintenance_deposit_") + operationId,
        raised ? QStringLiteral("IN") : QStringLiteral("OUT"),
        serialTitle(raised ? QStringLiteral("عربون صيانة #") : QStringLiteral("تعديل عربون صيانة #"), job),
        jobNote(job), std::abs(change)};
}

std::optional<DrawerMove> depositRefund(const MaintenanceModel& job, const QString& jobId) {
    if (job.deposit <= Money::kTolerance) return std::nullopt;
    // No operation id here: a job has a single refund id.
    return DrawerMove{jobId + QStringLiteral("_maintenance_deposit_refund"), QStringLiteral("OUT"),
                      serialTitle(QStringLiteral("استرجاع عربون صيانة #"), job), jobNote(job), job.deposit};
}

std::optional<DrawerMove> deliveryCash(const MaintenanceModel& job, const QString& jobId, const QString& operationId) {
    // A price of 200 with a deposit of 50 leaves 150 due; a deposit above the price is clamped to
    // 0 and gives no movement.
    const double due = std::max(0.0, job.totalPrice - job.deposit);
    if (due <= 0) return std::nullopt;
    return DrawerMove{jobId + QStringLiteral("_maintenance_delivery_") + operationId, QStringLiteral("IN"),
                      serialTitle(QStringLiteral("تسليم صيانة #"), job), jobNote(job), due};
}

QString deliveryInvoiceId(const QString& jobId) { return jobId + QStringLiteral("_maintenance_invoice"); }

InvoiceModel deliveryInvoice(const MaintenanceModel& job, const QString& shopId, const QDateTime& time) {
    InvoiceModel invoice;
    // This is the number built from the serial, not the document id, which deliveryInvoiceId
    // derives from the job id.
    invoice.id = QStringLiteral("M-") + QString::number(job.serialNumber);
    invoice.userId = shopId;
    invoice.invoiceType = QStringLiteral("MAINTENANCE");
    invoice.customerName = job.customerName;
    invoice.customerPhone = job.customerPhone;
    invoice.note = QStringLiteral("جهاز: ") + job.deviceModel + QStringLiteral(" | العطل: ") + job.problem;
    invoice.totalAmount = job.totalPrice;
    // Marked as paid in full because the deposit was taken earlier and the rest is collected at
    // delivery, so no debt remains.
    invoice.paidAmount = job.totalPrice;
    invoice.debtAmount = 0;
    invoice.deposit = job.deposit;
    invoice.partialPayment = false;
    invoice.totalWholesaleCost = job.totalPartsWholesalePrice;
    CartItemModel line;
    line.product.name = QStringLiteral("صيانة جهاز: ") + job.deviceModel;
    line.product.categoryName = QStringLiteral("صيانة");
    line.product.priceBuy = job.totalPartsWholesalePrice;
    line.product.priceSell = job.totalPrice;
    line.product.count = 1;
    line.quantity = 1;
    invoice.items = {line};
    invoice.timestamp = time;
    return invoice;
}

MaintenanceModel withoutPart(const MaintenanceModel& job, int index, double partPrice) {
    MaintenanceModel changed = job;
    // Works on a copy, leaving the caller's job unchanged. The index must be valid, as removeAt
    // requires.
    changed.usedParts.removeAt(index);
    changed.totalPartsWholesalePrice = std::max(0.0, job.totalPartsWholesalePrice - partPrice);
    return changed;
}

} // namespace MaintenancePosting
