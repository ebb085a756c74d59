/*
 * Drives the sales screen through its confirm sheet while the coach is set to a full or partial
 * sale task. One test shows that the task blocks issuing from the wrong payment tab and lets the
 * right one through, judged by the rows in the invoice table. The other follows the coach's prompt
 * from the payment tab to the next field, using the positions held in the target registry. Both
 * start the coach through coachAt before the cart is confirmed, and teardown detaches it again.
 */
#include "../pos/home_pos_fixture.h"

#include "../../ui/themed_window.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/pos_invoice_table.h"
#include "features/pos/pos_raised_button.h"
#include "local_db/tavlem_local_database.h"
#include "support/training_records.h"
#include "training/application_help_preferences.h"
#include "training/coach_prompt.h"
#include "training/real_first_use_controller.h"
#include "ui/help/guided_target_registry.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

// The sales screen while the application's coach runs the full-sale task.
class CoachedSaleTest : public HomePosScreenTest {
protected:
    void TearDown() override {
        m_coach.detach(&m_shellStandIn);
        HomePosScreenTest::TearDown();
    }
    // Stores a record for the task first, then attaches and begins, so that the saved progress is
    // already in place when the coach starts. It may be called again within a test, as the loop
    // over the payment tabs does, without detaching in between.
    void coachAt(TrainingTask task) {
        ApplicationHelpPreferences::load().saveProgress(trainingRecordAt(task).toJson());
        m_coach.attach(&m_shellStandIn, &ApplicationHelpPreferences::load());
        m_coach.begin(RealFirstUseController::GoogleSignIn::signedOut, false);
    }
    // A plain QObject takes the shell's place. The same object must go to attach and to detach.
    QObject m_shellStandIn;
};

TEST_F(CoachedSaleTest, TheFullSaleTaskRefusesThePartialTabAndIssuesNothing) {
    coachAt(TrainingTask::fullSale);
    const ProductModel tea = storedProduct(u"شاي"_s, 20);
    HomePosScreen* screen = openScreen();
    pos().addResolvedItem(u"بيع_بضاعة"_s, cartProduct(tea.documentId, tea.name, 20), 2);
    click(screen->invoiceTable()->confirmButton());
    auto* confirm = waitForChild<ConfirmInvoiceSheet>();
    ASSERT_TRUE(confirm);
    QTabBar* tabs = confirm->tabs();
    // Two presses right and then two left reach the tab in a bar of up to three, whatever the
    // starting tab or the reading direction. Each loop stops as soon as the tab is current.
    for (int i = 0; i < 2 && tabs->currentIndex() != ConfirmInvoiceSheet::Partial; ++i) pressKeyOn(tabs, Qt::Key_Right);
    for (int i = 0; i < 2 && tabs->currentIndex() != ConfirmInvoiceSheet::Partial; ++i) pressKeyOn(tabs, Qt::Key_Left);
    ASSERT_EQ(tabs->currentIndex(), ConfirmInvoiceSheet::Partial);
    // The amount and the name are filled in so that the refusal below is about the tab and not
    // about an empty field.
    confirm->paidField()->setFocus();
    typeText(confirm->paidField(), u"10"_s);
    typeText(confirm->nameField(), u"سامي"_s);
    pressKeyOn(confirm->submitButton(), Qt::Key_Space);

    EXPECT_EQ(noticeText(), u"المهمة الحالية تخص الدفع الكلي. اختر تبويب دفع كلي قبل إصدار الفاتورة."_s);
    EXPECT_TRUE(confirm->isVisible()) << "the sheet stays for the right tab";
    // Lets queued work run before counting, so an invoice issued late would still be caught.
    processEvents();
    EXPECT_EQ(db().select(u"SELECT id FROM v2_invoices"_s).size(), 0) << "nothing issued";
    // The refused press leaves the cart's single line in place, so the sale can go on from the
    // same sheet.
    EXPECT_EQ(pos().state().items.size(), 1);

    // The full-payment tab issues the sale.
    for (int i = 0; i < 2 && tabs->currentIndex() != ConfirmInvoiceSheet::Full; ++i) pressKeyOn(tabs, Qt::Key_Left);
    for (int i = 0; i < 2 && tabs->currentIndex() != ConfirmInvoiceSheet::Full; ++i) pressKeyOn(tabs, Qt::Key_Right);
    ASSERT_EQ(tabs->currentIndex(), ConfirmInvoiceSheet::Full);
    pressKeyOn(confirm->submitButton(), Qt::Key_Space);
    // Waits because the row may appear after the key press returns. A count of exactly one also
    // shows that the earlier refusal left nothing behind.
    ASSERT_TRUE(waitUntil([this] { return db().select(u"SELECT id FROM v2_invoices"_s).size() == 1; }));
}

