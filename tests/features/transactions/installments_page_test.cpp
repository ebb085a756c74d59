/*
 * Checks installment plans at two levels: the calculation and text helpers against fixed values,
 * and the screens in a real window against a running backend. In the live tests SetUp starts the
 * backend, points the client at it and reads the shop id. Where a test needs existing plans it
 * inserts them on the server before openRegister shows the list, and keys drive the sheets from
 * there. Results are read from the notice, from the redrawn card or details page, and from the
 * stored row through SQL. Server work finishes asynchronously, so the tests wait with a timeout
 * and look cards and buttons up again after a reload.
 */
#include "features/history/history_fixture.h"
#include "features/transactions/installment_details_screen.h"
#include "features/transactions/installment_sheet.h"
#include "features/transactions/installment_widgets.h"
#include "features/transactions/installments_screen.h"
#include "remote/backend_auth.h"
#include "remote/backend_client.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "support/backend_stand_in.h"
#include "support/screenshots.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/tavlem_raised_surface.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

TEST(InstallmentCalculation, FiguresFollowTheTypedTexts) {
    const struct {
        const char* name;
        // The texts stand in the order total, down payment, rate, typed monthly amount, months,
        // then the interest switch. The first case finances 600 - 100 = 500, adds 10 % of that =
        // 50 and splits 550 over 5 months into 110; the total with interest is 650 because it
        // still includes the down payment.
        InstallmentFormFigures figures;
        // A negative down payment or rate counts as 0, and a down payment above the total leaves 0
        // to finance. A typed monthly amount counts only while interest is off. A month count such
        // as 12.5 gives a monthly amount of 0 instead of being rounded.
        double financed, interest, totalWithInterest, monthly;
    } cases[] = {
        {"interest on the rest", {"600", "100", "10", "", "5", true}, 500, 50, 650, 110},
        {"typed monthly without interest", {"600", "100", "", "200", "3", false}, 500, 0, 600, 200},
        {"typed monthly ignored with interest", {"600", "100", "10", "200", "5", true}, 500, 50, 650, 110},
        {"down payment above the total", {"600", "900", "", "", "5", false}, 0, 0, 600, 0},
        {"negative down payment", {"600", "-50", "", "", "6", false}, 600, 0, 600, 100},
        {"negative rate", {"600", "100", "-10", "", "5", true}, 500, 0, 600, 100},
        {"comma is the decimal point", {"1,500", "", "", "", "1", false}, 1.5, 0, 1.5, 1.5},
        {"months not whole", {"600", "", "", "", "12.5", false}, 600, 0, 600, 0},
        {"not a number", {"nan", "inf", "", "", "2", false}, 0, 0, 0, 0},
        {"thirds", {"100", "", "", "", "3", false}, 100, 0, 100, 100.0 / 3},
    };
    for (const auto& c : cases) {
        const InstallmentCalculation calc = InstallmentCalculation::of(c.figures);
        // Compared within a few units in the last place, since figures such as 100 / 3 have no
        // exact double. The case name in the message tells which row failed.
        EXPECT_DOUBLE_EQ(calc.financed, c.financed) << c.name;
        EXPECT_DOUBLE_EQ(calc.interest, c.interest) << c.name;
        EXPECT_DOUBLE_EQ(calc.totalWithInterest, c.totalWithInterest) << c.name;
        EXPECT_DOUBLE_EQ(calc.monthly, c.monthly) << c.name;
    }
    // The rate itself keeps its sign, although the "negative rate" case above gets an interest of
    // 0 from it: only the result is held at zero, so the typed -10 can still be seen by a caller.
    EXPECT_EQ(InstallmentCalculation::of({"600", "", "-10", "", "5", true}).rate, -10);
    // Text for a form field has two decimals when there is a fraction and none for a whole amount.
    // InstallmentText::number is for display instead: it groups thousands and does not pad, so
    // 110.5 stays "110.5".
    EXPECT_EQ(InstallmentAmounts::formText(150.5), "150.50");
    EXPECT_EQ(InstallmentAmounts::formText(150), "150");
    EXPECT_EQ(InstallmentAmounts::formText(0), "");
    EXPECT_EQ(InstallmentText::number(1234.5), "1,234.5");
    EXPECT_EQ(InstallmentText::number(110.5), "110.5");
    EXPECT_EQ(InstallmentPaymentSheet::parseAmount(" 2,5 "), 2.5);
    // A part payment may exceed the rest by a sliver of floating-point noise: 0.00005 over 10 does
    // not get the "too large" message, while 0.001 over does. Zero is refused with a message of
    // its own.
    EXPECT_EQ(InstallmentPaymentSheet::validatePartial(10.00005, 10), "");
    EXPECT_EQ(InstallmentPaymentSheet::validatePartial(10.001, 10), "المبلغ أكبر من القسط المطلوب");
    EXPECT_EQ(InstallmentPaymentSheet::validatePartial(0, 10), "اكتب مبلغ صحيح");
}

