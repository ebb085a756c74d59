/*
 * Runs instalment plans against a backend started for the test and checks what ends up stored.
 * Plans are written through the repository, and the rows are then read back with plain SQL, so the
 * comparison is with the table and not with the repository's own answer. The form's text figures
 * first pass through the sheet's calculation, which ties the stored sums to what a user would see
 * there. The repository runs on a fixed clock, so due dates and paid dates can be written out. The
 * last test leaves the repository aside and sends raw HTTP requests, because the server has to
 * check a member's rights by itself.
 */
#include "repositories/installment_repository.h"
#include "backend_test_client.h"
#include "client_stand_in.h"
#include "features/transactions/installment_sheet.h"
#include "services/permission_denied.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"

#include "support/await_task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

using namespace Qt::Literals::StringLiterals;

// The repository's clock in these tests. Schedules count from it: a plan made on 18 March with
// collection day 10 has its first due date on 10 April. Changing it shifts the dates expected
// below.
const QDateTime kSavedAt(QDate(2025, 3, 18), QTime(11, 30));

// The shop's plans on the stand-in, read and written through the repository.
class InstallmentRepositoryTest : public ClientStandInTest {
protected:
    // The base class has to run first, as the saved shop id is read from the session afterwards.
    // Full permissions are set here, and a test about missing rights narrows them itself. An empty
    // shop id is a fatal failure, which keeps the test body from running.
    void SetUp() override {
        ClientStandInTest::SetUp();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        shopId = awaitTask(SupabaseSessionService::instance().getSavedShopId());
        ASSERT_FALSE(shopId.isEmpty());
    }

    // Turns form figures into the repository's input through the sheet's own calculation, so no
    // sum is typed in by hand. Price 1200, 200 down, 5 percent and 4 months give 1000 financed, 50
    // interest, 1250 in total and (1000 + 50) / 4 = 262.5 a month.
    static InstallmentInput inputOf(const InstallmentFormFigures& figures, qint64 day) {
        const InstallmentCalculation c = InstallmentCalculation::of(figures);
        InstallmentInput input;
        input.collectionDay = day;
        input.collectionType = u"SHOP"_s;
        input.deviceName = u"Galaxy A55"_s;
        input.customerName = u"منى"_s;
        input.downPayment = c.downPayment;
        input.financedAmount = c.financed;
        input.installmentValue = c.monthly;
        input.interestAmount = c.interest;
        input.interestEnabled = figures.interestEnabled;
        input.interestRate = c.rate;
        input.monthsCount = c.months;
        input.totalAmount = c.totalWithInterest;
        return input;
    }

    // Creates a plan and returns its server id.
    QString create(const InstallmentInput& input) {
        // The id is taken from the newest row by created_at, so this holds only while no other
        // plan is inserted between the call and the query.
        awaitTask(repository.createInstallment(input));
        return backend.sql(u"SELECT id FROM v2_installments ORDER BY created_at DESC LIMIT 1"_s)
            .value(0)
            .value(u"id"_s)
            .toString();
    }

    // Gives an empty map when no row has this id; the deletion check relies on that.
    QVariantMap row(const QString& id) const {
        return backend.sql(u"SELECT * FROM v2_installments WHERE id = $1"_s, {id}).value(0);
    }

    // The payments column arrives as JSON text and is parsed into the app's own payment type. A
    // missing row or an empty schedule both give an empty list, so a test that indexes the result
    // needs the plan to exist.
    QList<InstallmentPayment> payments(const QString& id) const {
        QList<InstallmentPayment> out;
        const QJsonArray list = QJsonDocument::fromJson(row(id).value(u"payments"_s).toString().toUtf8()).array();
        for (const QJsonValue& value : list) out << InstallmentPayment::fromMap(value.toObject().toVariantMap());
        return out;
    }

    QString shopId;
    // The injected clock makes both the schedule and the default payment date repeatable.
    InstallmentRepository repository{[] { return kSavedAt; }};
};

