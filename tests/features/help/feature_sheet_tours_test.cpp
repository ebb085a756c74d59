/*
 * Runs the guided tours of the repair-job and statistics screens over the real sheets, dialogs and
 * pages, and checks what they show, what they block and how they end. A preview opens a screen
 * with its tour running and returns a task that becomes ready once the tour has ended and the
 * screen has closed; other tests open a screen normally and start the tour themselves. Tours are
 * found by searching the live widgets, so a test waits until one is running before it touches it.
 * Closing happens later, from the event loop, so results are waited for, and pointers that must
 * outlive a tour's end are QPointers.
 */
#include "features/history/history_fixture.h"

#include "app/feature_help_previews.h"
#include "features/help/help_examples.h"
#include "features/maintenance/maintenance_help_previews.h"
#include "features/maintenance/maintenance_help_steps.h"
#include "features/maintenance/maintenance_job_sheets.h"
#include "features/statistics/statistics_entries_screen.h"
#include "features/statistics/statistics_help_previews.h"
#include "features/statistics/statistics_help_steps.h"
#include "features/statistics/statistics_help_surface.h"
#include "support/await_task.h"
#include "support/screenshots.h"
#include "ui/help/page_help_overlay.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_page_stack.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

// One preview to open and the tour expected on it. The feature and section choose the preview,
// while the tour names the catalogue section its steps are compared with.
struct TourCase {
    const char* feature;
    const char* section;
    const char* tour;    // the catalogue section the preview's tour runs
    QStringList missing; // steps whose control the previewed screen does not show
};

// Keeps the order of the steps, so comparing two of these lists checks the sequence as well as the
// content.
QStringList stepIds(const QList<PageHelpStep>& steps) {
    QStringList ids;
    for (const PageHelpStep& step : steps) ids.append(step.id);
    return ids;
}

} // namespace

// The repair-job and statistics screens over a page stack in the 1280x800
// window of a saved shop with a real database file.
class FeatureSheetTourTest : public HistoryPageTest {
protected:
    // Puts the page stack with its base page into the window and shows it, since the searches
    // below count only visible widgets.
    void SetUp() override {
        HistoryPageTest::SetUp();
        base = new QLabel(QStringLiteral("الصفحة"));
        stack = new TavlemPageStack(base, window.get());
        window->layout()->addWidget(stack);
        window->show();
        window->activateWindow();
        processEvents();
    }

    // The tour running in the topmost sheet, dialog or page, or null.
    static PageHelpController* runningTour() {
        // The search covers all top-level widgets because a dialog is a window of its own. A later
        // match replaces an earlier one, and within one window the surfaces are searched after the
        // frames, so a surface's tour wins if both are visible and active.
        PageHelpController* found = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (SheetHelpFrame* frame : top->findChildren<SheetHelpFrame*>())
                if (frame->isVisible() && frame->controller() && frame->controller()->active())
                    found = frame->controller();
            for (StatisticsHelpSurface* surface : top->findChildren<StatisticsHelpSurface*>())
                if (surface->isVisible() && surface->controller() && surface->controller()->active())
                    found = surface->controller();
        }
        return found;
    }

    // True when no bottom sheet is visible in the window and no page lies on the stack above the
    // base.
    bool nothingShown() const {
        for (TavlemBottomSheet* sheet : window->findChildren<TavlemBottomSheet*>())
            if (sheet->isVisible()) return false;
        return stack->depth() == 0;
    }

    QLabel* base = nullptr;
    TavlemPageStack* stack = nullptr;
};