// The installments register on a page stack in a 1280x800 window, live over the
// backend stand-in of a signed-in shop, driven by keys.
class InstallmentsPageTest : public HistoryPageTest {
protected:
    // The saved session and shop id are removed before the client is initialized, so a test cannot
    // start as the shop of an earlier one. If the backend does not start, FAIL returns from here
    // and the client is left uninitialized.
    void SetUp() override {
        HistoryPageTest::SetUp();
        QFile::remove(BackendAuth::sessionFilePath());
        SupabaseSessionService::instance().clearSavedShopId();
        try {
            m_backend.start();
        } catch (const std::exception& e) {
            FAIL() << "backend stand-in could not start: " << e.what();
        }
        BackendClient::initialize(m_backend.clientConfig());
        // Needs the initialized client. The id goes into each row that storePlan inserts, so an
        // empty one ends the set-up.
        m_shopId = awaitTask(SupabaseSessionService::instance().getSavedShopId());
        ASSERT_FALSE(m_shopId.isEmpty());
    }
    // Takes things down in the reverse order of their use: the window with its screens first, then
    // the events still queued, then the client those screens talk to, and the backend last.
    // Resetting the client earlier would pull it from under live screens.
    void TearDown() override {
        window.reset();
        processEvents();
        BackendClient::reset();
        m_backend.stop();
        HistoryPageTest::TearDown();
    }

    // Uses EXPECT because ASSERT cannot return from a function with a result; a failed wait is
    // therefore reported, but the caller still gets the screen. The window must be active before
    // any key is sent, or the focus checks have nothing to hold on to.
    InstallmentsScreen* openRegister() {
        m_stack = new TavlemPageStack(new QWidget(), window.get());
        window->layout()->addWidget(m_stack);
        auto* screen = new InstallmentsScreen(ShopContext::instance());
        m_stack->push(screen);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_TRUE(waitUntil([&] { return !screen->isWaiting(); }, 10000));
        return screen;
    }