// The payment tab the sale task needs: the coach finds it over its place on
// the confirm sheet and points at it; a press there shows that tab's fields.
TEST_F(CoachedSaleTest, TheCoachPointsAtThePaymentTabTheTaskNeedsAndAPressThereShowsIt) {
    struct Case {
        TrainingTask task;
        // The sheet is put on the shown tab, which is the wrong one for the task, and the press
        // must lead to the needed one.
        ConfirmInvoiceSheet::Tab shown, needed;
        // Target ids the coach should name in turn: the tab while the wrong one is open, then a
        // field once the right one is.
        QString tabTarget, next;
    };
    const Case cases[] = {
        {TrainingTask::partialSale, ConfirmInvoiceSheet::Full, ConfirmInvoiceSheet::Partial, u"coach.confirm.partial"_s,
         u"confirm.name"_s},
        {TrainingTask::fullSale, ConfirmInvoiceSheet::Partial, ConfirmInvoiceSheet::Full, u"coach.confirm.full"_s,
         u"confirm.given"_s},
    };
    const ProductModel tea = storedProduct(u"شاي"_s, 20);
    HomePosScreen* screen = openScreen();
    GuidedTargetRegistry& targets = m_services.targets;
    // The prompt reads the live registry through these two callbacks, one telling whether a target
    // is mounted and one giving its text.
    const CoachScreen shown{[&targets](const QString& id) { return targets.mounted(id); },
                            [&targets](const QString& id) { return targets.text(id); }};
    // Works the prompt out afresh on each call, so waitUntil can poll it while the sheet settles.
    const auto pointsAt = [this, &shown](const QString& id) { return realFirstUsePrompt(m_coach, shown).target == id; };
    for (const Case& c : cases) {
        coachAt(c.task);
        pos().addResolvedItem(u"بيع_بضاعة"_s, cartProduct(tea.documentId, tea.name, 20), 1);
        click(screen->invoiceTable()->confirmButton());
        auto* confirm = waitForChild<ConfirmInvoiceSheet>();
        ASSERT_TRUE(confirm);
        QTabBar* tabs = confirm->tabs();
        tabs->setCurrentIndex(c.shown);
        EXPECT_TRUE(waitUntil([&] { return pointsAt(c.tabTarget); })) << c.tabTarget.toStdString();
        // tabRect is relative to the tab bar while the registry holds global coordinates, so the
        // corner is mapped before comparing. A target without a rectangle compares unequal and the
        // wait goes on.
        const auto overTab = [&] {
            const QRect tab = tabs->tabRect(c.needed);
            return targets.rect(c.tabTarget) == QRect(tabs->mapToGlobal(tab.topLeft()), tab.size());
        };
        EXPECT_TRUE(waitUntil(overTab)) << c.tabTarget.toStdString();

        const QPoint at = m_window->mapFromGlobal(targets.rect(c.tabTarget)->center());
        // The click goes to the window and not straight to the tab bar, so it lands on whatever
        // lies at that point, as a real press would.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, at);
        EXPECT_EQ(tabs->currentIndex(), c.needed) << c.tabTarget.toStdString();
        EXPECT_TRUE(waitUntil([&] { return pointsAt(c.next); })) << c.next.toStdString();

        // The sheet may be deleted as it closes. QPointer then turns null, and the wait below
        // accepts either a deleted or a hidden sheet.
        const QPointer<TavlemBottomSheet> sheet = TavlemBottomSheet::openSheets().last();
        sheet->finish();
        ASSERT_TRUE(waitUntil([&sheet] { return !sheet || !sheet->isVisible(); }));
        // Empties the cart so that the next case starts with only its own item.
        pos().clearCart();
    }
}