TEST_F(FeatureSheetTourTest, EachPreviewRunsItsTourOverTheRealScreenAndCloseWhenTheTourEnds) {
    const QList<TourCase> cases{
        {"maintenance", "add", "add", {}},
        {"maintenance", "edit", "edit", {}},
        {"maintenance", "menu", "menu", {"menu.DELIVER", "menu.MARK_REPAIRING"}},
        {"maintenance", "ready", "ready", {"menu.MARK_READY"}},
        {"maintenance", "details", "details", {}},
        {"maintenance", "addPart", "addPart", {}},
        {"maintenance", "parts", "parts", {}},
        {"maintenance", "pattern", "pattern", {}},
        {"maintenance", "report", "report", {}},
        {"statistics", "period", "period", {}},
        {"statistics", "activities", "activities", {}},
        {"statistics", "entries", "entries", {}},
        {"statistics", "inventory", "inventory", {}},
        {"statistics", "stockFilter", "stockFilter", {}},
        {"statistics", "request", "request", {}},
        {"statistics", "reorder", "reorder", {}},
        {"statistics", "invoice", "invoice", {}},
        {"statistics", "liquidity", "liquidity", {}},
    };
    for (const TourCase& item : cases) {
        SCOPED_TRACE(std::string(item.feature) + "/" + item.section);
        const QString tour = QString::fromLatin1(item.tour);
        QList<PageHelpStep> catalogue = QLatin1String(item.feature) == QLatin1String("maintenance")
                                            ? maintenanceSheetHelpSteps(tour)
                                            : statisticsDetailSteps(tour);
        // The expected list is the whole catalogue section minus the steps named as missing, so a
        // target that disappears from a screen, or one that appears unexpectedly, fails the case.
        QStringList expected = stepIds(catalogue);
        for (const QString& id : item.missing) expected.removeAll(id);

        // The invoice preview is a dialog with a loop of its own: looked at from inside it.
        QStringList shownSteps;
        bool checkedInside = false;
        // Declared after the variables its handler captures by reference, so it is destroyed
        // before them and cannot fire into dead ones.
        QTimer inside;
        inside.setInterval(5);
        // Fires every 5 ms until a tour is found, then records it once. The flag is set before
        // exit(), so a later tick does nothing, and the steps are read first, while the tour is
        // still running.
        QObject::connect(&inside, &QTimer::timeout, &inside, [&] {
            PageHelpController* running = runningTour();
            if (!running || checkedInside) return;
            checkedInside = true;
            shownSteps = stepIds(running->availableSteps());
            // Ending the tour closes the preview, which is also what lets a dialog with its own
            // loop return.
            running->exit();
        });
        // Must start before show(): for the invoice dialog, control may not come back here until
        // the handler has ended the tour.
        inside.start();
        auto preview = featureHelpPreviews(posRoot()).show(
            base, {QString::fromLatin1(item.feature), QString::fromLatin1(item.section), {}, {}});
        ASSERT_TRUE(waitUntil([&] { return checkedInside; }));
        EXPECT_EQ(shownSteps, expected) << "every target of the tour is on the previewed screen";
        EXPECT_TRUE(waitUntil([&] { return preview.isReady(); })) << "the preview closes once its tour ends";
        EXPECT_TRUE(nothingShown());
        // Widgets released with deleteLater() are deleted now, so that the next case's search does
        // not meet leftovers of this one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(FeatureSheetTourTest, TheStatisticsPageKeepsWorkingAfterItsTourEnds) {
    // The entries come from the example invoice and products of the help itself, so no sale has to
    // be stored in the database.
    const QList<StatisticsEntry> entries = StatisticsReportCalculator::entries(
        {HelpExamples::statisticsInvoice()}, StatisticsProductIndex(HelpExamples::statisticsProductRows()), {});
    StatisticsEntriesScreen::open(base, QStringLiteral("المبيعات"), entries, QStringLiteral("اليوم"), {});
    auto* page = qobject_cast<StatisticsEntriesScreen*>(stack->top());
    ASSERT_TRUE(page);
    auto* surface = page->findChild<StatisticsHelpSurface*>();
    ASSERT_TRUE(surface && surface->helpOrb());
    auto* search = page->findChild<QLineEdit*>(QStringLiteral("statistics-entries-search"));
    processEvents();

    // Here the tour is started with the page's own help button, not by a preview, so the page must
    // survive the end of the tour.
    activate(surface->helpOrb());
    PageHelpController* tour = surface->controller();
    ASSERT_TRUE(tour->active());
    EXPECT_EQ(tour->availableSteps().size(), 5);
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("help-toolbar")));
    EXPECT_EQ(search->focusPolicy(), Qt::NoFocus) << "the page takes no input during its tour";

    press(Qt::Key_Escape);
    EXPECT_FALSE(tour->active());
    EXPECT_EQ(stack->top(), page) << "Esc ended the tour, not the page";
    // The toolbar goes away after the tour is already inactive, so its removal is waited for
    // before the focus policy is read.
    ASSERT_TRUE(waitUntil([&] { return !page->findChild<QWidget*>(QStringLiteral("help-toolbar")); }));
    EXPECT_NE(search->focusPolicy(), Qt::NoFocus);
    search->setFocus();
    // A word that matches none of the example entries: an emptied list proves that the typing
    // reached the search field and that the filter ran.
    typeKeys(QStringLiteral("كابل"));
    EXPECT_TRUE(page->visibleEntries().isEmpty()) << "the search works again";
    EXPECT_EQ(search->text(), QStringLiteral("كابل"));

    // A back action during the tour ends the tour and keeps the page.
    tour->start();
    page->requestBack();
    EXPECT_FALSE(tour->active());
    EXPECT_EQ(stack->top(), page);
    page->requestBack();
    EXPECT_EQ(stack->depth(), 0);
}

