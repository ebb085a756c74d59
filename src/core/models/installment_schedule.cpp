#include "models/installment_schedule.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace {

// Day `day` of the month `monthsAhead` after the first of `anchor`'s month,
// carrying a day beyond the month's length into the next month.
QDate dueDay(const QDate& anchor, qint64 monthsAhead, qint64 day) {
    const QDate first = QDate(anchor.year(), anchor.month(), 1).addMonths(static_cast<int>(monthsAhead));
    return first.addDays(day - 1);
}

// The month before payment 1's month: payment 1 of a stored plan falls in the
// month of its due date unless that date carried over from the month before.
QDate anchorOf(const InstallmentPayment& first, const std::optional<qint64>& storedDay) {
    const QDate due = first.dueDate.date();
    const QDate monthBefore = QDate(due.year(), due.month(), 1).addMonths(-1);
    const bool carried = storedDay && dueDay(monthBefore, 0, *storedDay) == due;
    return monthBefore.addMonths(carried ? -1 : 0);
}

} // namespace

QList<InstallmentPayment> InstallmentSchedule::build(const InstallmentScheduleRequest& request) {
    const double value = request.installmentValue;
    if (!std::isfinite(value) || !(value > 0.0) || request.months < 1 || request.collectionDay < 1 ||
        request.collectionDay > 31)
        return {};

    QMap<qint64, InstallmentPayment> existing; // a later duplicate number replaces an earlier one
    QList<InstallmentPayment> sorted = request.existingPayments;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const InstallmentPayment& a, const InstallmentPayment& b) { return a.number < b.number; });
    for (const InstallmentPayment& payment : sorted) existing.insert(payment.number, payment);

    const QDate anchor = existing.isEmpty() ? request.today : anchorOf(existing.first(), request.storedCollectionDay);
    QList<InstallmentPayment> payments;
    payments.reserve(static_cast<qsizetype>(request.months));
    for (qint64 n = 1; n <= request.months; ++n) {
        InstallmentPayment payment;
        payment.number = n;
        payment.amount = value;
        payment.dueDate = QDateTime(dueDay(anchor, n, request.collectionDay), QTime(0, 0));
        const auto stored = existing.constFind(n);
        const bool known = stored != existing.constEnd();
        payment.paidAmount = known ? std::clamp(stored->paidAmount, 0.0, value) : 0.0;
        payment.isPaid = value - payment.paidAmount < InstallmentPayment::kSettledBelow;
        if (payment.isPaid && known) payment.paidAt = stored->paidAt;
        if (known) payment.paymentHistory = stored->paymentHistory;
        payments << payment;
    }
    return payments;
}
