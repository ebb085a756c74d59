/*
 * Opens the sales and history sheets in a real window and steps through their tours. One test runs
 * a table of previews, which start their tour by themselves, and checks that the expected steps
 * are available, that their controls can be outlined and that nothing is written. The other three
 * open working sheets, start the tour from the help orb, and check that the sheet's own actions
 * are held back meanwhile, that its state returns at the end and that it then works as usual. They
 * all find the sheet on top by polling topBody, since a sheet's call returns a task that is ready
 * only once the sheet has closed.
 */
#include "features/history/history_fixture.h"

#include "app/feature_dependencies.h"
#include "features/history/history_help_previews.h"
#include "features/history/history_help_steps.h"
#include "features/history/invoice_details_sheet.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/pos_help_previews.h"
#include "features/pos/pos_help_steps.h"
#include "features/pos/sale_action_sheet.h"
#include "local_db/tavlem_local_database.h"
#include "services/printer_service.h"
#include "support/await_task.h"
#include "ui/help/sheet_help_body.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

namespace {

// One preview with the steps it should offer: the catalogue minus the ids in missing.
struct SalesTourCase {
    const char* name;
    // A function instead of a running task, so that a sheet opens only when the loop reaches its
    // row.
    std::function<QCoro::Task<void>(QWidget*)> open;
    QList<PageHelpStep> catalogue;
    QStringList missing; // steps whose control this record or mode does not show
};

QStringList salesTourIds(const QList<PageHelpStep>& steps) {
    QStringList ids;
    for (const PageHelpStep& step : steps) ids.append(step.id);
    return ids;
}

// The returned function keeps a copy of the services but only the bare pointer to section, so
// section has to be a string literal or something else that outlives the table.
std::function<QCoro::Task<void>(QWidget*)> homePreview(const char* section, const PosRootServices& pos) {
    return [section, pos](QWidget* context) {
        return showHomeHelpPreview(context, QString::fromLatin1(section), posServices(pos), {});
    };
}

// The type keeps its default for most rows, even where the section is EXPENSE or another record
// kind. Only the purchase return row passes its own.
std::function<QCoro::Task<void>(QWidget*)> historyPreview(const char* section, const char* type = "SALE") {
    return [section, type](QWidget* context) {
        return showHistoryHelpPreview(context, QString::fromLatin1(section), QString::fromLatin1(type));
    };
}

} // namespace

// The sales and history sheets in a 1280x800 window over a real database
// file, with the keyboard host, driven by keys.
class SalesSheetTourTest : public HistoryPageTest {
protected:
    // The tests drive the sheets through focus and key presses, which need a shown and active
    // window.
    void SetUp() override {
        HistoryPageTest::SetUp();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Returns the last visible body the search meets, so with a lesson open over the details sheet
    // the later one wins. It gives null while no sheet is up, which is why callers poll it through
    // waitUntil.
    SheetHelpBody* topBody() const {
        SheetHelpBody* top = nullptr;
        for (TavlemBottomSheet* sheet : window->findChildren<TavlemBottomSheet*>())
            if (sheet->isVisible())
                for (SheetHelpBody* body : sheet->findChildren<SheetHelpBody*>())
                    if (body->isVisible()) top = body;
        return top;
    }

    // A snapshot of row counts by table name. Two snapshots compare equal only if they hold the
    // same tables with the same number of rows.
    static QMap<QString, int> rowsPerTable() {
        TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
        QMap<QString, int> rows;
        // Names starting with sqlite_ belong to SQLite itself and are left out.
        for (const DbRow& table : db.select(
                 QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))) {
            const QString name = table.value(QStringLiteral("name")).toString();
            // Selects one constant per row, so the size of the result is the row count. The quotes
            // make the name an identifier even if it is also an SQL keyword.
            rows.insert(name, db.select(QStringLiteral("SELECT 1 FROM \"%1\"").arg(name)).size());
        }
        return rows;
    }

    // Gives the position among the available steps, which is what goTo takes. It can be lower than
    // the position in the catalogue, because steps without a shown control are left out. An
    // unknown id gives -1.
    static int indexOf(const PageHelpController* tour, const QString& id) {
        return int(salesTourIds(tour->availableSteps()).indexOf(id));
    }
};

