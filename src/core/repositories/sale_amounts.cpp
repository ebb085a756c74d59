#include "repositories/sale_amounts.h"

#include "errors/tavlem_error.h"

#include <cmath>

namespace {
constexpr double kEpsilon = 0.0001;
}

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
    if ((!payout && paid < -kEpsilon) || std::abs(paid) > std::abs(lineTotal) + kEpsilon)
        throw InvalidArgumentError(QStringLiteral("المبلغ المدفوع يجب أن يكون بين صفر وإجمالي الفاتورة"));
    amounts.totalAmount = lineTotal;
    amounts.paidAmount = payout ? -std::abs(paid) : paid;
    amounts.debtAmount = payout ? -std::abs(std::abs(lineTotal) - std::abs(paid)) : lineTotal - paid;
    amounts.partialPayment = std::abs(amounts.debtAmount) > kEpsilon;
    return amounts;
}
