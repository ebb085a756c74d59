/*
 * Checks the guided tours of the accounts page, its sheets and its statement pages, together with
 * the previews that show them on example data. A tour controller walks through steps whose targets
 * are controls registered by the page or sheet, and a step counts as available once its control is
 * there. While a tour runs, the controls beneath it must do nothing; when it ends, they work
 * again. Previews push an example page on the page stack, run their tour and must leave both the
 * stack and the stored data as they were.
 */
#include "features/transactions/accounts_page_fixture.h"

#include "features/transactions/customer_details_screen.h"
#include "features/transactions/customer_form_sheet.h"
#include "features/transactions/statement_table.h"
#include "features/transactions/transactions_help_previews.h"
#include "ui/help/page_help.h"
#include "ui/help/page_help_overlay.h"
#include "ui/help/sheet_help_body.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_page_stack.h"

#include "ui/widgets/tavlem_raised_button.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Adds two stored accounts and the means to find and start a sheet's tour to the accounts page
// fixture.
class AccountsSheetToursTest : public AccountsPageTest {
protected:
    // Two accounts, one entry each: ريم "له" 50 yesterday, سامي "عليه" 900 three days ago.
    void storeRimAndSami() {
        storeCustomer(QStringLiteral("r"), QStringLiteral("ريم"));
        storeCustomer(QStringLiteral("s"), QStringLiteral("سامي"));
        storeEntry(QStringLiteral("e1"), QStringLiteral("r"), QStringLiteral("ريم"), QStringLiteral("له"), 50,
                   QDateTime::currentDateTime().addDays(-1));
        storeEntry(QStringLiteral("e2"), QStringLiteral("s"), QStringLiteral("سامي"), QStringLiteral("عليه"), 900,
                   QDateTime::currentDateTime().addDays(-3));
    }

    // The card that the tour's card step outlines.
    static QWidget* cardOfCardStep(const PageHelpController* tour) {
        // The step's target is a child widget placed in the card, so its parent is the card
        // itself. Null means that no card has registered for the step.
        QWidget* mark = tour->target(QStringLiteral("transactions.card"));
        return mark ? mark->parentWidget() : nullptr;
    }

    // Goes through the sheets in child order and keeps the last visible one that has a help body,
    // so with nested sheets the later one wins. Sheets without help are passed over, and null
    // means there is none.
    SheetHelpBody* topHelpBody() const {
        SheetHelpBody* top = nullptr;
        for (TavlemBottomSheet* sheet : window->findChildren<TavlemBottomSheet*>())
            if (sheet->isVisible())
                if (auto* body = sheet->findChild<SheetHelpBody*>()) top = body;
        return top;
    }

    // Starts the top sheet's tour from its help orb, by keys.
    PageHelpController* startSheetTour() {
        // Returns null when there is no help body, no orb on it, or the tour did not become active
        // after the press, so one assertion in the test covers all three.
        SheetHelpBody* body = topHelpBody();
        if (!body || !body->helpOrb()) return nullptr;
        activate(body->helpOrb());
        return body->controller()->active() ? body->controller() : nullptr;
    }
};