    // A plan row on the server; `payments` is its JSON list.
    void storePlan(const QString& id, const QString& device, const QString& buyer, double total, double down,
                   const QString& payments, int ageMinutes = 0) {
        // The installment value, month count and collection day are fixed, so they need not agree
        // with the total or the payments passed in. created_at is moved back by the age, which
        // lets a test set the list order: a plan of age 1 is newer than one of age 5.
        m_backend.sql(
            QStringLiteral("INSERT INTO v2_installments (id, shop_id, device_name, customer_name, total_amount, "
                           "down_payment, installment_value, months_count, collection_day, payments, created_at) "
                           "VALUES ($1, $2, $3, $4, $5, $6, 262.5, 2, 10, $7::jsonb, now() - $8::interval)"),
            {id, m_shopId, device, buyer, total, down, payments, QStringLiteral("%1 minutes").arg(ageMinutes)});
    }
    // Makes one unpaid payment due at midnight, counted from today: -1 is yesterday and so
    // overdue, 30 is well ahead. The is_paid flag is false even when the paid amount equals the
    // full one; a test that needs a paid payment has to change the text.
    static QString paymentJson(int number, double amount, double paid, int dueInDays) {
        return QStringLiteral(
                   "{\"number\": %1, \"amount\": %2, \"paid_amount\": %3, \"is_paid\": false, \"due_date\": \"%4\"}")
            .arg(number)
            .arg(amount)
            .arg(paid)
            .arg(QDate::currentDate().addDays(dueInDays).toString(Qt::ISODate) + "T00:00:00.000");
    }
    // Walks down an open edit sheet to its save button, as staff would, saves it,
    // and waits for the notice and for the list to follow (so no read is left
    // running when the test ends).
    void saveEditByKeys(InstallmentsScreen* screen, InstallmentSheet* sheet) {
        press(Qt::Key_Down);
        // Set up before the save, so that a refresh which arrives ahead of the notice is still
        // recorded and the last wait cannot miss it.
        QSignalSpy reloaded(screen, &InstallmentsScreen::refreshed);
        // The limit of 20 steps ends the walk when the button cannot be reached; the check below
        // then reports it instead of looping forever.
        for (int i = 0; i < 20 && host->selected() != sheet->saveButton(); ++i) press(Qt::Key_Down);
        ASSERT_EQ(host->selected(), sheet->saveButton());
        press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return noticeText() == "تم تعديل عملية التقسيط"; }, 20000))
            << noticeText().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !reloaded.isEmpty(); }, 10000));
    }
    // Reaches the field by keys, types, and leaves it with Escape; an open sheet survives that
    // Escape, as the next field is filled on it. A failed ASSERT returns from this helper only, so
    // the calling test carries on.
    void typeInto(QWidget* field, const QString& text) {
        ASSERT_TRUE(navigateTo(field)) << field->objectName().toStdString() << " selected: "
                                       << (host->selected() ? host->selected()->objectName().toStdString() : "none");
        typeKeys(text);
        press(Qt::Key_Escape);
    }

    BackendStandIn m_backend;
    // Set by SetUp once the client is running; rows stored under another id would not belong to
    // the signed-in shop.
    QString m_shopId;
    TavlemPageStack* m_stack = nullptr;
};

TEST_F(InstallmentsPageTest, ANewPlanIsCheckedSavedAndListedLive) {
    InstallmentsScreen* screen = openRegister();
    EXPECT_EQ(screen->messageText(), "لا توجد عمليات تقسيط مسجلة حاليا");
    // The banner reads right to left: its sign at the right end, its text a right-to-left paragraph.
    auto* banner = screen->findChild<QWidget*>("installments-notice");
    auto* bannerText = screen->findChild<QLabel*>("installments-notice-text");
    ASSERT_TRUE(banner && bannerText);
    EXPECT_TRUE(bannerText->text().isRightToLeft());
    for (QLabel* label : banner->findChildren<QLabel*>()) {
        if (label != bannerText) {
            EXPECT_GT(label->x(), bannerText->geometry().right()) << label->text().toStdString();
        }
    }
    activate(screen->addButton());
    InstallmentSheet* sheet = shown<InstallmentSheet>("installment-sheet");
    ASSERT_TRUE(sheet);
    // The sheet opens with the keys on its first field.
    EXPECT_TRUE(waitUntil([&] { return host->selected() == sheet->deviceField(); }));
    EXPECT_TRUE(sheet->deviceField()->hasFocus());
    typeInto(sheet->deviceField(), "Galaxy A55");
    typeInto(sheet->totalField(), "1200");
    typeInto(sheet->downPaymentField(), "200");
    // Has to come before the rate is typed, since the rate field must be visible by then.
    activate(sheet->interestSwitch());
    ASSERT_TRUE(sheet->rateField()->isVisible());
    typeInto(sheet->rateField(), "5");
    typeInto(sheet->monthsField(), "4");
    // Deliberately outside 1 to 31, so that the first save is refused while the other fields are
    // filled in.
    typeInto(sheet->dayField(), "0");
    typeInto(sheet->customerField(), "منى");
    activate(sheet->shopChoice());
    // 1200 - 200 = 1000 is financed, 5 % of it is 50, and 1050 over 4 months is 262.50. The total
    // after interest is 1200 + 50 = 1250.
    EXPECT_TRUE(sheet->summaryTexts().contains("قيمة القسط: 262.50"));
    EXPECT_TRUE(sheet->summaryTexts().contains("الإجمالي بعد الفائدة: 1250.00"));
    saveScreenshot(window.get(), "installment-sheet");
    activate(sheet->saveButton());
    EXPECT_EQ(noticeText(), "يوم التحصيل يجب أن يكون بين 1 و 31");
    // The refused sheet stays open with its entries, so only the day is corrected. The field is
    // emptied first to keep the old 0 out of the new text.
    sheet->dayField()->clear();
    typeInto(sheet->dayField(), "10");
    activate(sheet->saveButton());
    ASSERT_TRUE(waitUntil([&] { return noticeText() == "تم تسجيل عملية التقسيط بنجاح"; }, 20000))
        << noticeText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return openSheets() == 0; }));

    ASSERT_TRUE(waitUntil([&] { return screen->cards().size() == 1; }, 10000));
    InstallmentCard* card = screen->cards().first();
    EXPECT_EQ(card->statusText(), "قيد السداد");
    EXPECT_TRUE(card->dueText().startsWith("📅 القسط القادم ")) << card->dueText().toStdString();
    EXPECT_TRUE(card->texts().contains("1250 ج.م"));
    EXPECT_TRUE(card->texts().contains("200 ج.م"));
    // The rest to collect: 1250 with interest less the 200 paid down.
    EXPECT_TRUE(card->texts().contains("1050 ج.م"));
    const auto stored = m_backend.sql("SELECT total_amount, collection_type, interest_rate FROM v2_installments");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]["total_amount"].toDouble(), 1250);
    EXPECT_EQ(stored[0]["collection_type"].toString(), "SHOP");

    // Opened again for editing, the form holds the price before interest; unchanged, it stores the same figures.
    activate(card->optionsButton());
    activate(shown<TavlemListTile>("installment-edit"));
    sheet = shown<InstallmentSheet>("installment-sheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->totalField()->text(), "1200");
    EXPECT_EQ(sheet->downPaymentField()->text(), "200");
    EXPECT_TRUE(sheet->interestSwitch()->isChecked());
    // The stored total already includes interest. Had the form opened with 1250, this save would
    // add 5 % of 1050 = 52.5 and store 1302.5; each further edit would raise the price again.
    ASSERT_NO_FATAL_FAILURE(saveEditByKeys(screen, sheet));
    EXPECT_EQ(m_backend.sql("SELECT total_amount FROM v2_installments")[0]["total_amount"].toDouble(), 1250);
}

