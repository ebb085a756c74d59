/*
 * Tests a bottom sheet that hosts its own guided tour: previews opened from a tour card, keyboard
 * control, blocking of input and writes, and disposal. openBodySheet() builds such a sheet. With
 * the launcher from outerOptions(), a card action opens a further sheet of the same kind through
 * openNestedPreview(), and a log keeps what was passed and the sheets made. Exit requests travel
 * back the other way, from the preview through the outer body to the page's callback. Widgets are
 * held in QPointers, so a null pointer shows that a sheet or body has been destroyed.
 */
#include "ui/help/sheet_help_body.h"
#include "../themed_window.h"
#include "support/temp_app_dir.h"
#include "ui/help/page_help.h"
#include "ui/help/page_help_overlay.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <deque>
#include <stdexcept>

namespace {

// Three steps of different kinds: an introduction with no target but one action, a field inside
// the content and a button pinned outside it. Tests rely on the order, index 2 being the save
// step.
QList<PageHelpStep> bodyTourSteps() {
    return {{QStringLiteral("intro"),
             QStringLiteral("كشف حساب العميل"),
             QStringLiteral("هنا تراجع حركات العميل."),
             {},
             {},
             {{QStringLiteral("filter"), QStringLiteral("جرّب الفلترة")}}},
            {QStringLiteral("amount"),
             QStringLiteral("المبلغ"),
             QStringLiteral("اكتب المبلغ."),
             QStringLiteral("body.amount"),
             {},
             {}},
            {QStringLiteral("save"),
             QStringLiteral("حفظ"),
             QStringLiteral("يحفظ البيانات."),
             QStringLiteral("body.save"),
             {},
             {}}};
}

// A sheet whose content (an amount field) is hosted by a help body, with a
// save button pinned below it.
struct BodySheet {
    QPointer<SheetHelpBody> body;
    QPointer<TavlemBottomSheet> sheet;
    QPointer<QLineEdit> amount;
    QPointer<QPushButton> save;
    // Completes when the sheet closes. It is move-only, which makes BodySheet move-only too.
    QCoro::Task<QVariant> closed;
};

BodySheet openBodySheet(QWidget* context, SheetHelpBody::Options options) {
    BodySheet opened;
    // The builder fills the local result by reference, so it has to run before this function
    // returns.
    opened.closed = showTavlemModalBottomSheet(context, [&](TavlemBottomSheet* sheet) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        opened.amount = new QLineEdit(content);
        column->addWidget(opened.amount);
        PageHelpTarget::attach(opened.amount, QStringLiteral("body.amount"));
        // Parented to the sheet and not to the content, so the help body does not contain it; the
        // tour reaches it by its target key.
        opened.save = new QPushButton(QStringLiteral("حفظ"), sheet);
        PageHelpTarget::attach(opened.save, QStringLiteral("body.save"));
        sheet->pinActions(QBoxLayout::TopToBottom, QMargins(16, 4, 16, 16))->addWidget(opened.save);
        opened.body = new SheetHelpBody(bodyTourSteps(), content, options);
        opened.sheet = sheet;
        return opened.body.data();
    });
    processEvents();
    return opened;
}

// The previews the cards opened, each a sheet of its own body on example data.
struct NestedPreviews {
    QStringList sections;
    QStringList parentTitles;
    // A deque, because push_back() leaves references to earlier elements valid; tests hold one to
    // the first preview.
    std::deque<BodySheet> sheets;
};

// Records the request, opens the preview and stays suspended until its sheet closes, which is how
// long the outer body reports previewOpen().
QCoro::Task<void> openNestedPreview(NestedPreviews* log, QWidget* context, QString section,
                                    std::function<void()> exitAll, QString parentTitle) {
    log->sections << section;
    log->parentTitles << parentTitle;
    SheetHelpBody::Options options;
    options.controllerTitle = QStringLiteral("دليل المعاملات");
    options.frameTitle = QStringLiteral("فلترة الكشف");
    options.educationalPreview = true;
    // Passes the outer body's exit on, so leaving help in the preview also ends the tours below
    // it.
    options.onExitAllHelp = exitAll;
    options.parentTitle = parentTitle;
    log->sheets.push_back(openBodySheet(context, options));
    // Moved into the coroutine's own frame, so the wait does not depend on the log's element.
    QCoro::Task<QVariant> closed = std::move(log->sheets.back().closed);
    co_await closed;
}