TEST_F(AccountsSheetToursTest, TheFilterAndOptionsSheetsShowEveryStepAndChooseNothingDuringTheirTours) {
    storeRimAndSami();
    openAccounts();
    ASSERT_EQ(shownIds(), (QStringList{QStringLiteral("r"), QStringLiteral("s")}));

    // The filter sheet comes first, then the options sheet. Each gets a tap during its tour and is
    // used again afterwards, to show that the block lifts.
    activate(accounts->filterButton());
    PageHelpController* tour = startSheetTour();
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->title(), QStringLiteral("دليل المعاملات"));
    EXPECT_EQ(tour->availableSteps().size(), 5) << "every step's control is registered in the sheet";
    auto* amount = shown<TavlemListTile>(QStringLiteral("filter-amount"));
    auto* apply = shown<QWidget>(QStringLiteral("filter-apply"));
    EXPECT_TRUE(inventoryHelpBlocked(amount, false));
    EXPECT_TRUE(inventoryHelpBlocked(apply, false)) << "the pinned apply button is under the tour";
    // Emitting the signal directly goes past any blocking of keys and clicks, so this checks that
    // the row's own handler holds back during a tour.
    emit amount->tapped();
    press(Qt::Key_Escape);
    EXPECT_FALSE(tour->active());
    ASSERT_EQ(openSheets(), 1) << "Esc ended only the tour";
    // Applying now would bring out a choice that the earlier tap had quietly stored, so the
    // unchanged order afterwards shows that nothing was kept.
    activate(apply);
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    EXPECT_EQ(accounts->sortOrder(), AccountSort::LatestInteraction) << "a tap during the tour chose nothing";

    activate(accounts->filterButton());
    pressShown<TavlemListTile>(QStringLiteral("filter-amount"));
    pressShown<TavlemRaisedButton>(QStringLiteral("filter-apply"));
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    EXPECT_EQ(accounts->sortOrder(), AccountSort::LargestAmount) << "after the tour the sheet works";
    // Sami's 900 is a debt and Reem's 50 a credit, yet Sami comes first: the order goes by size,
    // not by sign. By signed value, 50 would stand above -900.
    EXPECT_EQ(shownIds(), (QStringList{QStringLiteral("s"), QStringLiteral("r")}));

    activate(card(QStringLiteral("r"))->optionsButton());
    tour = startSheetTour();
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->availableSteps().size(), 3);
    auto* edit = shown<TavlemListTile>(QStringLiteral("account-edit"));
    emit edit->tapped();
    // The one open sheet is the options sheet. An edit that got through would have opened the
    // customer form.
    EXPECT_EQ(openSheets(), 1) << "the edit row does nothing during the tour";
    press(Qt::Key_Escape);
    activate(edit);
    auto* form = shown<CustomerFormSheet>(QStringLiteral("customer-form-sheet"));
    ASSERT_TRUE(form) << "after the tour the edit row opens the form";
}

TEST_F(AccountsSheetToursTest, TheAccountsStepOutlinesTheCardsShownAndLeavesItsHelpCardRoomForAllItsText) {
    storeRimAndSami();
    PageHelpController tour(transactionsPageHelpSteps(), {.title = QStringLiteral("دليل المعاملات")});
    // Published before the page is built, so the page can find this tour in the window above it
    // when its controls register.
    PageHelpScope::publish(window.get(), &tour);
    openAccounts();
    tour.start();
    ASSERT_TRUE(tour.active());
    auto* overlay =
        new PageHelpOverlay(&tour, {.toolbar = nullptr, .surface = nullptr, .pageBorder = true}, window.get());
    const QList<PageHelpStep> steps = tour.availableSteps();
    // Turns the step's id into its position among the available steps, which is what the
    // controller's index counts.
    const auto accountsStep =
        std::find_if(steps.begin(), steps.end(), [](const PageHelpStep& s) { return s.id == u"accounts"; }) -
        steps.begin();
    processEvents();
    // Return moves to the next step. The limit of ten presses keeps a tour that does not advance
    // from looping forever; the assertion after it then reports the wrong step.
    for (int i = 0; i < 10 && tour.index() < accountsStep; ++i) press(Qt::Key_Return);
    ASSERT_EQ(tour.currentStep().id, QStringLiteral("accounts"));
    ASSERT_TRUE(waitUntil([&] { return overlay->hole().has_value(); }));

    // Brings each card's rectangle into window coordinates, so that the two can be joined and
    // compared with the overlay's hole.
    auto inOverlay = [&](const QWidget* w) { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); };
    const QRect cards = inOverlay(card(QStringLiteral("r"))) | inOverlay(card(QStringLiteral("s")));
    EXPECT_TRUE(overlay->hole()->contains(cards)) << "both cards are outlined";
    // A small margin of six pixels is allowed around the outline: with cards ending at 400, the
    // hole may end at 406 at most.
    EXPECT_LE(overlay->hole()->bottom(), cards.bottom() + 4 + 2) << "and not the empty room below them";
    const PageHelpCard* help = overlay->card();
    EXPECT_FALSE(help->geometry().intersects(*overlay->hole()));
    // heightFor() with practically no height limit gives the height that the whole text needs at
    // this width. An equal height means that nothing was cut to fit.
    EXPECT_EQ(help->height(), help->heightFor(help->width(), QWIDGETSIZE_MAX))
        << "the step's text shows whole, unscrolled";
    // The controller is a local of this test, so its tour is ended here and not left running when
    // it goes out of scope.
    tour.exit();
}

