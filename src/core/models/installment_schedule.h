#pragma once

#include "models/installment_model.h"

#include <QDate>
#include <QList>

#include <optional>

// The monthly payments of a plan: every payment has the monthly amount and falls
// due on the collection day, a day beyond the month's length carrying into the
// next month. Rebuilding a plan keeps what was paid on each payment number.
struct InstallmentScheduleRequest {
    qint64 collectionDay = 0;
    qint64 months = 0;
    double installmentValue = 0.0;
    // The stored payments of an edited plan (none for a new one).
    QList<InstallmentPayment> existingPayments;
    // The collection day the stored payments were built with: it tells a due date
    // that carried into the next month (31 April stored as 1 May) from one that
    // did not, so an edit keeping the day keeps every stored due date.
    std::optional<qint64> storedCollectionDay;
    // A new plan's payment 1 falls in the month after this day's month.
    QDate today;
};

namespace InstallmentSchedule {

// Empty when the amount is not above 0, there are no months or the day is outside 1 to 31.
QList<InstallmentPayment> build(const InstallmentScheduleRequest& request);

} // namespace InstallmentSchedule