SheetHelpBody::Options outerOptions(NestedPreviews* log) {
    SheetHelpBody::Options options;
    options.controllerTitle = QStringLiteral("دليل المعاملات");
    options.frameTitle = QStringLiteral("كشف حساب العميل");
    // The log is captured as a pointer and must outlive every body given these options.
    options.launcher = [log](QWidget* context, QString section, std::function<void()> exitAll, QString parentTitle) {
        return openNestedPreview(log, context, std::move(section), std::move(exitAll), std::move(parentTitle));
    };
    return options;
}

// Whether `task` ends by throwing a runtime error.
QCoro::Task<bool> endsInRuntimeError(QCoro::Task<void> task) {
    try {
        // An exception of another type is not caught and goes on to the waiter, so false means
        // that the task ended normally.
        co_await std::move(task);
    } catch (const std::runtime_error&) {
        co_return true;
    }
    co_return false;
}

// Searches the whole window and returns null if no card has that action. Outer and nested bodies
// use the same steps, so look it up while no preview is open, or either card's button may be
// found.
QPushButton* cardAction(QWidget* window, const QString& id) {
    return window->findChild<QPushButton*>(QStringLiteral("help-action-") + id);
}

class SheetHelpBodyTest : public ::testing::Test {
protected:
    ThemedWindow ui;
    // Declared after ui because it is given ui.window, and so is destroyed first.
    KeyboardNavigationHost keys{&ui.window};
};

TEST_F(SheetHelpBodyTest, TwoQuickTapsOnACardActionOpenOnePreviewAndTheNextOpensAfterItCloses) {
    NestedPreviews log;
    BodySheet outer = openBodySheet(ui.page, outerOptions(&log));
    outer.body->controller()->start();
    processEvents();
    QPushButton* action = cardAction(&ui.window, QStringLiteral("filter"));
    ASSERT_TRUE(action);
    ASSERT_TRUE(action->isEnabled()) << "the body answers the card's actions";
    QTest::keyClick(action, Qt::Key_Space);
    // The first preview's task is still unfinished here, so this press must be ignored; the log
    // would otherwise hold two sections.
    QTest::keyClick(action, Qt::Key_Space);
    processEvents();
    ASSERT_EQ(log.sections, QStringList{QStringLiteral("filter")});
    EXPECT_EQ(log.parentTitles, QStringList{QStringLiteral("كشف حساب العميل")});
    EXPECT_TRUE(outer.body->previewOpen());
    const BodySheet& nested = log.sheets.front();
    ASSERT_TRUE(nested.body->controller()->active()) << "a preview starts its tour by itself";
    EXPECT_FALSE(nested.body->helpOrb());
    ui.screenshot(QStringLiteral("sheet_body_nested_preview"));

    // Sent to the window and not to a chosen widget; with both tours active it must end the
    // preview's only.
    QTest::keyClick(ui.window.windowHandle(), Qt::Key_Escape);
    processEvents();
    EXPECT_FALSE(nested.sheet) << "the preview closes a frame after its tour ends";
    EXPECT_FALSE(outer.body->previewOpen());
    EXPECT_TRUE(outer.body->controller()->active()) << "back in the body's own tour";

    // The log grows from one section to two, which shows that the closed preview no longer bars a
    // new one.
    QTest::keyClick(cardAction(&ui.window, QStringLiteral("filter")), Qt::Key_Space);
    processEvents();
    EXPECT_EQ(log.sections.size(), 2);
}