TEST_F(AccountsSheetToursTest, APreviewOpensItsSheetOverItsExamplePageWalksItsTourAndClosesBoth) {
    // Each case names a help section, the sheet it must open and the kind of example page beneath:
    // the statement page when the last value is true, otherwise the accounts page.
    const struct {
        const char* section;
        const char* sheet;
        bool overStatement;
    } cases[] = {{"filter", "account-filter-sheet", false},
                 {"summaryPdf", "summary-pdf-options", false},
                 {"customerOptions", "customer-options", false},
                 {"archive", "statement-archive-sheet", true},
                 {"statementPdf", "statement-pdf-sheet", true}};
    // One stored customer and no entries. The example pages show other counts, so example data can
    // be told from stored data, and the unchanged counts at the end show that the previews wrote
    // nothing.
    storeCustomer(QStringLiteral("r"), QStringLiteral("ريم"));
    openAccounts();
    TavlemPageStack* stack = TavlemPageStack::of(accounts);
    ASSERT_TRUE(stack);
    const QList<CustomerModel> customersBefore = storedCustomers();
    for (const auto& item : cases) {
        // Names the section in any failure, since all five cases run through the same lines.
        SCOPED_TRACE(item.section);
        const QString section = QString::fromLatin1(item.section);
        int exits = 0;
        // The callback counts requests to leave the help. Walking a tour to its end is not one, so
        // the count must still be zero when the preview closes.
        auto preview = showTransactionsHelpPreview(accounts, section, [&exits] { ++exits; });
        SheetHelpBody* body = nullptr;
        // The sheet and its tour come up through the event loop. The body is looked up on each
        // poll, and only one whose tour is already active is accepted.
        ASSERT_TRUE(waitUntil([&] { return (body = topHelpBody()) && body->controller()->active(); }));
        // Depth counts the pages pushed above the accounts page: one now, and zero again when the
        // preview has closed.
        ASSERT_EQ(stack->depth(), 1) << "the example page stands under the sheet";
        EXPECT_TRUE(body->window()->findChild<QWidget*>(QString::fromLatin1(item.sheet)));
        EXPECT_FALSE(body->helpOrb()) << "a preview starts its tour by itself";
        const QList<PageHelpStep> steps = transactionsSheetHelpSteps(section);
        auto* subtitle = body->frame()->header()->findChild<QLabel*>(QStringLiteral("help-subtitle"));
        ASSERT_TRUE(subtitle);
        EXPECT_TRUE(
            subtitle->text().startsWith(QStringLiteral("معاينة تعليمية • شرح المعاملات ← ") + steps.first().title));
        if (item.overStatement) {
            auto* statement = qobject_cast<CustomerDetailsScreen*>(stack->top());
            ASSERT_TRUE(statement);
            EXPECT_FALSE(statement->showsArchived());
            EXPECT_EQ(statement->rows().size(), 3) << "the example rows";
            EXPECT_FALSE(statement->helpController()->active()) << "the sheet's tour runs instead of the page's";
        } else {
            auto* examplePage = stack->top()->findChild<TransactionsScreen*>();
            ASSERT_TRUE(examplePage && examplePage->isPreview());
            // The example page lets mouse events pass through it, so clicks do not operate its
            // controls.
            EXPECT_TRUE(examplePage->testAttribute(Qt::WA_TransparentForMouseEvents));
            EXPECT_TRUE(waitUntil([&] { return examplePage->shownAccounts().size() == 2; }))
                << "the two example customers";
            // The page's controls answer to its own tour, the card step to the first card.
            PageHelpController* pageTour = examplePage->helpController();
            EXPECT_EQ(pageTour->title(), QStringLiteral("دليل المعاملات"));
            // Steps without a target key describe the page as a whole and have no control to find,
            // so they are skipped.
            for (const PageHelpStep& step : transactionsPageHelpSteps())
                if (!step.targetKey.isEmpty()) {
                    EXPECT_TRUE(pageTour->target(step.targetKey)) << step.targetKey.toStdString();
                }
            EXPECT_EQ(cardOfCardStep(pageTour), examplePage->cards().first());
        }

        // The card's next button walks every step and the last ends the tour (a
        // sheet's card is not reached by the arrow keys yet: it is clicked).
        PageHelpController* tour = body->controller();
        ASSERT_EQ(tour->availableSteps().size(), steps.size()) << "every step's control is registered in the sheet";
        auto* next = shown<QPushButton>(QStringLiteral("help-next"));
        ASSERT_TRUE(next);
        // After click number n the tour stands at index n. With five steps, four clicks reach
        // index 4 and the fifth ends the tour, so there is no index to wait for after the last
        // one.
        for (int step = 1; step <= steps.size(); ++step) {
            QTest::mouseClick(next, Qt::LeftButton);
            if (step < steps.size()) {
                ASSERT_TRUE(waitUntil([&] { return tour->index() == step; }));
            }
        }
        EXPECT_TRUE(waitUntil([&] { return preview.isReady(); })) << "the sheet and its page close when the tour ends";
        // Each case must leave the stack empty, because the next one expects its example page to
        // be the only one pushed.
        EXPECT_EQ(stack->depth(), 0);
        EXPECT_EQ(exits, 0);
    }
    // Five previews, among them the archiving one, have run by now. No customer or entry was
    // added, no archiving was queued, and the real page's order is unchanged.
    EXPECT_EQ(storedCustomers().size(), customersBefore.size());
    EXPECT_TRUE(storedEntries().isEmpty());
    EXPECT_EQ(outboxCount(QStringLiteral("set_transactions_archived")), 0);
    EXPECT_EQ(accounts->sortOrder(), AccountSort::LatestInteraction);
}