TEST_F(InstallmentsPageTest, ALatePartlyPaidPlanIsCollectedOnItsDetailsPageUntilItGoesAway) {
    // Two payments of 262.5 make up 525. The first was due yesterday with 62.5 paid, which leaves
    // the 200 shown as late; the second is due in 30 days and must not count as late.
    storePlan("late", "iPhone 15", "كريم", 525, 0,
              "[" + paymentJson(1, 262.5, 62.5, -1) + "," + paymentJson(2, 262.5, 0, 30) + "]");
    InstallmentsScreen* screen = openRegister();
    ASSERT_TRUE(waitUntil([&] { return screen->card("late") != nullptr; }, 10000));
    InstallmentCard* card = screen->card("late");
    EXPECT_EQ(card->statusText(), "مسدد جزئيا");
    EXPECT_EQ(card->dueText(), "⚠ 1 قسط متأخر - 200 ج.م");
    EXPECT_TRUE(card->isFramedRed());
    // 62.5 of 525 paid: the card and the details both show 11 %.
    EXPECT_EQ(card->ring()->text(), "📱\n11%");
    saveScreenshot(window.get(), "installments-register");

    activate(card->face());
    auto* details = qobject_cast<InstallmentDetailsScreen*>(m_stack->top());
    ASSERT_TRUE(details);
    // The page is on the stack before its plan has loaded, so the header can be read only after
    // this wait.
    ASSERT_TRUE(waitUntil([&] { return details->plan().has_value(); }, 10000));
    EXPECT_TRUE(details->headerTexts().contains("1 قسط متأخر - 200 ج.م"));
    // The same plan reads "partly paid" on its card but plainly "in progress" here; the two places
    // word the status differently.
    EXPECT_TRUE(details->headerTexts().contains("قيد السداد"));
    // 62.5 / 525 is about 11.9 %, so the percentage is cut down and not rounded up to 12.
    EXPECT_EQ(details->headerTexts().value(0), "11%");
    saveScreenshot(window.get(), "installment-details");

    activate(details->paymentButton(1));
    auto* pay = shown<InstallmentPaymentSheet>("installment-payment-sheet");
    ASSERT_TRUE(pay);
    // More than the 200 still open on this payment. The sheet must refuse it and stay open,
    // because the full payment is then made from the same sheet.
    typeInto(pay->amountField(), "500");
    activate(pay->payPartButton());
    EXPECT_EQ(pay->errorText(), "المبلغ أكبر من القسط المطلوب");
    activate(pay->payAllButton());
    ASSERT_TRUE(waitUntil([&] { return noticeText() == "تم تسجيل سداد القسط رقم 1"; }, 20000))
        << noticeText().toStdString();
    // The notice can come before the page is drawn again, and the button may be missing in
    // between, hence the null check and the fresh lookup on each try.
    ASSERT_TRUE(waitUntil(
        [&] { return details->paymentButton(1) && details->paymentButton(1)->text().startsWith("✓ تم"); }, 10000));
    EXPECT_FALSE(details->paymentButton(1)->isEnabled());
    EXPECT_FALSE(details->headerTexts().contains("1 قسط متأخر - 200 ج.م"));

    // The row is deleted behind the app's back, so both the open details page and the register
    // beneath it must learn of it from the server. The spy is in place first so that the
    // register's reload is not missed.
    QSignalSpy registerReloaded(screen, &InstallmentsScreen::refreshed);
    m_backend.sql("DELETE FROM v2_installments WHERE id = 'late'");
    ASSERT_TRUE(waitUntil([&] { return details->messageText() == "هذه العملية لم تعد موجودة"; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return screen->cards().isEmpty() && !registerReloaded.isEmpty(); }, 10000));
    EXPECT_FALSE(details->optionsButton()->isVisible());
}