TEST_F(SheetHelpBodyTest, ExitAllFromANestedPreviewEndsItsTourTheBodysTourAndThePageTour) {
    PageHelpController page(
        {{QStringLiteral("intro"), QStringLiteral("المعاملات"), QStringLiteral("شرح"), {}, {}, {}}});
    PageHelpScope::publish(ui.page, &page);
    // Its single step has no target, so this tour can run without any control on the page.
    page.start();
    NestedPreviews log;
    SheetHelpBody::Options options = outerOptions(&log);
    // The last link of the exit chain: preview, outer body, then this page.
    options.onExitAllHelp = [&page] { page.exit(); };
    BodySheet outer = openBodySheet(ui.page, options);
    outer.body->controller()->start();
    processEvents();
    QTest::keyClick(cardAction(&ui.window, QStringLiteral("filter")), Qt::Key_Space);
    processEvents();
    ASSERT_EQ(log.sheets.size(), 1);
    const BodySheet& nested = log.sheets.front();
    ASSERT_TRUE(nested.body->controller()->active());

    auto* exit = nested.body->frame()->header()->findChild<QPushButton*>(QStringLiteral("help-exit"));
    ASSERT_TRUE(exit);
    QTest::keyClick(exit, Qt::Key_Space);
    // Checked before any events are processed: the three tours end within the key press, and the
    // sheet is looked at only afterwards.
    EXPECT_FALSE(nested.body->controller()->active());
    EXPECT_FALSE(outer.body->controller()->active());
    EXPECT_FALSE(page.active());
    processEvents();
    EXPECT_FALSE(nested.sheet);
    EXPECT_TRUE(outer.sheet && outer.sheet->isVisible()) << "the body's sheet is no preview: it stays";
    EXPECT_FALSE(outer.body->previewOpen());
}

TEST_F(SheetHelpBodyTest, TheKeysStartTheSheetsTourAndWalkItOnTheCardAboveTheSheet) {
    BodySheet opened = openBodySheet(ui.page, {.controllerTitle = QStringLiteral("دليل المعاملات"),
                                               .frameTitle = QStringLiteral("كشف حساب العميل")});
    PageHelpController* tour = opened.body->controller();
    auto key = [this](Qt::Key k) {
        QTest::keyClick(ui.window.windowHandle(), k);
        processEvents();
    };
    // This body is no preview, so its tour waits for the orb.
    KeyboardNavigationHost::preselect(opened.body->helpOrb());
    processEvents();
    key(Qt::Key_Return);
    ASSERT_TRUE(tour->active());
    PageHelpCard* card = opened.body->frame()->overlay()->card();
    auto* previous = card->findChild<QPushButton*>(QStringLiteral("help-previous"));
    // Asserted before any Enter: without the card, Enter would open the toolbar's step menu in a loop of its own.
    ASSERT_EQ(keys.selected(), card->nextButton()) << "the keys start on the card's next button";
    QStringList reachable;
    for (const KeyboardTarget& t : keys.targets()) reachable << t.identifier;
    EXPECT_TRUE(reachable.contains(QStringLiteral("help-exit")))
        << "the toolbar is reached too: " << reachable.join(u',').toStdString();
    auto orbReachable = [&] {
        const QList<KeyboardTarget> targets = keys.targets();
        return std::any_of(targets.begin(), targets.end(),
                           [&](const KeyboardTarget& t) { return t.widget == opened.body->helpOrb(); });
    };
    EXPECT_FALSE(orbReachable()) << "Enter on the orb would start the running tour over";

    // Two presses go from index 0 to 2, the last of three steps, where the button ends the tour.
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    EXPECT_EQ(tour->index(), 2);
    EXPECT_EQ(card->nextButton()->text(), QStringLiteral("إنهاء الشرح"));
    key(Qt::Key_Right); // right to left: the previous button is on the right
    EXPECT_EQ(keys.selected(), previous);
    key(Qt::Key_Return);
    EXPECT_EQ(tour->index(), 1);
    // By way of the toolbar, which the keys would otherwise fall back on.
    KeyboardNavigationHost::preselect(opened.body->frame()->header()->findChild<QWidget*>(QStringLiteral("help-exit")));
    processEvents();
    KeyboardNavigationHost::preselect(previous);
    processEvents();
    key(Qt::Key_Return);
    EXPECT_EQ(tour->index(), 0);
    ASSERT_EQ(keys.selected(), card->nextButton()) << "the first step's disabled previous hands the selection on";
    // From index 0 the first two presses reach index 2 and the third ends the tour.
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    EXPECT_FALSE(tour->active()) << "the last step's Enter ends the tour";
    EXPECT_TRUE(opened.sheet && opened.sheet->isVisible()) << "and only the tour";
    EXPECT_TRUE(orbReachable()) << "the orb starts the next tour";
}