TEST_F(AccountsSheetToursTest, TheTabTourFindsEveryControlAndStartsOnlyWhileThePageIsShown) {
    storeRimAndSami();
    // The shell publishes its tour of the tab above the page.
    PageHelpController tour(transactionsPageHelpSteps(), {.title = QStringLiteral("دليل المعاملات")});
    PageHelpScope::publish(window.get(), &tour);
    openAccounts();
    ASSERT_EQ(shownIds(), (QStringList{QStringLiteral("r"), QStringLiteral("s")}));
    // The page also has a tour controller of its own. The one published by the window is a
    // different object, and the page's controls have to register with it as well.
    EXPECT_NE(accounts->helpController(), &tour);

    tour.start();
    ASSERT_TRUE(tour.active());
    EXPECT_EQ(tour.availableSteps().size(), transactionsPageHelpSteps().size()) << "every control is registered";
    EXPECT_EQ(cardOfCardStep(&tour), card(QStringLiteral("r")));
    // Besides the shared step for the first card, each card registers under its account's name, so
    // a tour can point at a customer who is not first.
    EXPECT_EQ(tour.target(QStringLiteral("coach.customer.سامي")), card(QStringLiteral("s")))
        << "every card answers to its name";
    tour.exit();

    // A new order moves the card step to the new first card.
    activate(accounts->filterButton());
    pressShown<TavlemListTile>(QStringLiteral("filter-amount"));
    pressShown<TavlemRaisedButton>(QStringLiteral("filter-apply"));
    ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    ASSERT_EQ(shownIds(), (QStringList{QStringLiteral("s"), QStringLiteral("r")}));
    // The largest amount puts Sami first, so the same step must now lead to his card. A target
    // fixed when the page opened would still point at Reem's.
    EXPECT_EQ(cardOfCardStep(&tour), card(QStringLiteral("s")));

    // Under another page the tab's tour does not start; back on the page it does.
    TavlemPageStack* stack = TavlemPageStack::of(accounts);
    // Any other page will do here; it only has to cover the accounts page. The controls stay
    // registered but are not shown, and the start must be refused.
    stack->push(new TavlemPage(QStringLiteral("صفحة أخرى")));
    processEvents();
    tour.start();
    EXPECT_FALSE(tour.active());
    // Uncovering the page is enough for the tour to start again, with no new registration or
    // reload by the test.
    stack->popAll();
    processEvents();
    tour.start();
    EXPECT_TRUE(tour.active());
    tour.exit();
}

