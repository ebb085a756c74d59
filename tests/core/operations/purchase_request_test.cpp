// A purchase's total comes from its lines, as the invoice stores it, and the
// payment of a review is held against that total.
#include "errors/tavlem_error.h"
#include "operations/purchase_posting.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Without lineTotal the line is worth quantity times priceBuy; with it, that figure replaces the
// product, so 4 at 50 with a total of 180 counts as 180 and not 200.
PurchaseLine bought(double quantity, double priceBuy, std::optional<double> lineTotal = std::nullopt) {
    PurchaseLine line;
    line.product.name = QStringLiteral("صنف");
    line.product.categoryName = QStringLiteral("إكسسوارات");
    line.product.priceBuy = priceBuy;
    line.quantity = quantity;
    line.lineTotal = lineTotal;
    return line;
}

// Paid and owed amounts keep their defaults; the payment test sets them afterwards.
PurchaseRequest purchaseOf(QList<PurchaseLine> lines) {
    PurchaseRequest request;
    request.lines = std::move(lines);
    return request;
}

} // namespace

TEST(PurchaseRequest, TheTotalIsTheSumOfTheLinesAndTheInvoiceStoresIt) {
    struct Case {
        const char* name;
        QList<PurchaseLine> lines;
        double total;
        double stored; // the invoice keeps no total below 0
    };
    const Case cases[] = {
        {"no line", {}, 0, 0},
        {"one line", {bought(3, 40)}, 120, 120},
        {"tenths", {bought(3, 0.1)}, 0.3, 0.3},
        {"a fraction of a unit", {bought(2.5, 3.5), bought(0.75, 10)}, 16.25, 16.25},
        {"cents of several lines", {bought(3, 0.1), bought(2, 12.25), bought(1, 0.2)}, 25, 25},
        {"a line's own total over its price", {bought(4, 50, 180), bought(1, 9.99)}, 189.99, 189.99},
        {"a line bought at nothing", {bought(2, 40), bought(1, 0)}, 80, 80},
        {"lines worth less than nothing", {bought(1, -30), bought(1, 10)}, -20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PurchaseRequest request = purchaseOf(c.lines);
        // total() may go below zero: -30 and 10 give -20, and only the invoice raises that to 0.
        // The margin absorbs binary error, as 3 × 0.1 is not exactly 0.3.
        EXPECT_NEAR(request.total(), c.total, 1e-9);
        EXPECT_NEAR(request.invoice().totalAmount, c.stored, 1e-9);
    }
}

// Paid plus owed may miss the total by half a cent but not by two. The sum alone is not enough: 40
// and -6.45 make exactly 33.55 yet are refused for the negative part. NaN needs care because
// comparisons such as "difference greater than the bound" are false for it and would let it
// through.
TEST(PurchaseRequest, APaymentMustAddUpToTheTotalOfTheLines) {
    // 3 × 0.1 + 2 × 12.25 + 2.5 × 3.5: 33.55 (not exactly, in binary).
    const QList<PurchaseLine> lines{bought(3, 0.1), bought(2, 12.25), bought(2.5, 3.5)};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double paid;
        double debt;
        bool accepted;
    };
    const Case cases[] = {
        {"paid in full", 33.55, 0, true},
        {"in part", 30, 3.55, true},
        {"all owed", 0, 33.55, true},
        {"half a cent short", 33.545, 0, true},
        {"two cents short", 33.53, 0, false},
        {"more than the total", 40, 0, false},
        {"a negative remainder making it up", 40, -6.45, false},
        {"not a number", nan, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new request for each row, so that no amounts carry over from the row before.
        PurchaseRequest request = purchaseOf(lines);
        request.paidAmount = c.paid;
        request.debtAmount = c.debt;
        if (c.accepted) {
            EXPECT_NO_THROW(request.checkPaymentAddsUp());
            continue;
        }
        // A try block instead of EXPECT_THROW, because the message is checked too. ADD_FAILURE is
        // reached only if nothing was thrown.
        try {
            request.checkPaymentAddsUp();
            ADD_FAILURE() << "accepted";
        } catch (const InvalidArgumentError& refused) {
            // Each refusal gives the same message, naming the total of the lines to two decimals
            // and not the amounts entered.
            EXPECT_EQ(refused.message(), QStringLiteral("المدفوع + المتبقي يجب أن يساوي الإجمالي (33.55)"));
        }
    }
}