TEST_F(SheetHelpBodyTest, ThePinnedButtonsAreLeftAloneLikeTheContentDuringTheTourAndInAPreview) {
    struct Case {
        const char* name;
        bool preview;
        bool tour;
        bool inert;
    };
    // The third row separates the two causes: canStart is false there, so no tour runs, and the
    // controls must be inert because of the preview alone.
    const Case cases[] = {
        {"a sheet without a tour", false, false, false},
        {"the sheet's tour runs", false, true, true},
        {"a preview whose tour cannot start", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetHelpBody::Options options;
        options.frameTitle = QStringLiteral("إضافة منتج");
        options.educationalPreview = c.preview;
        options.canStart = !c.preview;
        BodySheet opened = openBodySheet(ui.page, options);
        if (c.tour) opened.body->controller()->start();
        processEvents();
        auto reachable = [&](const QWidget* control) {
            const QList<KeyboardTarget> targets = keys.targets();
            return std::any_of(targets.begin(), targets.end(),
                               [control](const KeyboardTarget& t) { return t.widget == control; });
        };
        QSignalSpy clicks(opened.save.data(), &QPushButton::clicked);
        // Goes through the window, so whatever lies over the button takes effect as it would for a
        // user's click.
        QTest::mouseClick(ui.window.windowHandle(), Qt::LeftButton, {},
                          opened.save->mapTo(&ui.window, opened.save->rect().center()));
        EXPECT_EQ(clicks.count(), c.inert ? 0 : 1) << "a click on the pinned save";
        EXPECT_EQ(reachable(opened.save), !c.inert);
        // NoFocus is expected exactly when the row is inert, for the pinned button and the
        // content's field alike.
        EXPECT_EQ(opened.save->focusPolicy() == Qt::NoFocus, c.inert);
        EXPECT_EQ(opened.amount->focusPolicy() == Qt::NoFocus, c.inert);
        if (c.tour) {
            opened.body->controller()->exit();
            processEvents();
            EXPECT_NE(opened.save->focusPolicy(), Qt::NoFocus) << "the tour over, the buttons are back";
            EXPECT_TRUE(reachable(opened.save));
            QTest::mouseClick(ui.window.windowHandle(), Qt::LeftButton, {},
                              opened.save->mapTo(&ui.window, opened.save->rect().center()));
            // The spy still counts from the start of the case: the blocked click gave 0, so this
            // one makes 1.
            EXPECT_EQ(clicks.count(), 1);
        }
        // Closes the sheet so that the next row's click and key targets belong to its own sheet.
        opened.sheet->finish();
        processEvents();
    }
}

TEST_F(SheetHelpBodyTest, TheBodyHandsOutItsControllerAndDisposesItBeforeTellingTheSheet) {
    QPointer<PageHelpController> handed;
    int handedCount = 0;
    bool disposedFirst = false;
    SheetHelpBody::Options options;
    options.controllerTitle = QStringLiteral("دليل المخزون");
    options.frameTitle = QStringLiteral("إضافة منتج");
    // The controller is held here in a QPointer, which turns null when the controller is
    // destroyed; onDispose reads that to learn which of the two came first.
    options.onController = [&](PageHelpController* controller) {
        handed = controller;
        ++handedCount;
    };
    options.onDispose = [&] { disposedFirst = handed.isNull(); };
    BodySheet opened = openBodySheet(ui.page, options);
    ASSERT_EQ(handedCount, 1);
    EXPECT_EQ(handed.data(), opened.body->controller());
    EXPECT_EQ(handed->title(), QStringLiteral("دليل المخزون"));
    EXPECT_EQ(opened.sheet->findChild<QLabel*>(QStringLiteral("sheet-help-title"))->text(),
              QStringLiteral("إضافة منتج"));

    QWidget* orb = opened.body->helpOrb();
    ASSERT_TRUE(orb);
    opened.body->setCanStart(false);
    pressKeyOn(orb, Qt::Key_Space);
    EXPECT_FALSE(handed->active()) << "no tour while the sheet saves";
    opened.body->setCanStart(true);
    pressKeyOn(orb, Qt::Key_Space);
    EXPECT_TRUE(handed->active()) << "the orb starts the tour";
    processEvents();
    EXPECT_EQ(handed->availableSteps().size(), 3) << "the pinned save button is in the tour";

    // The first Escape ends the tour, the second closes the sheet; waitFor() would not return with
    // the sheet still open.
    QTest::keyClick(ui.window.windowHandle(), Qt::Key_Escape);
    QTest::keyClick(ui.window.windowHandle(), Qt::Key_Escape);
    QCoro::waitFor(std::move(opened.closed));
    processEvents();
    EXPECT_FALSE(opened.body);
    EXPECT_TRUE(disposedFirst);
}

TEST_F(SheetHelpBodyTest, AFailingLauncherClearsTheOpeningFlagAndPassesTheFailureOn) {
    SheetHelpBody::Options options;
    options.frameTitle = QStringLiteral("كشف حساب العميل");
    options.launcher = [](QWidget*, QString, std::function<void()>, QString) -> QCoro::Task<void> {
        throw std::runtime_error("launcher failed");
        // Never reached, but it makes the lambda a coroutine, so the exception is kept in the task
        // and thrown when that is awaited. Without it the lambda would throw at the call itself.
        co_return;
    };
    BodySheet opened = openBodySheet(ui.page, options);
    EXPECT_TRUE(QCoro::waitFor(endsInRuntimeError(opened.body->openPreview(opened.amount, QStringLiteral("filter")))));
    EXPECT_FALSE(opened.body->previewOpen());
}

TEST_F(SheetHelpBodyTest, WritesAreBlockedInAPreviewAndDuringTheNearestTourOnly) {
    PageHelpController page({{QStringLiteral("intro"), QStringLiteral("المخزون"), QStringLiteral("شرح"), {}, {}, {}}});
    PageHelpScope::publish(ui.page, &page);
    BodySheet opened = openBodySheet(ui.page, {.frameTitle = QStringLiteral("إضافة منتج")});
    struct Case {
        const char* name;
        bool pageTour;
        bool sheetTour;
        bool preview;
        QWidget* control;
        bool blocked;
    };
    // A control answers to the nearest published controller. With the page's tour on and the
    // sheet's off, amount and save give false, since the sheet's own controller is nearer, while
    // the title outside the sheet gives true. The preview flag blocks without a tour.
    const Case cases[] = {
        {"normal sheet, no tour", false, false, false, opened.amount, false},
        {"sheet on example data", false, false, true, opened.amount, true},
        {"the sheet's tour runs", false, true, false, opened.amount, true},
        {"the sheet's pinned save during its tour", false, true, false, opened.save, true},
        {"the sheet's pinned save, no tour", true, false, false, opened.save, false},
        {"the page's tour runs, not the sheet's", true, false, false, opened.amount, false},
        {"a page control during the page's tour", true, false, false, ui.title, true},
        {"a page control, no tour", false, false, false, ui.title, false},
    };
    for (const Case& c : cases) {
        // Both controllers are set in every row, so no tour is carried over from the row before.
        c.pageTour ? page.start() : page.exit();
        c.sheetTour ? opened.body->controller()->start() : opened.body->controller()->exit();
        EXPECT_EQ(inventoryHelpBlocked(c.control, c.preview), c.blocked) << c.name;
    }
    opened.body->controller()->exit();
}

} // namespace
