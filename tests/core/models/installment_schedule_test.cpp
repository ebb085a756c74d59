/*
 * Pins the payments InstallmentSchedule::build lays out for new plans and for edits of stored
 * ones. A request lists, in order, the collection day, the number of months, the monthly amount,
 * the stored payments, the collection day they were stored with, and the day of saving. Without
 * stored payments the first due month follows the day of saving; with them it comes from the first
 * stored payment, and what was paid is carried over by number.
 */
#include "models/installment_schedule.h"

#include <gtest/gtest.h>

namespace {

QStringList dueDates(const QList<InstallmentPayment>& payments) {
    QStringList out;
    for (const InstallmentPayment& p : payments) out << p.dueDate.date().toString(Qt::ISODate);
    return out;
}

// The history gets one entry only when something was paid, so a test can tell from its size
// whether the record survived an edit.
InstallmentPayment storedPayment(qint64 number, double amount, const QDate& due, double paid = 0.0,
                                 std::optional<QDateTime> paidAt = std::nullopt) {
    InstallmentPayment p;
    p.number = number;
    p.amount = amount;
    p.dueDate = QDateTime(due, QTime(0, 0));
    p.paidAmount = paid;
    // No tolerance here: 333.33 of 1000/3 is stored as unpaid, so the thirds check at the end
    // shows that build works out the flag itself.
    p.isPaid = paid >= amount;
    p.paidAt = paidAt;
    if (paid > 0)
        p.paymentHistory = {{{QStringLiteral("amount"), paid}, {QStringLiteral("paid_at"), QStringLiteral("x")}}};
    return p;
}

} // namespace

// The first due month is the one after saving, even if the day is still ahead: day 31 saved on 9
// March starts in April. A day the month lacks runs into the next one, so 31 April becomes 1 May
// and 31 June becomes 1 July. Each date is counted from its own month, which is why 31 May still
// follows 1 May.
TEST(InstallmentSchedule, NewPlansFallDueFromTheMonthAfterSavingCarryingLongDaysOver) {
    const struct {
        const char* name;
        InstallmentScheduleRequest request;
        QStringList due;
    } cases[] = {
        {"day 5 from 20 January",
         {5, 3, 100, {}, std::nullopt, QDate(2025, 1, 20)},
         {"2025-02-05", "2025-03-05", "2025-04-05"}},
        {"day 31 from March",
         {31, 3, 100, {}, std::nullopt, QDate(2025, 3, 9)},
         {"2025-05-01", "2025-05-31", "2025-07-01"}},
        {"day 10 from 18 March",
         {10, 4, 262.5, {}, std::nullopt, QDate(2025, 3, 18)},
         {"2025-04-10", "2025-05-10", "2025-06-10", "2025-07-10"}},
        {"across the year", {15, 2, 50, {}, std::nullopt, QDate(2025, 11, 30)}, {"2025-12-15", "2026-01-15"}},
        {"amount 0", {5, 3, 0, {}, std::nullopt, QDate(2025, 1, 1)}, {}},
        {"no months", {5, 0, 100, {}, std::nullopt, QDate(2025, 1, 1)}, {}},
        {"day 32", {32, 3, 100, {}, std::nullopt, QDate(2025, 1, 1)}, {}},
        {"day 0", {0, 3, 100, {}, std::nullopt, QDate(2025, 1, 1)}, {}},
    };
    // A day outside 1 to 31, no months or an amount of 0 gives an empty schedule, not an error.
    for (const auto& c : cases) EXPECT_EQ(dueDates(InstallmentSchedule::build(c.request)), c.due) << c.name;
}

TEST(InstallmentSchedule, EveryPaymentKeepsTheUnroundedMonthlyAmount) {
    const QList<InstallmentPayment> payments =
        InstallmentSchedule::build({1, 3, 1000.0 / 3, {}, std::nullopt, QDate(2025, 1, 1)});
    ASSERT_EQ(payments.size(), 3);
    for (const InstallmentPayment& p : payments) {
        // Exact comparison is intended. Rounding to 333.33 would make three payments add up to
        // 999.99 instead of 1000.
        EXPECT_EQ(p.amount, 1000.0 / 3);
        EXPECT_FALSE(p.isPaid);
        EXPECT_EQ(p.paidAmount, 0.0);
    }
}