// Follows one plan with interest from the form's figures to the stored columns and the due dates,
// then a plan that has nothing left to pay.
TEST_F(InstallmentRepositoryTest, APlanIsStoredAsTheSheetComputesItWithItsMonthlySchedule) {
    const QString id = create(inputOf({u"1200"_s, u"200"_s, u"5"_s, {}, u"4"_s, true}, 10));
    const QVariantMap stored = row(id);
    EXPECT_EQ(stored.value(u"shop_id"_s).toString(), shopId);
    EXPECT_EQ(stored.value(u"user_id"_s).toString(), client().auth().currentUser()->id);
    EXPECT_EQ(stored.value(u"total_amount"_s).toDouble(), 1250);
    EXPECT_EQ(stored.value(u"interest_amount"_s).toDouble(), 50);
    EXPECT_EQ(stored.value(u"financed_amount"_s).toDouble(), 1000);
    EXPECT_EQ(stored.value(u"installment_value"_s).toDouble(), 262.5);
    // Booleans come back from the SQL helper as the text "t" or "f", so they are compared as
    // strings.
    EXPECT_EQ(stored.value(u"is_completed"_s).toString(), u"f"_s);
    QStringList due;
    for (const InstallmentPayment& p : payments(id)) due << p.dueDate.date().toString(Qt::ISODate);
    EXPECT_EQ(due, (QStringList{u"2025-04-10"_s, u"2025-05-10"_s, u"2025-06-10"_s, u"2025-07-10"_s}));

    // No payments for a plan whose monthly amount is 0; it is stored all the same.
    const QString empty = create(inputOf({u"100"_s, u"100"_s, {}, {}, u"3"_s, false}, 5));
    // 100 down on a price of 100 finances 0, so there is nothing to schedule. An empty schedule
    // must not count as a finished plan either.
    EXPECT_TRUE(payments(empty).isEmpty());
    EXPECT_EQ(row(empty).value(u"is_completed"_s).toString(), u"f"_s);
}

// 1000 over 3 months does not divide into cents. The stored amount stays 333.333..., while what is
// owed is counted as 333.33, so three payments of 333.33 must still close the plan although they
// add up to 999.99.
TEST_F(InstallmentRepositoryTest, ThirdsArePaidOffInCentsAndCompleteThePlan) {
    const QString id = create(inputOf({u"1000"_s, {}, {}, {}, u"3"_s, false}, 1));
    QList<InstallmentPayment> stored = payments(id);
    ASSERT_EQ(stored.size(), 3);
    for (const InstallmentPayment& p : stored) EXPECT_EQ(p.amount, 1000.0 / 3);

    const auto refusal = [&](qint64 number, double amount) {
        try {
            awaitTask(repository.recordPayment(id, number, amount));
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return u"<none>"_s;
    };
    // The limits are tested in cents: 0.004 rounds to 0.00 and counts as nothing, and 333.34 is
    // one cent above the 333.33 still owed. The plan has instalments 1 to 3, so number 4 does not
    // exist.
    EXPECT_EQ(refusal(1, 0.004), u"Payment amount must be greater than zero"_s);
    EXPECT_EQ(refusal(1, 333.34), u"Payment amount is greater than the remaining installment"_s);
    EXPECT_EQ(refusal(4, 10), u"Payment not found"_s);
    // NaN compares false with any number, so a plain "amount <= 0" test would let it pass.
    EXPECT_EQ(refusal(1, std::numeric_limits<double>::quiet_NaN()), u"Payment amount must be greater than zero"_s);

    // Sent again under its operation, as after an answer that never came: paid once.
    awaitTask(repository.recordPayment(id, 1, 100, u"collect-1"_s));
    awaitTask(repository.recordPayment(id, 1, 100, u"collect-1"_s));
    stored = payments(id);
    EXPECT_EQ(stored[0].paidAmount, 100);
    EXPECT_EQ(stored[0].paymentHistory.size(), 1);
    EXPECT_FALSE(stored[0].isPaid);
    // What remains is read afresh for each instalment: 233.33 for the first after the 100 already
    // paid, then 333.33 for the other two.
    for (qint64 number : {1, 2, 3}) {
        const double remaining = payments(id)[number - 1].remainingAmount();
        awaitTask(repository.recordPayment(id, number, remaining));
    }
    stored = payments(id);
    for (const InstallmentPayment& p : stored) {
        EXPECT_TRUE(p.isPaid) << p.number;
        EXPECT_EQ(p.paidAt->date(), kSavedAt.date());
        // Paying must not rewrite the instalment's amount to the rounded sum.
        EXPECT_EQ(p.amount, 1000.0 / 3);
    }
    EXPECT_EQ(stored[0].paymentHistory.size(), 2);
    EXPECT_EQ(stored[0].paymentHistory[1].value(u"amount"_s).toDouble(), 233.33);
    // Completion follows from the three instalments being paid, not from the payments adding up to
    // exactly 1000.
    EXPECT_EQ(row(id).value(u"is_completed"_s).toString(), u"t"_s);

    awaitTask(repository.deleteInstallment(id));
    EXPECT_TRUE(row(id).isEmpty());
    EXPECT_EQ(refusal(1, 10), u"Installment not found"_s);
    awaitTask(repository.deleteInstallment(id)); // gone already: no error
}

// Two races on one plan: two payments from separate clients, and an edit of the schedule with a
// payment landing in between. Neither may lose what the other wrote.
TEST_F(InstallmentRepositoryTest, PaymentsAndEditsAtTheSameTimeAllLand) {
    const QString id = create(inputOf({u"1200"_s, u"200"_s, u"5"_s, {}, u"4"_s, true}, 10));
    // Two payments at once: the server applies them one after the other.
    BackendClient second(config()); // the same user, restored from the saved session
    const auto pay = [&](BackendClient& c, qint64 number) {
        return c.rpc(u"v2_record_installment_payment"_s, {{u"p_shop_id"_s, shopId},
                                                          {u"p_installment_id"_s, id},
                                                          {u"p_number"_s, number},
                                                          {u"p_amount"_s, 100.0},
                                                          {u"p_paid_at"_s, u"2025-04-01T10:00:00.000"_s}});
    };
    // Both calls are made before either is awaited, so that they overlap.
    auto first = pay(client(), 1);
    auto other = pay(second, 2);
    awaitTask(std::move(first));
    awaitTask(std::move(other));
    QList<InstallmentPayment> stored = payments(id);
    EXPECT_EQ(stored[0].paidAmount, 100);
    EXPECT_EQ(stored[1].paidAmount, 100);

    // An edit that read the plan before a payment landed reads it again and keeps the payment.
    InstallmentInput longer = inputOf({u"1200"_s, u"200"_s, u"5"_s, {}, u"5"_s, true}, 10);
    // The edit is started first but awaited last, which gives the payment on instalment 3 the
    // chance to land while the edit is under way.
    auto edit = repository.updateInstallment(id, longer);
    auto late = pay(second, 3);
    awaitTask(std::move(late));
    awaitTask(std::move(edit));
    stored = payments(id);
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored[0].paidAmount, 100);
    EXPECT_EQ(stored[1].paidAmount, 100);
    EXPECT_EQ(stored[2].paidAmount, 100);
    // The new schedule spreads the same 1050 over 5 months, 210 each, and the fifth date falls one
    // month after the old last one, 10 July. The three payments of 100 stay on their instalments.
    EXPECT_EQ(stored[0].amount, 210);
    EXPECT_EQ(stored[4].dueDate.date(), QDate(2025, 8, 10));
    EXPECT_EQ(row(id).value(u"months_count"_s).toInt(), 5);
}

