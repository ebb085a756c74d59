#include "models/sale_amounts.h"

#include "errors/tavlem_error.h"
#include "money/money.h"

#include <cmath>

namespace {}

SaleAmounts SaleAmounts::compute(bool expense, double lineTotal, double paid) {
    if (!std::isfinite(lineTotal) || !std::isfinite(paid))
        throw InvalidArgumentError(QStringLiteral("المبلغ المدفوع غير صالح"));
    SaleAmounts amounts;
    if (expense) {
        // An expense pays out exactly its lines.
        amounts.totalAmount = std::abs(lineTotal);
        amounts.paidAmount = -std::abs(lineTotal);
        return amounts;
    }
    // Money flows one way per invoice: in for a sale, out for a cash payout
    // (negative total). What is handed over lies between nothing and the whole.
    const bool payout = lineTotal < 0;
    if ((!payout && paid < -Money::kTolerance) || std::abs(paid) > std::abs(lineTotal) + Money::kTolerance)
        throw InvalidArgumentError(QStringLiteral("المبلغ المدفوع يجب أن يكون بين صفر وإجمالي الفاتورة"));
    amounts.totalAmount = lineTotal;
    amounts.paidAmount = payout ? -std::abs(paid) : paid;
    amounts.debtAmount = payout ? -std::abs(std::abs(lineTotal) - std::abs(paid)) : lineTotal - paid;
    amounts.partialPayment = !Money::nearlyEqual(amounts.debtAmount, 0);
    return amounts;
}
