/*
 * Checks how installment payments and plans are read from variant maps, which totals they derive,
 * and what a plan writes for an insert. planRow supplies a valid row that the tests alter, and
 * daysFromToday gives due dates that move with the calendar. Reading is strict: a mistyped value
 * throws InvalidArgumentError out of fromMap, and listFromRows turns that into a logged, skipped
 * row.
 */
#include "models/installment_model.h"
#include "errors/tavlem_error.h"
#include "support/temp_app_dir.h"

#include <gtest/gtest.h>

namespace {

// Fixed dates would drift from upcoming to overdue as time passes. The "due today" case must hold
// after 10:00 as well, so overdue is a matter of days, not hours.
QString daysFromToday(int days) { return QDate::currentDate().addDays(days).toString(Qt::ISODate) + "T10:00:00"; }

// interest_enabled is the integer 1 on purpose, since that flag accepts it, while is_completed
// must be a real bool or the row is rejected.
QVariantMap planRow(const QString& id, const QVariantList& payments) {
    return {{"id", id},
            {"device_name", "iPhone"},
            {"customer_id", "c1"},
            {"customer_name", "سمير"},
            {"financier_name", "محمود"},
            {"total_amount", 1000.0},
            {"down_payment", 200.0},
            {"interest_enabled", 1},
            {"months_count", 4},
            {"collection_day", 5},
            {"collection_type", "SHOP"},
            {"is_completed", false},
            {"created_at", "2026-01-01T10:00:00Z"},
            {"imei", "  "},
            {"notes", " n "},
            {"payments", payments}};
}

} // namespace

// The paid value is forced into 0 to amount: 650 of 500 becomes 500 and -3 becomes 0. A paid flag
// without a value means the full amount, and an amount of 0 counts as paid.
TEST(InstallmentPayment, PaidValueAndFlag) {
    const struct {
        const char* name;
        QVariantMap map;
        bool paid;
        double paidAmount;
    } cases[] = {
        {"flag without value", {{"amount", 500}, {"is_paid", true}}, true, 500},
        {"overpaid is clamped", {{"amount", 500}, {"paid_amount", 650}}, true, 500},
        {"nothing due", {{"amount", 0}}, true, 0},
        {"partly paid", {{"amount", 500}, {"paidAmount", 120.5}}, false, 120.5},
        {"negative paid", {{"amount", 500}, {"paid_amount", -3}}, false, 0},
    };
    for (const auto& c : cases) {
        const InstallmentPayment p = InstallmentPayment::fromMap(c.map);
        EXPECT_EQ(p.isPaid, c.paid) << c.name;
        EXPECT_DOUBLE_EQ(p.paidAmount, c.paidAmount) << c.name;
    }
    // A negative amount is an error, unlike a negative paid value, which is only raised to 0.
    EXPECT_THROW(InstallmentPayment::fromMap({{"amount", -5}}), InvalidArgumentError);
    EXPECT_THROW(InstallmentPayment::fromMap({{"amount", 5}, {"isPaid", "yes"}}), InvalidArgumentError);
}