// Removes the interest columns to act as a server with an older table. Creating and editing must
// both still work there.
TEST_F(InstallmentRepositoryTest, AServerWithoutInterestColumnsTakesThePlanOnTheSecondTry) {
    backend.sql(
        u"ALTER TABLE v2_installments DROP COLUMN interest_enabled, DROP COLUMN interest_rate, "
        "DROP COLUMN interest_amount, DROP COLUMN financed_amount"_s);
    const QString id = create(inputOf({u"600"_s, u"100"_s, u"10"_s, {}, u"5"_s, true}, 5));
    ASSERT_FALSE(id.isEmpty());
    // The interest is still part of the total: 10 percent of the 500 financed is 50, and 600 + 50
    // = 650.
    EXPECT_EQ(row(id).value(u"total_amount"_s).toDouble(), 650);
    EXPECT_EQ(payments(id).size(), 5);
    awaitTask(repository.updateInstallment(id, inputOf({u"600"_s, u"100"_s, u"10"_s, {}, u"2"_s, true}, 5)));
    EXPECT_EQ(payments(id).size(), 2);
}

TEST_F(InstallmentRepositoryTest, TheStreamsSkipAnUnreadableRowAndFollowOnePlan) {
    const QString good = create(inputOf({u"900"_s, {}, {}, {}, u"3"_s, false}, 5));
    // Writes past the repository a row whose amount is text, which cannot be read as a payment.
    // One such row must not keep the shop's other plans from arriving.
    backend.sql(
        u"INSERT INTO v2_installments (id, shop_id, device_name, payments) VALUES ('bad', $1, 'x', "
        "'[{\"number\": 1, \"amount\": \"lots\"}]'::jsonb)"_s,
        {shopId});
    // Created without a parent object, so the unique_ptr owns the watch and ends it with the test.
    std::unique_ptr<InstallmentsWatch> watch(InstallmentRepository::watchInstallments(nullptr));
    QList<InstallmentModel> latest;
    bool delivered = false;
    QObject::connect(watch.get(), &InstallmentsWatch::plansChanged, [&](const QList<InstallmentModel>& plans) {
        latest = plans;
        delivered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return delivered; }, 10000));
    ASSERT_EQ(latest.size(), 1);
    EXPECT_EQ(latest[0].id, good);
    EXPECT_TRUE(InstallmentRepository::planWithId(latest, good).has_value());
    // The row does exist in the table; it is missing only from the delivered list.
    EXPECT_FALSE(InstallmentRepository::planWithId(latest, u"bad"_s).has_value());

    backend.sql(u"DELETE FROM v2_installments WHERE id = $1"_s, {good});
    // The deletion has to arrive through the watch that is already running, since nothing here
    // asks for the list again.
    EXPECT_TRUE(waitUntil([&] { return !InstallmentRepository::planWithId(latest, good).has_value(); }, 10000));
}