TEST_F(InstallmentsPageTest, APaymentWhoseAnswerWasLostIsCollectedAgainOnce) {
    storePlan("lost", "A15", "هدى", 500, 0, "[" + paymentJson(1, 250, 0, 10) + "," + paymentJson(2, 250, 0, 40) + "]");
    InstallmentsScreen* screen = openRegister();
    ASSERT_TRUE(waitUntil([&] { return screen->card("lost") != nullptr; }, 10000));
    activate(screen->card("lost")->face());
    auto* details = qobject_cast<InstallmentDetailsScreen*>(m_stack->top());
    ASSERT_TRUE(details);
    ASSERT_TRUE(waitUntil([&] { return details->paymentButton(1) != nullptr; }, 10000));
    // Pays 100 of payment 1. It looks the button and the sheet up anew on each call, so the second
    // run does not rely on widgets from before the failure.
    const auto collect = [&] {
        activate(details->paymentButton(1));
        auto* pay = shown<InstallmentPaymentSheet>("installment-payment-sheet");
        ASSERT_TRUE(pay);
        typeInto(pay->amountField(), "100");
        activate(pay->payPartButton());
    };
    // The server books the payment and its answer never reaches the till, nor that of
    // the network's own resend: the till says so, and staff collect the same again.
    m_backend.armFault(
        {{"mode", "drop_after_commit"}, {"path", "/rest/v1/rpc/v2_record_installment_payment"}, {"times", 2}});
    // Both armed faults are used up by this attempt and its resend, so the second collection below
    // gets its answer.
    collect();
    ASSERT_TRUE(waitUntil([&] { return !noticeText().isEmpty(); }, 20000));
    EXPECT_TRUE(noticeText().startsWith("خطأ أثناء تحديث البيانات")) << noticeText().toStdString();
    collect();
    ASSERT_TRUE(waitUntil([&] { return noticeText() == "تم تسجيل سداد القسط رقم 1"; }, 20000))
        << noticeText().toStdString();
    // Must be 100 and not 200: the first attempt was already booked, so the repeat of the same
    // amount has to be recognized and not added again.
    EXPECT_EQ(m_backend.sql("SELECT payments->0->>'paid_amount' AS paid FROM v2_installments WHERE id = 'lost'")
                  .value(0)
                  .value("paid")
                  .toString(),
              "100");
}