// The tolerance lies between the two closest cases: 1000/3 less 333.33 leaves about 0.0033 and is
// not overdue, while 100 less 99.99 leaves 0.01 and is.
TEST(InstallmentPayment, Overdue) {
    const struct {
        const char* name;
        QVariantMap map;
        bool overdue;
    } cases[] = {
        {"no due date", {{"amount", 100}}, false},
        {"due today", {{"amount", 100}, {"due_date", daysFromToday(0)}}, false},
        {"yesterday, dust left", {{"amount", 100}, {"paid_amount", 99.99995}, {"due_date", daysFromToday(-1)}}, false},
        {"yesterday, 1 left", {{"amount", 100}, {"paid_amount", 99}, {"due_date", daysFromToday(-1)}}, true},
        {"yesterday, under half a cent left",
         {{"amount", 1000.0 / 3}, {"paid_amount", 333.33}, {"due_date", daysFromToday(-1)}},
         false},
        {"yesterday, a cent left", {{"amount", 100}, {"paid_amount", 99.99}, {"due_date", daysFromToday(-1)}}, true},
        {"yesterday, paid", {{"amount", 100}, {"is_paid", true}, {"due_date", daysFromToday(-1)}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(InstallmentPayment::fromMap(c.map).isOverdue(), c.overdue) << c.name;
}

TEST(InstallmentModel, FromMapDerivedValuesAndInsertMap) {
    // The bare 7 among the payments and the bare 3 in the history are not maps. They are dropped
    // without failing the plan, which leaves three payments and one history entry.
    const QVariantList payments{
        QVariantMap{
            {"number", 1},
            {"amount", 200.0},
            {"is_paid", true},
            {"due_date", daysFromToday(-40)},
            {"payment_history", QVariantList{QVariantMap{{"amount", 200.0}, {"paid_at", "2026-01-05T10:00:00"}}, 3}}},
        QVariantMap{{"number", 2}, {"amount", 200.0}, {"paid_amount", 50.0}, {"due_date", daysFromToday(-10)}},
        7,
        QVariantMap{{"number", 3}, {"amount", 200.0}, {"due_date", daysFromToday(20)}},
    };
    const InstallmentModel plan = InstallmentModel::fromMap(planRow("p1", payments), "fallback");
    EXPECT_EQ(plan.id, "p1");
    // A blank imei reads as absent, while notes keep their surrounding spaces.
    EXPECT_FALSE(plan.imei);
    EXPECT_EQ(plan.notes, QString(" n "));
    EXPECT_TRUE(plan.interestEnabled);
    EXPECT_EQ(plan.monthsCount, 4);
    ASSERT_EQ(plan.payments.size(), 3);
    EXPECT_EQ(plan.payments[0].paymentHistory.size(), 1);
    // Down payment 200, plus 200 for the first payment, whose flag stands in for the missing
    // value, plus 50 on the second, makes 450. That leaves 550 of 1000.
    EXPECT_DOUBLE_EQ(plan.paidTotal(), 450);
    EXPECT_DOUBLE_EQ(plan.remainingTotal(), 550);
    EXPECT_DOUBLE_EQ(plan.progress(), 0.45);
    // The next due payment is the first unpaid one, even when its date has already passed.
    EXPECT_EQ(plan.nextDuePayment()->number, 2);
    EXPECT_EQ(plan.overduePaymentsCount(), 1);
    EXPECT_TRUE(plan.hasOverduePayments());
    // Only what is still open on the second payment counts, 200 - 50. The first is 40 days past
    // its date but paid, and the third is not due yet.
    EXPECT_DOUBLE_EQ(plan.overdueAmount(), 150);
    EXPECT_FALSE(plan.isFullyPaid());

    const QVariantMap insert = plan.toInsertMap("shop", "user");
    EXPECT_EQ(insert["shop_id"], "shop");
    EXPECT_EQ(insert["user_id"], "user");
    EXPECT_FALSE(insert.contains("id"));
    EXPECT_FALSE(insert.contains("created_at"));
    // The insert map carries no id, so the plan takes it from the second argument, the fallback
    // id.
    const InstallmentModel back = InstallmentModel::fromMap(insert, "p1");
    EXPECT_EQ(back.id, "p1");
    EXPECT_EQ(back.customerName, plan.customerName);
    EXPECT_DOUBLE_EQ(back.totalAmount, plan.totalAmount);
    EXPECT_EQ(back.collectionDay, plan.collectionDay);
    ASSERT_EQ(back.payments.size(), 3);
    EXPECT_EQ(back.payments[1].dueDate, plan.payments[1].dueDate);
    EXPECT_DOUBLE_EQ(back.payments[1].paidAmount, 50);
    EXPECT_EQ(back.payments[0].paymentHistory, plan.payments[0].paymentHistory);

    InstallmentModel noBuyer = plan;
    noBuyer.customerId.clear();
    EXPECT_TRUE(noBuyer.toInsertMap("s", "u")["customer_id"].isNull());
}

// A plan without payments is not fully paid, although nothing remains on it, and a total of 0
// yields progress 0 instead of a division by zero.
TEST(InstallmentModel, EdgeTotals) {
    InstallmentModel empty;
    EXPECT_FALSE(empty.isFullyPaid());
    EXPECT_DOUBLE_EQ(empty.progress(), 0);
    empty.totalAmount = 100;
    // 150 paid on 100 would give 1.5 and -50; both results are held at their limits.
    empty.downPayment = 150;
    EXPECT_DOUBLE_EQ(empty.progress(), 1);
    EXPECT_DOUBLE_EQ(empty.remainingTotal(), 0);
    const InstallmentModel paid =
        InstallmentModel::fromMap({{"payments", QVariantList{QVariantMap{{"amount", 10}, {"is_paid", true}}}}}, "");
    EXPECT_TRUE(paid.isFullyPaid());
    EXPECT_FALSE(paid.nextDuePayment());
}

TEST(InstallmentModel, ProgressPercentDropsTheFractionAndReachesHundredOnlyWhenPaid) {
    // {total, paid}: 1 of 6 is 16 (not 17 on one screen and 16 on another),
    // 29 of 100 is 29 despite binary fractions, 995 of 1000 is not yet 100.
    const std::pair<double, double> cases[] = {{6, 1}, {100, 29}, {1000, 995}, {3, 3}, {100, 0}};
    const int expected[] = {16, 29, 99, 100, 0};
    for (size_t i = 0; i < std::size(cases); ++i) {
        InstallmentModel plan;
        plan.totalAmount = cases[i].first;
        // The down payment counts towards progress, so it can stand for the paid sum without
        // building payments.
        plan.downPayment = cases[i].second;
        // 1 of 6 is 16.67 percent and 995 of 1000 is 99.5, both cut down. In doubles 0.29 * 100
        // falls just below 29, so cutting without a correction would show 28.
        EXPECT_EQ(plan.progressPercent(), expected[i]) << cases[i].first << " / " << cases[i].second;
    }
}

TEST(InstallmentModel, StrictKeysFailTheRow) {
    // The first key present decides: the text "1000" fails the row even though a valid totalAmount
    // stands beside it.
    EXPECT_THROW(InstallmentModel::fromMap({{"total_amount", "1000"}, {"totalAmount", 1000}}, ""),
                 InvalidArgumentError);
    EXPECT_THROW(InstallmentModel::fromMap({{"is_completed", 1}}, ""), InvalidArgumentError);
    EXPECT_THROW(InstallmentModel::fromMap({{"months_count", "4"}}, ""), InvalidArgumentError);
}

TEST(InstallmentModel, ListSkipsAndLogsUnreadableRows) {
    // Has to exist before listFromRows runs, or the messages checked below are missed.
    LogCapture log;
    QVariantMap broken = planRow("bad", {});
    broken["down_payment"] = "200";
    // Row b fails through a nested payment with a negative amount, which costs the whole plan and
    // not just that payment. The readable rows keep their order.
    const QList<InstallmentModel> plans = InstallmentModel::listFromRows(
        {planRow("a", {}), broken, planRow("b", {QVariantMap{{"amount", -1}}}), planRow("c", {})});
    ASSERT_EQ(plans.size(), 2);
    EXPECT_EQ(plans[0].id, "a");
    EXPECT_EQ(plans[1].id, "c");
    EXPECT_TRUE(log.contains("bad"));
    // The colon matters, as a plain "b" would already be found in "bad".
    EXPECT_TRUE(log.contains("b:"));
}