TEST_F(FeatureSheetTourTest, EscapeWithANestedPreviewOpenIsLeftToThePreview) {
    auto preview = showStatisticsHelpPreview(base, QStringLiteral("inventory"), {});
    ASSERT_TRUE(waitUntil([&] { return runningTour() != nullptr; }));
    // Guarded: a preview's tour goes with its sheet a frame after it ends.
    QPointer<PageHelpController> pageTour = runningTour();
    // The position is looked up among the steps available on this screen, because goTo() takes an
    // index and absent steps would shift a fixed number. A missing step gives -1 and stops the
    // test on the next line.
    const int filter = stepIds(pageTour->availableSteps()).indexOf(QStringLiteral("filter"));
    ASSERT_GE(filter, 0);
    pageTour->goTo(filter);
    processEvents();
    // The button belongs to the tour step just reached and opens the stock filter's preview on top
    // of the page's.
    auto* action = window->findChild<QPushButton*>(QStringLiteral("help-action-stockFilter"));
    ASSERT_TRUE(action && action->isEnabled());
    QTest::mouseClick(action, Qt::LeftButton);
    QTest::mouseClick(action, Qt::LeftButton); // a second quick tap opens nothing more
    // Waiting for just any tour would succeed at once with the page's own, so the wait is for a
    // different one.
    ASSERT_TRUE(waitUntil([&] { return runningTour() && runningTour() != pageTour; }));
    // The page and one nested preview; if the second click had opened another, the depth would be
    // 3.
    EXPECT_EQ(stack->depth(), 2);
    QPointer<PageHelpController> sheetTour = runningTour();

    press(Qt::Key_Escape);
    // The nested tour may already be deleted or only be inactive by now, and the guarded pointer
    // lets both pass.
    EXPECT_FALSE(sheetTour && sheetTour->active()) << "the nested preview's tour took the Escape";
    EXPECT_TRUE(pageTour && pageTour->active()) << "the page's tour is left running";
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; })) << "the nested preview closed";
    EXPECT_TRUE(pageTour && pageTour->active());

    // With the nested preview gone the same key reaches the page's tour, and the page closes with
    // it.
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return preview.isReady(); })) << "the page's own preview ends with its tour";
    EXPECT_EQ(stack->depth(), 0);
}

TEST_F(FeatureSheetTourTest, ARepairMenuDoesNothingDuringItsTourAndChoosesAfterIt) {
    const MaintenanceModel job = HelpExamples::maintenanceJob();
    // Opened as in normal use, with the tour off, so the returned task becomes ready only when the
    // menu itself finishes.
    auto menu = showMaintenanceMenuSheet(base, job);
    auto* orb = shown<HelpOrbButton>(QStringLiteral("sheet-help-orb"));
    ASSERT_TRUE(orb);
    activate(orb);
    PageHelpController* tour = runningTour();
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->title(), QStringLiteral("دليل الصيانة"));
    EXPECT_EQ(tour->availableSteps().first().title, QStringLiteral("إجراءات الجهاز بالضغط المطول"));
    auto* edit = shown<TavlemRaisedButton>(QStringLiteral("menu.EDIT"));
    // A mouse press would be caught by the overlay. Calling click() reaches the button directly
    // and so tests that the row itself ignores the choice.
    edit->click(); // the row's own handler, past the overlay
    processEvents();
    EXPECT_FALSE(menu.isReady()) << "a row chooses nothing during the tour";

    press(Qt::Key_Escape);
    EXPECT_FALSE(tour->active());
    EXPECT_FALSE(menu.isReady()) << "Esc ended only the tour";
    // The same call on the same button now chooses, so it was the tour that held it back.
    edit->click();
    ASSERT_TRUE(waitUntil([&] { return menu.isReady(); }));
    // The task is moved away here, so menu must not be asked for its state after this line.
    const std::optional<MaintenanceMenuResult> chosen = awaitTask(std::move(menu));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->action, QStringLiteral("EDIT"));
}