// Thirds of 1000 and a down payment of 33.3333 are shown rounded to the cent:
// an edit saved unchanged keeps them as stored, and paying the rest of each
// payment in full still closes the plan.
TEST_F(InstallmentsPageTest, AnUnchangedEditKeepsUnroundedAmountsAndPayingEachRestCompletesThePlan) {
    const double third = 1000.0 / 3;
    // Written with 17 significant digits, enough to read back the very same double; the default of
    // six would store 333.333 and spoil the comparisons below. The months n + 3 give due dates in
    // April, May and June.
    QStringList payments;
    for (int n = 1; n <= 3; ++n)
        payments << QStringLiteral(
                        "{\"number\": %1, \"amount\": %2, \"paid_amount\": 0, \"is_paid\": false, "
                        "\"due_date\": \"2025-0%3-10T00:00:00.000\"}")
                        .arg(n)
                        .arg(QString::number(third, 'g', 17))
                        .arg(n + 3);
    // Inserted here and not through storePlan, which fixes the installment at 262.5 over 2 months.
    // The total is the 1000 financed plus the 33.3333 paid down.
    m_backend.sql(QStringLiteral("INSERT INTO v2_installments (id, shop_id, device_name, total_amount, down_payment, "
                                 "financed_amount, installment_value, months_count, collection_day, payments) VALUES "
                                 "('thirds', $1, 'Redmi', 1033.3333, 33.3333, 1000, $2, 3, 10, $3::jsonb)"),
                  {m_shopId, third, "[" + payments.join(",") + "]"});
    InstallmentsScreen* screen = openRegister();
    ASSERT_TRUE(waitUntil([&] { return screen->card("thirds") != nullptr; }, 10000));
    activate(screen->card("thirds")->optionsButton());
    activate(shown<TavlemListTile>("installment-edit"));
    InstallmentSheet* sheet = shown<InstallmentSheet>("installment-sheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->monthlyField()->text(), "333.33");
    EXPECT_EQ(sheet->downPaymentField()->text(), "33.33");
    ASSERT_NO_FATAL_FAILURE(saveEditByKeys(screen, sheet));
    const QVariantMap stored = m_backend.sql(
        "SELECT total_amount, down_payment, installment_value, payments::text AS payments FROM v2_installments")[0];
    // Saving the shown texts would turn these into 33.33 and 333.33, so a field left alone must
    // give back the stored amount and not its rounded text.
    EXPECT_DOUBLE_EQ(stored["total_amount"].toDouble(), 1033.3333);
    EXPECT_DOUBLE_EQ(stored["down_payment"].toDouble(), 33.3333);
    EXPECT_DOUBLE_EQ(stored["installment_value"].toDouble(), third);
    QStringList due;
    for (const QJsonValue& payment : QJsonDocument::fromJson(stored["payments"].toString().toUtf8()).array()) {
        EXPECT_DOUBLE_EQ(payment["amount"].toDouble(), third);
        due << payment["due_date"].toString().left(10);
    }
    // The dates must survive the edit as well; a schedule rebuilt from today would move them.
    EXPECT_EQ(due, QStringList({"2025-04-10", "2025-05-10", "2025-06-10"}));

    ASSERT_TRUE(waitUntil([&] { return screen->card("thirds") != nullptr; }, 10000));
    activate(screen->card("thirds")->face());
    auto* details = qobject_cast<InstallmentDetailsScreen*>(m_stack->top());
    ASSERT_TRUE(details);
    ASSERT_TRUE(waitUntil([&] { return details->plan().has_value(); }, 10000));
    // Only the first button is reached by navigation. For the later ones the page itself has to
    // move the selection on, which the loop waits for.
    ASSERT_TRUE(navigateTo(details->paymentButton(1)));
    for (qint64 n = 1; n <= 3; ++n) {
        // After a payment its button is done and the keys wait on the next one.
        ASSERT_TRUE(waitUntil([&] { return host->selected() && host->selected() == details->paymentButton(n); })) << n;
        press(Qt::Key_Return);
        auto* pay = shown<InstallmentPaymentSheet>("installment-payment-sheet");
        ASSERT_TRUE(pay) << n;
        EXPECT_EQ(pay->payAllButton()->text(), "سداد المتبقي بالكامل");
        activate(pay->payAllButton());
        ASSERT_TRUE(
            waitUntil([&] { return noticeText() == QStringLiteral("تم تسجيل سداد القسط رقم %1").arg(n); }, 20000))
            << noticeText().toStdString();
        // The page is drawn again from the server's row before the next payment.
        ASSERT_TRUE(waitUntil(
            [&] { return details->paymentButton(n) && details->paymentButton(n)->text().startsWith("✓ تم"); }, 10000))
            << n;
    }
    // Three payments of 333.33 would leave 0.01 of the 1000 open. The plan closes only if each
    // rest is settled to its full value, or a remainder that small is ignored.
    EXPECT_TRUE(waitUntil([&] { return details->headerTexts().contains("مكتمل"); }, 10000));
    EXPECT_EQ(m_backend.sql("SELECT is_completed FROM v2_installments")[0]["is_completed"].toString(), "t");
    // Back on the register the keys are on the plan they opened, not on a control of its row near the payments.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return m_stack->top() == screen && screen->card("thirds"); }));
    EXPECT_TRUE(waitUntil([&] { return host->selected() == screen->card("thirds")->face(); }));
}

TEST_F(InstallmentsPageTest, SearchAndDeletionFollowTheServerAndTheRights) {
    storePlan("g", "Galaxy Samsung", "", 0, 0, "[]", 5);
    // No device name, and both payments turned to paid: the flag is the only "false" in the text,
    // so replacing that word flips nothing else.
    storePlan("i", "", "Mona", 100, 0,
              "[" + paymentJson(1, 50, 50, -3).replace("false", "true") + "," +
                  paymentJson(2, 50, 50, 1).replace("false", "true") + "]",
              1);
    InstallmentsScreen* screen = openRegister();
    ASSERT_TRUE(waitUntil([&] { return screen->cards().size() == 2; }, 10000));
    EXPECT_EQ(screen->cards()[0]->planId(), "i"); // newest first
    EXPECT_EQ(screen->card("i")->statusText(), "مسدد بالكامل");
    // The first payment was due three days ago, but it is paid, so neither a late nor a next
    // payment is announced.
    EXPECT_EQ(screen->card("i")->dueText(), "");
    EXPECT_TRUE(screen->card("i")->texts().contains("عملية تقسيط"));
    // A plan without any payments counts as in progress, not as paid, even with a total of 0.
    EXPECT_EQ(screen->card("g")->statusText(), "قيد السداد");
    EXPECT_EQ(screen->card("g")->dueText(), "");

    // Matches inside a word: "sung" finds "Galaxy Samsung". A search of blanks alone, further
    // down, filters nothing.
    typeInto(screen->searchField(), "sung");
    EXPECT_EQ(screen->cards().size(), 1);
    screen->searchField()->clear();
    typeInto(screen->searchField(), "   ");
    EXPECT_EQ(screen->cards().size(), 2);
    typeInto(screen->searchField(), "zzz");
    EXPECT_EQ(screen->messageText(), "لا توجد نتائج تطابق البحث");
    screen->searchField()->clear();

    // Rights are taken away while the register is open, and its buttons must follow at once.
    // Holding only the update right turns off both adding and deleting.
    grantOnly({"installment.update"});
    EXPECT_FALSE(screen->addButton()->isEnabled());
    activate(screen->card("i")->optionsButton());
    EXPECT_FALSE(shown<TavlemListTile>("installment-delete")->isEnabled());
    press(Qt::Key_Escape);
    // The options sheet has to be gone before the rights change, so that the next one is opened
    // under the new rights.
    EXPECT_TRUE(waitUntil([&] { return openSheets() == 0; }));

    grantOnly({"installment.delete"});
    activate(screen->card("i")->optionsButton());
    activate(shown<TavlemListTile>("installment-delete"));
    QLabel* question = shown<QLabel>("installment-delete-question");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), "هل تريد حذف عملية تقسيط Mona؟");
    activate(shown<TavlemRaisedButton>("installment-delete-confirm-button"));
    ASSERT_TRUE(waitUntil([&] { return noticeText() == "تم حذف عملية التقسيط"; }, 20000)) << noticeText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return screen->cards().size() == 1; }, 10000));
    // Deleting removes the row from the server's table; it is not merely hidden from the list.
    EXPECT_TRUE(m_backend.sql("SELECT id FROM v2_installments WHERE id = 'i'").isEmpty());
}

} // namespace