TEST_F(SalesSheetTourTest, EveryPreviewShowsAndOutlinesEachStepsControlAndTheWalkWritesNothing) {
    // Steps absent from the sale, purchase and return selection previews alike; those rows add
    // their own ids to it.
    const QStringList notDetails{"actor", "amount", "device", "audit"};
    // The last column lists what a preview leaves out. The sale row starts from 13 catalogue ids
    // and loses actor, amount, device, audit and note, which leaves 8: intro, identity, customer,
    // phone, items, money, print and return.
    const QList<SalesTourCase> cases{
        {"goods", homePreview("goods", posRoot()), saleSheetHelpSteps(QStringLiteral("goods"), true), {}},
        {"pos", homePreview("pos", posRoot()), saleSheetHelpSteps(QStringLiteral("pos"), false), {}},
        {"wallets", homePreview("wallets", posRoot()), saleSheetHelpSteps(QStringLiteral("wallets"), false), {}},
        {"confirm", homePreview("confirm", posRoot()), confirmSheetHelpSteps(true), {}},
        {"sale", historyPreview("SALE"), historyDetailsHelpSteps(false, QStringLiteral("SALE")),
         notDetails + QStringList{"note"}},
        {"purchase", historyPreview("PURCHASE"), historyDetailsHelpSteps(false, QStringLiteral("PURCHASE")),
         notDetails + QStringList{"phone", "note"}},
        {"expense",
         historyPreview("EXPENSE"),
         historyDetailsHelpSteps(false, QStringLiteral("EXPENSE")),
         {"actor", "customer", "phone", "money", "device", "audit"}},
        {"transaction",
         historyPreview("TRANSACTION"),
         historyDetailsHelpSteps(false, QStringLiteral("TRANSACTION")),
         {"actor", "items", "money", "device", "audit"}},
        {"repair",
         historyPreview("MAINTENANCE"),
         historyDetailsHelpSteps(false, QStringLiteral("MAINTENANCE")),
         {"actor", "items", "amount", "audit"}},
        {"cash audit",
         historyPreview("CASH_AUDIT"),
         historyDetailsHelpSteps(false, QStringLiteral("CASH_AUDIT")),
         {"actor", "customer", "phone", "items", "money", "amount", "device", "print"}},
        {"return selection", historyPreview("returnSelection"), historyDetailsHelpSteps(true, QStringLiteral("SALE")),
         notDetails + QStringList{"note", "money", "print"}},
        {"sale return", historyPreview("returnConfirm"), historyReturnHelpSteps(false), {}},
        {"purchase return", historyPreview("returnConfirm", "PURCHASE"), historyReturnHelpSteps(true), {}},
        {"period filter", historyPreview("filter"), historyFilterHelpSteps(), {}},
    };
    // Taken before the first preview opens and compared after the last one has closed, so one pair
    // of snapshots covers all the rows.
    const QMap<QString, int> before = rowsPerTable();
    const bool printPreference = InvoicePrintPreference::load();
    for (const SalesTourCase& item : cases) {
        SCOPED_TRACE(item.name);
        QStringList expected = salesTourIds(item.catalogue);
        // Removing ids keeps the order of the rest, so the comparison below checks order as well
        // as presence.
        for (const QString& id : item.missing) expected.removeAll(id);
        auto preview = item.open(window.get());
        SheetHelpBody* body = nullptr;
        // The condition also stores the body it finds, and tests it for null before asking for its
        // controller. It waits for a running tour, as an open sheet alone is not enough here.
        ASSERT_TRUE(waitUntil([&] { return (body = topBody()) && body->controller()->active(); }))
            << "a preview starts its tour";
        PageHelpController* tour = body->controller();
        processEvents();
        EXPECT_EQ(salesTourIds(tour->availableSteps()), expected);
        // Each step shows its control: the tab or wallet choice of its section is opened and the control outlined.
        for (int i = 0; i < tour->availableSteps().size(); ++i) {
            // The step is copied and the list asked for again on each pass, because goTo can
            // switch a tab or choice inside the sheet.
            const PageHelpStep step = tour->availableSteps().at(i);
            tour->goTo(i);
            // The intro has no control to outline.
            if (step.targetKey.isEmpty()) continue;
            EXPECT_TRUE(waitUntil([&] { return tour->targetRect(step.targetKey).has_value(); }))
                << step.id.toStdString();
        }
        // Whatever is pressed in the lesson writes nothing.
        for (TavlemRaisedButton* button : body->window()->findChildren<TavlemRaisedButton*>())
            if (button->isVisible() && inventoryHelpBlocked(button, false) && button->objectName() != u"details-close")
                button->click();
        // Lets anything the clicks have queued run before the tour is ended, so a late write would
        // still show in the final counts.
        processEvents();
        press(Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return preview.isReady(); })) << "the preview closes when its tour ends";
        // Carries out pending deleteLater calls now, so that the next row's search does not meet
        // this row's widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(rowsPerTable(), before);
    EXPECT_EQ(rowsPerTable().value(QStringLiteral("local_outbox_operations")), 0);
    // The print preference is compared on its own, next to the row counts.
    EXPECT_EQ(InvoicePrintPreference::load(), printPreference);
}