TEST(InstallmentSchedule, AnEditCountsFromTheStoredFirstPaymentAndKeepsStoredDatesWhenTheDayStays) {
    // First payment on 31 March: March stays the first due month.
    const QList<InstallmentPayment> march{storedPayment(1, 100, QDate(2025, 3, 31)),
                                          storedPayment(2, 100, QDate(2025, 5, 1))};
    // Two months are stored and three wanted: the stored dates stay and only the third is
    // computed. The September saving date plays no part.
    EXPECT_EQ(dueDates(InstallmentSchedule::build({31, 3, 100, march, 31, QDate(2025, 9, 1)})),
              (QStringList{"2025-03-31", "2025-05-01", "2025-05-31"}));

    // Dates that carried over (31 April stored as 1 May) stay where they are, and a fourth month follows them.
    const QList<InstallmentPayment> carried{storedPayment(1, 100, QDate(2025, 5, 1)),
                                            storedPayment(2, 100, QDate(2025, 5, 31)),
                                            storedPayment(3, 100, QDate(2025, 7, 1))};
    // The stored day 31 is what identifies 1 May as the April payment. The fourth month is
    // therefore July, and a change to day 15 starts on 15 April, not 15 May.
    EXPECT_EQ(dueDates(InstallmentSchedule::build({31, 4, 100, carried, 31, QDate(2025, 9, 1)})),
              (QStringList{"2025-05-01", "2025-05-31", "2025-07-01", "2025-07-31"}));
    // A new day counts from the plan's own first month (April).
    EXPECT_EQ(dueDates(InstallmentSchedule::build({15, 2, 100, carried, 31, QDate(2025, 9, 1)})),
              (QStringList{"2025-04-15", "2025-05-15"}));
}

TEST(InstallmentSchedule, AnEditKeepsWhatWasPaidPerNumberWithinTheNewAmount) {
    const QDateTime paidAt(QDate(2025, 2, 3), QTime(10, 0));
    // Numbers 1 and 5 are paid in full, 2 in part, the others not at all.
    const QList<InstallmentPayment> stored{storedPayment(1, 100, QDate(2025, 2, 5), 100, paidAt),
                                           storedPayment(2, 100, QDate(2025, 3, 5), 40),
                                           storedPayment(3, 100, QDate(2025, 4, 5)),
                                           storedPayment(4, 100, QDate(2025, 5, 5)),
                                           storedPayment(5, 100, QDate(2025, 6, 5), 100, paidAt),
                                           storedPayment(6, 100, QDate(2025, 7, 5))};

    const QList<InstallmentPayment> raised = InstallmentSchedule::build({5, 6, 120, stored, 5, QDate(2025, 9, 1)});
    ASSERT_EQ(raised.size(), 6);
    // Raising the amount from 100 to 120 reopens a settled payment: the 100 and its history stay,
    // but the paid flag and paidAt go.
    EXPECT_EQ(raised[0].paidAmount, 100);
    EXPECT_FALSE(raised[0].isPaid);
    EXPECT_FALSE(raised[0].paidAt.has_value());
    EXPECT_EQ(raised[0].paymentHistory.size(), 1);

    const QList<InstallmentPayment> lowered = InstallmentSchedule::build({5, 4, 80, stored, 5, QDate(2025, 9, 1)});
    ASSERT_EQ(lowered.size(), 4); // 5 and 6 go, with what was paid on them
    // The 100 paid is cut to the new amount of 80, which keeps the payment settled with its
    // original paidAt.
    EXPECT_EQ(lowered[0].paidAmount, 80);
    EXPECT_TRUE(lowered[0].isPaid);
    EXPECT_EQ(lowered[0].paidAt, paidAt);
    EXPECT_EQ(lowered[1].paidAmount, 40);
    EXPECT_FALSE(lowered[1].isPaid);
    EXPECT_EQ(dueDates(lowered), (QStringList{"2025-02-05", "2025-03-05", "2025-04-05", "2025-05-05"}));

    // Less than half a cent left counts as paid.
    const QList<InstallmentPayment> thirds = InstallmentSchedule::build(
        {5, 1, 1000.0 / 3, {storedPayment(1, 1000.0 / 3, QDate(2025, 2, 5), 333.33, paidAt)}, 5, QDate(2025, 9, 1)});
    // About 0.0033 is left of 1000/3. paidAt is kept as well, although the stored payment was not
    // flagged as paid.
    EXPECT_TRUE(thirds[0].isPaid);
    EXPECT_EQ(thirds[0].paidAt, paidAt);
}