// Unlike the sheet previews, these run the tour on the statement page itself. Nothing is stored
// beforehand, so the rows come from the example, and the empty entry list at the end shows that
// none of them was saved.
TEST_F(AccountsSheetToursTest, TheStatementPreviewsRunTheirOwnTourOverTheExampleRowsAndCloseAfterIt) {
    const struct {
        const char* section;
        bool archived;
    } cases[] = {{"statement", false}, {"archived", true}};
    openAccounts();
    TavlemPageStack* stack = TavlemPageStack::of(accounts);
    for (const auto& item : cases) {
        SCOPED_TRACE(item.section);
        const QString section = QString::fromLatin1(item.section);
        int exits = 0;
        auto preview = showTransactionsHelpPreview(accounts, section, [&exits] { ++exits; });
        CustomerDetailsScreen* statement = nullptr;
        // The top page is cast again on every poll. The cast gives null for a page of another
        // kind, and the wait goes on until the statement's tour is running.
        ASSERT_TRUE(waitUntil([&] {
            statement = qobject_cast<CustomerDetailsScreen*>(stack->top());
            return statement && statement->helpController()->active();
        }));
        PageHelpController* tour = statement->helpController();
        EXPECT_EQ(statement->showsArchived(), item.archived);
        EXPECT_EQ(tour->title(), QStringLiteral("دليل كشف الحساب"));
        processEvents();
        EXPECT_EQ(tour->availableSteps().size(), transactionsSheetHelpSteps(section).size())
            << "every step's control is registered on the page";
        auto* subtitle = statement->findChild<QLabel*>(QStringLiteral("help-subtitle"));
        ASSERT_TRUE(subtitle);
        EXPECT_EQ(subtitle->text(), QStringLiteral("معاينة تعليمية • كشف الحساب"));
        // The table is blocked while the page's tour runs, as the controls in a sheet are under
        // the sheet's tour.
        EXPECT_TRUE(inventoryHelpBlocked(statement->table(), false));

        // A card's action opens its preview above the page; Esc goes to that preview first.
        const PageHelpAction action = tour->availableSteps().at(1).actions.first();
        // Calls the controller directly instead of pressing the button on the help card, so this
        // checks what the action does and not how the button is reached.
        tour->onAction(action.id, nullptr);
        SheetHelpBody* nested = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (nested = topHelpBody()) && nested->controller()->active(); }));
        auto* nestedSubtitle = nested->frame()->header()->findChild<QLabel*>(QStringLiteral("help-subtitle"));
        ASSERT_TRUE(nestedSubtitle);
        EXPECT_TRUE(nestedSubtitle->text().startsWith(QStringLiteral("معاينة تعليمية • شرح كشف الحساب ← ")));
        press(Qt::Key_Escape);
        // Closing the nested sheet is waited for before the page's tour is checked, so that Escape
        // is known to have been used up by the sheet.
        ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
        EXPECT_TRUE(tour->active()) << "the page's tour goes on after the nested preview";

        // Going back during the tour ends it; the preview page then closes itself.
        statement->requestBack();
        EXPECT_FALSE(tour->active());
        EXPECT_TRUE(waitUntil([&] { return preview.isReady(); }));
        EXPECT_EQ(stack->depth(), 0);
        // Going back closes the preview without counting as a request to leave the help, just as
        // finishing the tour does.
        EXPECT_EQ(exits, 0);
    }
    EXPECT_TRUE(storedEntries().isEmpty());
}