// Between the end of the tour and the closing of the sheet there is a short time when the controls
// are visible without an overlay. This test acts in that gap, before the event loop runs again.
TEST_F(FeatureSheetTourTest, TheReportPreviewNeitherChoosesAScopeNorBuildsAReport) {
    auto preview = showMaintenanceHelpPreview(base, QStringLiteral("report"), {});
    auto* archive = shown<QRadioButton>(QStringLiteral("report.archive"));
    ASSERT_TRUE(archive);
    ASSERT_TRUE(waitUntil([&] { return runningTour() != nullptr; }));
    runningTour()->exit(); // the preview closes a frame later; until then its controls stay inert
    archive->click();
    EXPECT_FALSE(archive->isChecked());
    auto* create = window->findChild<TavlemRaisedButton*>(QStringLiteral("report.create"));
    // The button stays disabled as well, so the preview cannot build a report from the user's
    // data.
    EXPECT_FALSE(create->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return preview.isReady(); }));
    EXPECT_EQ(stack->depth(), 0);
}

// Every card of the report picker's tour shows its whole text at 1280x800:
// no scroll bar, no line cut, as "التالي" leads from step to step.
TEST_F(FeatureSheetTourTest, EachCardOfTheReportPickersTourShowsItsWholeText) {
    auto preview = showMaintenanceHelpPreview(base, QStringLiteral("report"), {});
    ASSERT_TRUE(waitUntil([&] { return runningTour() != nullptr; }));
    QPointer<PageHelpController> tour = runningTour();
    SheetHelpFrame* frame = nullptr;
    // The frame is found by its controller, so the card measured below belongs to this tour and
    // not to some other sheet's.
    for (SheetHelpFrame* candidate : window->findChildren<SheetHelpFrame*>())
        if (candidate->controller() == tour) frame = candidate;
    ASSERT_TRUE(frame && frame->overlay());
    PageHelpCard* card = frame->overlay()->card();
    const auto* area = card->findChild<QScrollArea*>();
    const auto* body = card->findChild<QLabel*>(QStringLiteral("help-body"));
    // Counted once before the loop, since the last click ends the tour and it may be deleted soon
    // after.
    const int steps = int(tour->availableSteps().size());
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(tour->currentStep().id.toStdString());
        // Lets the layout settle for the new step; the sizes read before that could still be those
        // of the previous card.
        processEvents();
        EXPECT_FALSE(area->verticalScrollBar()->isVisible());
        // Checked besides the scroll bar, because content taller than the viewport would be cut
        // off even with the bar hidden.
        EXPECT_LE(area->widget()->height(), area->viewport()->height());
        EXPECT_EQ(body->width(), area->viewport()->width()) << "the body has the card's whole width";
        // heightForWidth() gives the height the wrapped text needs at its present width, so a
        // smaller label would lose its last lines.
        EXPECT_GE(body->height(), body->heightForWidth(body->width())) << "every line of the body is there";
        if (step == 0) saveScreenshot(window.get(), QStringLiteral("report_picker_tour_intro"));
        // Clicked on every step, the last one included, where it finishes the tour. That is why
        // the tour is expected to be over after the loop.
        QTest::mouseClick(card->nextButton(), Qt::LeftButton);
    }
    EXPECT_FALSE(tour && tour->active());
    EXPECT_TRUE(waitUntil([&] { return preview.isReady(); }));
}

// The liquidity preview for a user who manages cash and treasuries but not
// the wallets' and machines' balances: the tour leaves those two steps out.
TEST_F(FeatureSheetTourTest, TheLiquidityPreviewCountsOnlyTheStepsTheUserMaySee) {
    // The permissions are set before the preview opens, so the tour is built for this user from
    // the start.
    grantOnly({QStringLiteral("cash.adjust"), QStringLiteral("cash.transfer"), QStringLiteral("treasury.manage")});
    auto preview = showStatisticsHelpPreview(base, QStringLiteral("liquidity"), {});
    ASSERT_TRUE(waitUntil([&] { return runningTour() != nullptr; }));
    PageHelpController* tour = runningTour();
    // The progress text further down must show this same total, so the card counts the steps the
    // user gets and not the whole catalogue section.
    EXPECT_EQ(tour->availableSteps().size(), 5);
    processEvents();
    PageHelpCard* card = nullptr;
    // The search goes through all cards in the window and keeps a visible one, since hidden cards
    // may exist too.
    for (PageHelpCard* shown : window->findChildren<PageHelpCard*>())
        if (shown->isVisible()) card = shown;
    ASSERT_TRUE(card);
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("help-progress"))->text(),
              QStringLiteral("دليل الإحصاء • 1 من 5"));
    // The tour opens on its first step, so there is nothing to go back to.
    EXPECT_FALSE(card->findChild<QPushButton*>(QStringLiteral("help-previous"))->isEnabled());
    tour->exit();
    EXPECT_TRUE(waitUntil([&] { return preview.isReady(); }));
}
