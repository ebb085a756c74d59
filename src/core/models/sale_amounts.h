#pragma once

// The amounts of a sale or expense from its line total and the cash handed
// over. The cart shows and the invoice backend stores the same figures, so
// both compute them here.
struct SaleAmounts {
    double totalAmount = 0;
    double paidAmount = 0;
    double debtAmount = 0;
    bool partialPayment = false;

    // `lineTotal` is the signed sum of the lines. Throws InvalidArgumentError
    // when a sale's payment lies outside 0..|total| (a negative payment, or
    // more cash than the invoice is worth).
    static SaleAmounts compute(bool expense, double lineTotal, double paid);
};