TEST_F(InstallmentRepositoryTest, WithoutTheRightOrASignedInUserNothingIsWritten) {
    // The six flags are all true and the one action granted is creating a plan, so the refusals
    // below come from the missing action grants.
    ShopContext::instance().setPermissions(UserPermissions(
        true, true, true, true, true, true, UserPermissions::Grants{{u"installment.create"_s, true}}, false));
    const QString id = create(inputOf({u"900"_s, {}, {}, {}, u"3"_s, false}, 5));
    EXPECT_THROW(awaitTask(repository.recordPayment(id, 1, 10)), PermissionDenied);
    EXPECT_THROW(awaitTask(repository.updateInstallment(id, inputOf({u"900"_s, {}, {}, {}, u"2"_s, false}, 5))),
                 PermissionDenied);
    EXPECT_THROW(awaitTask(repository.deleteInstallment(id)), PermissionDenied);
    // Three instalments show that neither the edit to 2 months nor the deletion reached the
    // server.
    EXPECT_EQ(payments(id).size(), 3);

    // The right to create is still in place, so the refusal that follows comes from the missing
    // user.
    QCoro::waitFor(client().auth().signOut());
    try {
        awaitTask(repository.createInstallment(inputOf({u"900"_s, {}, {}, {}, u"3"_s, false}, 5)));
        // Without this line the test would pass when nothing is thrown.
        ADD_FAILURE() << "a plan was written without a signed-in user";
    } catch (const std::exception& e) {
        EXPECT_EQ(errorText(e), u"لم يتم تسجيل الدخول إلى السيرفر"_s);
    }
}

// A member's rights hold on the server as well, whatever the device asks.
using InstallmentRightsTest = BackendStandInTest;

TEST_F(InstallmentRightsTest, EachPlanActionNeedsItsOwnRightOnTheServer) {
    ShopUser owner(backend);
    // A cashier whose single granted action is collecting payments, so adding, changing and
    // deleting a plan must fail while a payment succeeds.
    const QJsonObject collector{
        {"role", "cashier"},
        {"p_trans", true},
        {"permissions", QJsonObject{{"version", 2}, {"actions", QJsonObject{{"installment.collect", true}}}}}};
    InvitedMember member(backend, owner, collector);
    backend.sql(
        u"INSERT INTO v2_installments (id, shop_id, payments) VALUES ('p1', $1, "
        "'[{\"number\": 1, \"amount\": 50, \"paid_amount\": 0, \"is_paid\": false}]'::jsonb)"_s,
        {owner.shopId});

    const QByteArray plan = jsonText({{"shop_id", owner.shopId}, {"device_name", "x"}});
    EXPECT_EQ(member.client.post("/rest/v1/v2_installments", plan).status, 403);
    // The answers to these two requests are not looked at; the stored row decides. The name shows
    // that the change did not land, and the payment further down shows that the plan was not
    // deleted.
    member.client.request("PATCH", "/rest/v1/v2_installments?id=eq.p1", jsonText({{"device_name", "y"}}));
    member.client.request("DELETE", "/rest/v1/v2_installments?id=eq.p1", {});
    EXPECT_EQ(backend.sql(u"SELECT device_name FROM v2_installments WHERE id = 'p1'"_s)
                  .value(0)
                  .value(u"device_name"_s)
                  .toString(),
              u""_s);

    const auto pay = [&](BackendTestClient& c, const QString& shop) {
        return c.post("/rest/v1/rpc/v2_record_installment_payment",
                      jsonText({{"p_shop_id", shop},
                                {"p_installment_id", "p1"},
                                {"p_number", 1},
                                {"p_amount", 20},
                                {"p_paid_at", "2025-04-01T10:00:00.000"}}));
    };
    EXPECT_LT(pay(member.client, owner.shopId).status, 300);
    // A stranger reaches neither the shop nor its plans.
    ShopUser stranger(backend);
    EXPECT_GE(pay(stranger.client, owner.shopId).status, 400);
    // Reading answers with an empty list, not with the plan.
    EXPECT_TRUE(stranger.client.get("/rest/v1/v2_installments?id=eq.p1").body.contains("[]"));
    // 20 is the member's single payment. Had the stranger's gone through as well, it would be 40.
    EXPECT_EQ(backend.sql(u"SELECT payments->0->>'paid_amount' AS paid FROM v2_installments WHERE id = 'p1'"_s)
                  .value(0)
                  .value(u"paid"_s)
                  .toString(),
              u"20"_s);
}

} // namespace