TEST_F(SalesSheetTourTest, TheWalletTourShowsEachChoiceAndGivesTheCashierHersBack) {
    SaleActionOptions options;
    options.walletDailyUsage = 200;
    options.walletMaxDailyLimit = 1000;
    auto answer = showSaleActionBottomSheet(window.get(), QStringLiteral("wallets"), QStringLiteral("فودافون كاش"), 500,
                                            0, 0, options);
    SheetHelpBody* body = nullptr;
    // Waits only for the sheet to appear; its tour is not running yet.
    ASSERT_TRUE(waitUntil([&] { return (body = topBody()) != nullptr; }));
    auto* sheet = body->findChild<SaleActionSheet*>();
    ASSERT_TRUE(sheet);
    // Filled in before the tour starts, so the checks after it can tell that the tour left the
    // entries as they were.
    sheet->cashField()->setText(QStringLiteral("100"));
    sheet->amountField()->setText(QStringLiteral("95"));
    PageHelpController* tour = body->controller();
    EXPECT_EQ(tour->title(), QStringLiteral("شرح الإضافة للسلة"));
    EXPECT_FALSE(tour->active()) << "outside a preview the tour waits for the orb";
    ASSERT_TRUE(body->helpOrb());
    // Starts the tour by keyboard: focus on the orb, then Space.
    body->helpOrb()->setFocus();
    press(Qt::Key_Space);
    ASSERT_TRUE(tour->active());
    // All 8 wallet steps have a control here: intro, balance, limits, deposit, withdraw, cash,
    // amount and submit.
    EXPECT_EQ(tour->availableSteps().size(), 8);

    sheet->submitButton()->click();
    processEvents();
    EXPECT_FALSE(answer.isReady()) << "nothing is added during the tour";
    tour->goTo(indexOf(tour, QStringLiteral("withdraw")));
    EXPECT_EQ(sheet->walletAction(), SaleActionSheet::kWithdrawal);
    screenshot(QStringLiteral("sale_sheet_wallet_tour"));
    tour->goTo(indexOf(tour, QStringLiteral("deposit")));
    EXPECT_EQ(sheet->walletAction(), SaleActionSheet::kDeposit);
    // Ends on withdrawal on purpose: the deposit seen after Escape can then only come from
    // restoring the choice, not from the last step shown.
    tour->goTo(indexOf(tour, QStringLiteral("withdraw")));

    press(Qt::Key_Escape);
    EXPECT_FALSE(tour->active());
    EXPECT_EQ(sheet->walletAction(), SaleActionSheet::kDeposit) << "the cashier's choice is back";
    EXPECT_FALSE(answer.isReady()) << "Esc ended only the tour";
    EXPECT_EQ(sheet->cashField()->text(), QStringLiteral("100"));
    // The same button that did nothing during the tour now closes the sheet with a result.
    activate(sheet->submitButton());
    ASSERT_TRUE(waitUntil([&] { return answer.isReady(); }));
    const std::optional<SaleActionResult> line = QCoro::waitFor(std::move(answer));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->actionType, SaleActionSheet::kDeposit);
    // A deposit's line carries the amount negated: 95 in the amount field becomes a quantity of
    // -95.
    EXPECT_DOUBLE_EQ(line->quantity, -95);
}

TEST_F(SalesSheetTourTest, TheConfirmTourOpensEachPaymentTabAndIssuesNothingUntilItEnds) {
    auto answer = showConfirmInvoiceSheet(window.get(), 300, nullptr, posServices(posRoot()));
    SheetHelpBody* body = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (body = topBody()) != nullptr; }));
    auto* sheet = body->findChild<ConfirmInvoiceSheet*>();
    ASSERT_TRUE(sheet);
    sheet->nameField()->setText(QStringLiteral("سامي"));
    // The starting tab has to be known, because the end of the test expects the tour to return to
    // it.
    ASSERT_EQ(sheet->tabs()->currentIndex(), ConfirmInvoiceSheet::Full);
    PageHelpController* tour = body->controller();
    EXPECT_EQ(tour->title(), QStringLiteral("شرح تأكيد الفاتورة"));
    body->helpOrb()->setFocus();
    press(Qt::Key_Space);
    ASSERT_TRUE(tour->active());
    // Built with false, the expected list has 14 steps, without the drawer step.
    EXPECT_EQ(salesTourIds(tour->availableSteps()), salesTourIds(confirmSheetHelpSteps(false)))
        << "no drawer is set up";

    const bool printBefore = InvoicePrintPreference::load();
    sheet->printBox()->click();
    sheet->submitButton()->click();
    processEvents();
    // The stored preference serves as the expected state of the box too, so both must be what they
    // were before the click.
    EXPECT_EQ(sheet->printBox()->isChecked(), printBefore);
    EXPECT_EQ(InvoicePrintPreference::load(), printBefore) << "the tour changes no preference";
    EXPECT_FALSE(answer.isReady()) << "nothing is issued during the tour";

    tour->goTo(indexOf(tour, QStringLiteral("paid")));
    EXPECT_EQ(sheet->tabs()->currentIndex(), ConfirmInvoiceSheet::Partial);
    // The control can be outlined only once it has a place on screen, so the screenshot waits for
    // that.
    ASSERT_TRUE(waitUntil([&] { return tour->targetRect(QStringLiteral("confirm.paid")).has_value(); }));
    screenshot(QStringLiteral("confirm_sheet_partial_tour"));
    tour->goTo(indexOf(tour, QStringLiteral("change")));
    EXPECT_EQ(sheet->tabs()->currentIndex(), ConfirmInvoiceSheet::Full);
    // Leaves the tour on the partial tab, so that finding the full tab after Escape shows it was
    // put back.
    tour->goTo(indexOf(tour, QStringLiteral("debt")));
    EXPECT_EQ(sheet->tabs()->currentIndex(), ConfirmInvoiceSheet::Partial);

    press(Qt::Key_Escape);
    EXPECT_FALSE(tour->active());
    EXPECT_EQ(sheet->tabs()->currentIndex(), ConfirmInvoiceSheet::Full) << "the tab in use is back";
    EXPECT_FALSE(answer.isReady());
    activate(sheet->submitButton());
    ASSERT_TRUE(waitUntil([&] { return answer.isReady(); }));
    const std::optional<ConfirmInvoiceResult> settled = QCoro::waitFor(std::move(answer));
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->customerName, QStringLiteral("سامي"));
    // No sum was typed, so the full payment tab settles the whole total of 300.
    EXPECT_DOUBLE_EQ(settled->paidAmount, 300);
}

TEST_F(SalesSheetTourTest, TheDetailsTourOpensTheReturnLessonAndItsExitEndsBothTours) {
    InvoiceDetailsOptions options;
    options.returns = returns;
    auto details = showInvoiceDetailsSheet(window.get(), historyExample(QStringLiteral("SALE")), options);
    SheetHelpBody* body = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (body = topBody()) != nullptr; }));
    PageHelpController* tour = body->controller();
    EXPECT_EQ(tour->title(), QStringLiteral("شرح تفاصيل السجل"));
    body->helpOrb()->setFocus();
    press(Qt::Key_Space);
    ASSERT_TRUE(tour->active());
    auto* print = window->findChild<QWidget*>(QStringLiteral("details-print"));
    ASSERT_TRUE(print);
    EXPECT_TRUE(inventoryHelpBlocked(print, false)) << "print, return and the expense return wait for the tour's end";

    // The nested lesson is opened from the card of the return step, so the tour has to stand on
    // that step and its card must have been laid out. The button's name is help-action- followed
    // by the action's id.
    tour->goTo(indexOf(tour, QStringLiteral("return")));
    processEvents();
    auto* action = window->findChild<QPushButton*>(QStringLiteral("help-action-returnSelection"));
    ASSERT_TRUE(action);
    QTest::keyClick(action, Qt::Key_Space);
    SheetHelpBody* nested = nullptr;
    // Until the lesson appears, topBody still returns the details body, so the condition also asks
    // for a different one with a running tour.
    ASSERT_TRUE(waitUntil([&] { return (nested = topBody()) && nested != body && nested->controller()->active(); }));
    EXPECT_EQ(nested->controller()->availableSteps().first().title, QStringLiteral("اختيار بنود المرتجع"));
    auto* subtitle = nested->frame()->header()->findChild<QLabel*>(QStringLiteral("help-subtitle"));
    ASSERT_TRUE(subtitle);
    EXPECT_TRUE(subtitle->text().startsWith(QStringLiteral("معاينة تعليمية • شرح تفاصيل العملية ← ")));
    screenshot(QStringLiteral("history_return_selection_tour"));

    auto* exit = nested->frame()->header()->findChild<QPushButton*>(QStringLiteral("help-exit"));
    ASSERT_TRUE(exit);
    QTest::keyClick(exit, Qt::Key_Space);
    // Read straight after the key press, without waiting: the outer tour must end together with
    // the inner one. Only the closing of the lesson's sheet is waited for.
    EXPECT_FALSE(tour->active()) << "the lesson's exit ends the details tour too";
    ASSERT_TRUE(waitUntil([&] { return topBody() == body; })) << "the lesson closes, the details stay";
    EXPECT_FALSE(details.isReady());
    EXPECT_FALSE(inventoryHelpBlocked(print, false));
    // With no tour left to end, this Escape reaches the sheet itself.
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return details.isReady(); })) << "Esc without a tour closes the sheet";
}
