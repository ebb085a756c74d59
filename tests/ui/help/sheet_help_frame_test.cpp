/*
 * Drives a help tour that runs inside a modal bottom sheet, from its start to the closing of the
 * sheet. Two builders put a widget tree into a SheetHelpFrame, attach target keys to the fields
 * the steps speak of, and return pointers to the tour, the frame and the sheet. The tests start
 * the tour, send keys, clicks or scrolls, run the event loop and then compare the header, the
 * overlay and the sheet's visibility. Positions are compared in global coordinates, because the
 * header, the scrolled body and the overlay are different widgets with different origins.
 */
#include "ui/help/sheet_help_frame.h"
#include "../themed_window.h"
#include "services/barcode_scanner.h"
#include "support/temp_app_dir.h"
#include "ui/help/help_routes.h"
#include "ui/help/page_help.h"
#include "ui/help/page_help_overlay.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <gtest/gtest.h>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The first step has an empty target key and so speaks of the sheet as a whole. The second names
// "confirm.amount", which must equal the key openFramedSheet attaches to the amount field, or the
// step has no control to point at.
QList<PageHelpStep> sheetSteps() {
    return {{QStringLiteral("intro"),
             QStringLiteral("تأكيد نهائي للفاتورة"),
             QStringLiteral("راجع الفاتورة قبل إصدارها."),
             {},
             {},
             {}},
            {QStringLiteral("amount"),
             QStringLiteral("المبلغ المدفوع"),
             QStringLiteral("اكتب ما دفعه العميل."),
             QStringLiteral("confirm.amount"),
             QStringLiteral("دفع كلي"),
             {}}};
}

// A sheet whose content is framed by SheetHelpFrame: a paid-amount field and an issue button.
struct FramedSheet {
    // A plain pointer: the frame becomes the tour's parent, so it dangles once the frame is
    // deleted. Read it only while the sheet still exists.
    PageHelpController* tour = nullptr;
    // The QPointers turn null when their widget is deleted. That lets a test ask `opened.sheet &&
    // opened.sheet->isVisible()` after a close, whether the sheet is merely hidden or already
    // gone.
    QPointer<SheetHelpFrame> frame;
    QPointer<TavlemBottomSheet> sheet;
    QPointer<QLineEdit> amount;
    // Keeps the task of the sheet call, which no test awaits; the tests judge the close by the
    // sheet's visibility instead.
    QCoro::Task<QVariant> closed;
};

// Opens a sheet around a two-widget form and returns with the tour built but not started, unless
// the options ask for an automatic start. The builder lambda writes into the local `opened` by
// reference, so it has to run before this function returns; the tests dereference the frame
// straight afterwards.
FramedSheet openFramedSheet(QWidget* context, SheetHelpFrame::Options options, TavlemSheetOptions sheetOptions = {}) {
    FramedSheet opened;
    opened.closed = showTavlemModalBottomSheet(
        context,
        [&](TavlemBottomSheet* sheet) {
            // Created without a parent because it is handed to the frame below, and the frame is
            // what the sheet receives as its content.
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            opened.amount = new QLineEdit(content);
            opened.amount->setPlaceholderText(QStringLiteral("المبلغ المدفوع"));
            column->addWidget(opened.amount);
            column->addWidget(new QPushButton(QStringLiteral("إصدار الفاتورة"), content));
            PageHelpTarget::attach(opened.amount, QStringLiteral("confirm.amount"));
            // The controller starts without a parent because the frame's constructor already needs
            // it. Once the frame exists it becomes the parent, which ties the tour's lifetime to
            // the sheet's content.
            opened.tour = new PageHelpController(sheetSteps(),
                                                 PageHelpController::Options{.title = QStringLiteral("شرح التأكيد")});
            opened.frame = new SheetHelpFrame(opened.tour, content, options);
            opened.tour->setParent(opened.frame);
            opened.sheet = sheet;
            return opened.frame.data();
        },
        sheetOptions);
    // Lets the sheet be shown and laid out, so that callers can measure positions and send keys at
    // once.
    processEvents();
    return opened;
}

// A sheet taller than the window lets it be: a heading of its own, a box
// scrolling by itself, a long list, and the paid amount far down.
struct TallSheet {
    PageHelpController* tour = nullptr;
    QPointer<SheetHelpFrame> frame;
    QPointer<TavlemBottomSheet> sheet;
    QPointer<QLabel> ownTitle;
    QPointer<QScrollArea> box;
    QPointer<QLineEdit> amount;
    QCoro::Task<QVariant> closed;
};

// With `tall` false the two spacers lose their minimum height, so the sheet's body fits without
// scrolling while the inner box still scrolls. The outline test uses this to move one scroll area
// at a time.
TallSheet openTallSheet(QWidget* context, bool tall = true) {
    TallSheet opened;
    opened.closed = showTavlemModalBottomSheet(context, [&](TavlemBottomSheet* sheet) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        opened.ownTitle = new QLabel(QStringLiteral("تسجيل دفعة جديدة"), content);
        SheetHelpFrame::markOwnTitle(opened.ownTitle);
        column->addWidget(opened.ownTitle);
        // A second marked title that is hidden before any tour starts. It would come to light
        // wrongly if the end of a tour simply showed each marked title, so a test looks it up by
        // its object name.
        auto* hidden = new QLabel(QStringLiteral("عنوان مخفي"), content);
        SheetHelpFrame::markOwnTitle(hidden);
        hidden->setObjectName(QStringLiteral("hidden-own-title"));
        hidden->hide();
        column->addWidget(hidden);
        opened.box = new QScrollArea(content);
        // The view is 120 high over a widget 500 high, and the note sits at y 300. The note
        // therefore begins out of sight, and its step can be shown only by scrolling this box.
        opened.box->setFixedHeight(120);
        auto* boxed = new QWidget;
        boxed->resize(300, 500);
        auto* note = new QLineEdit(boxed);
        note->setGeometry(10, 300, 200, 30);
        PageHelpTarget::attach(note, QStringLiteral("confirm.note"));
        opened.box->setWidget(boxed);
        column->addWidget(opened.box);
        auto* rows = new QWidget(content);
        // The 700 high spacer pushes the amount below the first view of a tall sheet. The 300 high
        // footer after the amount adds scroll range beneath it, so the reveal has room to bring
        // the field up.
        rows->setMinimumHeight(tall ? 700 : 0);
        column->addWidget(rows);
        opened.amount = new QLineEdit(content);
        column->addWidget(opened.amount);
        PageHelpTarget::attach(opened.amount, QStringLiteral("confirm.amount"));
        auto* footer = new QWidget(content);
        footer->setMinimumHeight(tall ? 300 : 0);
        column->addWidget(footer);
        // The order counts: index 0 is the amount in the sheet's body and index 1 the note in the
        // inner box. The outline test picks its steps by these numbers.
        opened.tour = new PageHelpController({{QStringLiteral("amount"),
                                               QStringLiteral("المبلغ المدفوع"),
                                               QStringLiteral("اكتب ما دفعه العميل."),
                                               QStringLiteral("confirm.amount"),
                                               {},
                                               {}},
                                              {QStringLiteral("note"),
                                               QStringLiteral("ملاحظة"),
                                               QStringLiteral("تظهر في الفاتورة."),
                                               QStringLiteral("confirm.note"),
                                               {},
                                               {}}},
                                             PageHelpController::Options{.title = QStringLiteral("شرح التأكيد")});
        opened.frame = new SheetHelpFrame(opened.tour, content, {.title = QStringLiteral("تأكيد نهائي للفاتورة")});
        opened.tour->setParent(opened.frame);
        opened.sheet = sheet;
        return opened.frame.data();
    });
    processEvents();
    return opened;
}

// Whether the scroll area around `control` has brought it to rest at the
// reveal's place: 0.35 down its view, or as near as the area scrolls.
bool revealedIn(const QScrollArea* area, const QWidget* control) {
    const QScrollBar* bar = area->verticalScrollBar();
    // Measured within the scrolled widget and not the viewport, so the value stays the same
    // wherever the bar stands.
    const int at = control->mapTo(area->widget(), QPoint(0, 0)).y();
    // With a viewport 120 high, a control 30 high at y 300 and the alignment of 0.35, the space
    // above the control is int(0.35 * 90) = 31, so the bar should rest at 269.
    const int rest = at - int(HelpRoutes::kRevealAlignment * (area->viewport()->height() - control->height()));
    // A control near the top asks for a negative value: at y 10 the sum is 10 - 31 = -21, which is
    // clamped to the bar's minimum. The far end is clamped to the maximum in the same way.
    return bar->value() == std::clamp(rest, bar->minimum(), bar->maximum());
}

// The outline the overlay should draw now: the shown control grown by 4, within the overlay.
QRect expectedOutline(const SheetHelpFrame* frame) {
    const PageHelpOverlay* overlay = frame->overlay();
    // The target's rectangle comes in global coordinates, so the overlay's global origin is
    // subtracted below. With the overlay at (100, 200), a 50 by 20 control at (110, 210) becomes
    // (10, 10), and grown by 4 it is 58 by 28 at (6, 6).
    const std::optional<QRect> target = frame->controller()->targetRect(frame->controller()->currentStep().targetKey);
    // Without an overlay or a target the result is an empty rectangle, which no visible outline
    // equals, so a waiting test goes on waiting instead of dereferencing null.
    if (!overlay || !target) return {};
    // The intersection cuts off what would stick out of the overlay, as when the control is partly
    // scrolled past its edge.
    return target->translated(-overlay->mapToGlobal(QPoint(0, 0))).adjusted(-4, -4, 4, 4) & overlay->rect();
}

class SheetHelpFrameTest : public ::testing::Test {
protected:
    // Sends the key to a window and not to a widget, so it takes the normal route through focus
    // and event filters. The caller names the window because an open dialog has one of its own,
    // while a sheet is reached through the main window.
    void escape(QWindow* window) { QTest::keyClick(window, Qt::Key_Escape); }
    ThemedWindow ui;
};

// Three Escapes are sent in turn and each must undo one layer: first the dialog, then the tour,
// then the sheet. The keyboard host is present here; the next test repeats the last two layers
// without it.
TEST_F(SheetHelpFrameTest, EscEndsTheSheetsTourOnlyWhileTheSheetIsOnTopAndIsNotConsumedWithoutATour) {
    KeyboardNavigationHost host(&ui.window);
    FramedSheet opened = openFramedSheet(ui.page, {.title = QStringLiteral("تأكيد نهائي للفاتورة")});
    opened.tour->start();
    processEvents();
    ASSERT_TRUE(opened.tour->active());
    ASSERT_TRUE(opened.frame->overlay());
    EXPECT_TRUE(opened.frame->header()->findChild<QWidget*>("help-toolbar"));
    ui.screenshot(QStringLiteral("sheet_tour_intro"));

    // A dialog opened from the sheet takes the Escape; the tour goes on.
    auto* dialog = new QDialog(opened.frame);
    // The dialog deletes itself when the Escape closes it, so the pointer must not be used after
    // that key.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    // The dialog's native window has to be on screen before a key is sent to its handle.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    escape(dialog->windowHandle());
    processEvents();
    EXPECT_TRUE(opened.tour->active());

    escape(ui.window.windowHandle());
    processEvents();
    EXPECT_FALSE(opened.tour->active()) << "Esc ends the tour";
    EXPECT_TRUE(opened.sheet && opened.sheet->isVisible()) << "and only the tour";
    EXPECT_FALSE(opened.frame->overlay());

    // The same key to the same window now means something else, because the tour no longer stands
    // in front of the sheet.
    escape(ui.window.windowHandle());
    processEvents();
    EXPECT_FALSE(opened.sheet && opened.sheet->isVisible()) << "without a tour Esc closes the sheet";
}

// With no keyboard host installed, the tour's Escape has to be handled by the frame and the next
// one must travel on to the sheet.
TEST_F(SheetHelpFrameTest, WithoutTheKeyboardHostTheFrameConsumesOnlyTheEscapeOfItsTour) {
    FramedSheet opened = openFramedSheet(ui.page, {.title = QStringLiteral("فلترة السجل")});
    opened.tour->start();
    escape(ui.window.windowHandle());
    processEvents();
    EXPECT_FALSE(opened.tour->active());
    EXPECT_TRUE(opened.sheet && opened.sheet->isVisible());
    // Puts the focus on a widget within the sheet, so the key starts there and can pass up through
    // the frame to the sheet when nobody on the way accepts it.
    opened.amount->setFocus();
    escape(ui.window.windowHandle());
    processEvents();
    EXPECT_FALSE(opened.sheet && opened.sheet->isVisible()) << "the Escape went on to the sheet";
}

// The same key burst is sent twice, during the tour and after it. The second run proves that the
// burst is a valid scan, without which the zero of the first would show nothing.
TEST_F(SheetHelpFrameTest, ABarcodeBurstDuringTheTourIsNoScan) {
    BarcodeScanner& scanner = BarcodeScanner::instance();
    // The scanner is a process-wide instance, so it is started here and the spy counts just the
    // codes emitted from this point on.
    scanner.start();
    QSignalSpy codes(&scanner, &BarcodeScanner::codeScanned);
    FramedSheet opened = openFramedSheet(ui.page, {.title = QStringLiteral("تأكيد نهائي للفاتورة")});
    auto burst = [&] {
        // The digits go out back to back with no event loop turn between them, which keeps the
        // gaps short as a scanner does. Each character is turned into its key code: '6' gives
        // Key_0 + 6, which is Key_6.
        for (const char digit : QByteArray("628101"))
            QTest::keyClick(ui.window.windowHandle(), Qt::Key(Qt::Key_0 + (digit - '0')));
        // Ends the burst. Tab closes the code here, so the digits can be emitted as one value.
        QTest::keyClick(ui.window.windowHandle(), Qt::Key_Tab);
        processEvents();
    };
    opened.tour->start();
    burst();
    EXPECT_EQ(codes.count(), 0);
    opened.tour->exit();
    burst();
    ASSERT_EQ(codes.count(), 1) << "the same burst outside the tour is a scan";
    EXPECT_EQ(codes.first().first().toString(), QStringLiteral("628101"));
}

// Stacks three layers of help: the page's tour, a preview sheet over it and a second preview over
// that. Each layer's onExitAllHelp calls the layer below, so one click on the innermost exit
// button has to end three tours.
TEST_F(SheetHelpFrameTest, APreviewClosesAFrameAfterItsTourAndExitAllEndsEveryLayer) {
    // Lives on the test's stack and is captured by reference in the outer sheet's callback, so it
    // must stay alive for as long as that callback can run.
    PageHelpController page({{QStringLiteral("intro"), QStringLiteral("مرحبًا"), QStringLiteral("شرح"), {}, {}, {}}});
    PageHelpScope::publish(ui.page, &page);
    page.start();
    FramedSheet outer = openFramedSheet(ui.page, {.title = QStringLiteral("تأكيد نهائي للفاتورة"),
                                                  .educationalPreview = true,
                                                  .autoStart = true,
                                                  .onExitAllHelp = [&page] { page.exit(); },
                                                  .parentTitle = QStringLiteral("الرئيسية")});
    ASSERT_TRUE(outer.tour->active()) << "a preview starts its tour by itself";
    // A preview is for looking at: the body lets mouse events pass through, so its fields and
    // buttons cannot be clicked.
    EXPECT_TRUE(outer.frame->body()->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto* back = outer.frame->header()->findChild<QPushButton*>("help-back-to-home");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), QStringLiteral("الرجوع لشرح الرئيسية"));
    EXPECT_TRUE(outer.frame->header()
                    ->findChild<QLabel*>("help-subtitle")
                    ->text()
                    .startsWith(QStringLiteral("معاينة تعليمية • شرح الرئيسية ← ")));

    // A plain frame pointer is copied out so that the callback below captures the pointer by value
    // and not the whole FramedSheet. It is valid because the outer sheet is still open when the
    // click comes.
    SheetHelpFrame* outerFrame = outer.frame;
    FramedSheet inner = openFramedSheet(outer.amount, {.title = QStringLiteral("المبلغ المدفوع"),
                                                       .educationalPreview = true,
                                                       .autoStart = true,
                                                       .onExitAllHelp = [outerFrame] { outerFrame->exitAll(); },
                                                       .parentTitle = QStringLiteral("تأكيد نهائي للفاتورة")});
    ASSERT_TRUE(inner.tour->active());
    // The click ends the inner tour and runs its callback, which calls exitAll on the outer frame;
    // that frame's own callback then ends the page's tour.
    QTest::mouseClick(inner.frame->header()->findChild<QPushButton*>("help-exit"), Qt::LeftButton);
    EXPECT_FALSE(inner.tour->active());
    EXPECT_FALSE(outer.tour->active());
    EXPECT_FALSE(page.active());
    // The tours end within the click itself, but the sheets are still there until the event loop
    // turns. The check before processEvents fixes that order.
    EXPECT_TRUE(inner.sheet && inner.sheet->isVisible()) << "closed one frame later";
    processEvents();
    EXPECT_FALSE(inner.sheet && inner.sheet->isVisible());
    EXPECT_FALSE(outer.sheet && outer.sheet->isVisible());
}

// A preview closes after its tour has ended, but a tour that never began must not count as ended.
// No automatic start is asked for, so the test can forbid the start first and then try it by hand.
TEST_F(SheetHelpFrameTest, APreviewWhoseTourCannotStartStaysOpenAndReadOnly) {
    FramedSheet opened =
        openFramedSheet(ui.page, {.title = QStringLiteral("إضافة المخزون"), .educationalPreview = true});
    opened.frame->setCanStart(false);
    opened.tour->start();
    processEvents();
    EXPECT_FALSE(opened.tour->active());
    EXPECT_TRUE(opened.sheet && opened.sheet->isVisible());
    EXPECT_TRUE(opened.frame->body()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(SheetHelpFrameTest, TheHeaderStaysPinnedAboveTheScrollingBodyAndTheToolbarTakesTheTitlesPlace) {
    TallSheet opened = openTallSheet(ui.page);
    QScrollBar* scroll = opened.sheet->scrollArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the body scrolls in the sheet";
    // A QPointer because the title may be deleted when the toolbar replaces it; the check after
    // the start accepts both a deleted and a hidden title.
    const QPointer<QWidget> title = opened.frame->header();
    ASSERT_EQ(title->objectName(), QStringLiteral("sheet-help-title"));
    // Taken in global coordinates, so a header that scrolled with the body would show a changed
    // value.
    const int titleTop = title->mapToGlobal(QPoint(0, 0)).y();
    scroll->setValue(scroll->maximum());
    processEvents();
    EXPECT_EQ(title->mapToGlobal(QPoint(0, 0)).y(), titleTop) << "the title does not scroll away";
    scroll->setValue(0);

    opened.tour->start();
    processEvents();
    // The header has to be asked for again after the start: it is now another widget than the
    // title held above.
    QWidget* toolbar = opened.frame->header();
    ASSERT_TRUE(toolbar->findChild<QWidget*>("help-toolbar"));
    EXPECT_FALSE(title && title->isVisible()) << "the toolbar takes the title's place";
    EXPECT_EQ(toolbar->mapToGlobal(QPoint(0, 0)).y(), opened.sheet->panel()->mapToGlobal(QPoint(0, 0)).y())
        << "the toolbar takes the title band, from the panel's top edge";
    // Being outside the scroll area is what pins the toolbar; a descendant would move with the
    // body.
    EXPECT_FALSE(opened.sheet->scrollArea()->isAncestorOf(toolbar));
    const QRect toolbarBefore(toolbar->mapToGlobal(QPoint(0, 0)), toolbar->size());
    scroll->setValue(scroll->maximum() / 2);
    processEvents();
    EXPECT_EQ(QRect(toolbar->mapToGlobal(QPoint(0, 0)), toolbar->size()), toolbarBefore)
        << "the toolbar stays while the body scrolls";
    // The card's geometry and the toolbar's rectangle have different origins, so the toolbar's
    // global corner is mapped into the overlay before the two are compared.
    EXPECT_FALSE(opened.frame->overlay()->card()->geometry().intersects(
        QRect(opened.frame->overlay()->mapFromGlobal(toolbarBefore.topLeft()), toolbarBefore.size())))
        << "the card leaves the toolbar clear";
    ui.screenshot(QStringLiteral("sheet_tour_pinned_toolbar"));

    opened.tour->exit();
    processEvents();
    ASSERT_TRUE(opened.frame->header());
    EXPECT_EQ(opened.frame->header()->objectName(), QStringLiteral("sheet-help-title"));
    EXPECT_EQ(opened.frame->header()->mapToGlobal(QPoint(0, 0)).y(), titleTop) << "the title is back in its place";
    // Accepts a toolbar that is gone as well as one that still exists but is hidden.
    EXPECT_FALSE(opened.sheet->findChild<QWidget*>("help-toolbar") &&
                 opened.sheet->findChild<QWidget*>("help-toolbar")->isVisible());
}

// The toolbar takes the whole title band, undimmed, also where the panel grows
// for it or had a drag handle above the title.
TEST_F(SheetHelpFrameTest, TheToolbarFillsTheTitleBandFromThePanelsTopEdgeUndimmed) {
    struct Case {
        const char* name;
        TavlemSheetOptions options;
    };
    const Case cases[] = {{"a short sheet growing for the toolbar", {}},
                          {"a sheet with a drag handle", {.showDragHandle = true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramedSheet opened = openFramedSheet(ui.page, {.title = QStringLiteral("تقرير الصيانة")}, c.options);
        // Read before the start, because the growth of the panel can be told only by comparing its
        // top edge before and after.
        const int panelTopBefore = opened.sheet->panel()->mapToGlobal(QPoint(0, 0)).y();
        opened.tour->start();
        QWidget* toolbar = opened.frame->header();
        // While the fade's effect is set the toolbar is drawn partly transparent, and its pixels
        // would differ for that reason alone. The comparison below waits until the effect is gone.
        ASSERT_TRUE(waitUntil([toolbar] { return !toolbar->graphicsEffect(); })) << "the toolbar has faded in";
        processEvents();
        const QWidget* panel = opened.sheet->panel();
        // The sheet grows upwards, so a grown panel has a smaller y. The case with a drag handle
        // is not held to this.
        if (!c.options.showDragHandle) {
            ASSERT_LT(panel->mapToGlobal(QPoint(0, 0)).y(), panelTopBefore) << "the panel grew";
        }
        EXPECT_EQ(toolbar->mapToGlobal(QPoint(0, 0)).y(), panel->mapToGlobal(QPoint(0, 0)).y());
        // Down its middle the window shows the toolbar as the toolbar alone draws itself: no scrim over any row.
        const QImage shown = ui.window.grab().toImage();
        // Grabbing the toolbar renders it and its children alone. A scrim lying over it shows in
        // the window's grab but not in this one, which makes the two differ on the covered rows.
        const QImage own = toolbar->grab().toImage();
        const QPoint at = toolbar->mapTo(&ui.window, QPoint(toolbar->width() / 2, 0));
        QList<int> dimmedRows;
        for (int y = 0; y < toolbar->height(); ++y)
            if (shown.pixel(at.x(), at.y() + y) != own.pixel(toolbar->width() / 2, y)) dimmedRows << y;
        EXPECT_TRUE(dimmedRows.isEmpty()) << dimmedRows.size() << " rows dimmed, the first " << dimmedRows.value(0);
        ui.screenshot(QStringLiteral("sheet_tour_toolbar_band"));
        // Closes this case's sheet and lets the close run, so the next case does not open its
        // sheet on top of it.
        opened.sheet->finish();
        processEvents();
    }
}

// Covers both marked titles of the tall sheet: the visible one must go and come back, and the one
// hidden beforehand must stay hidden after the tour.
TEST_F(SheetHelpFrameTest, DuringTheTourTheSheetsOwnTitleGivesWayToTheToolbar) {
    TallSheet opened = openTallSheet(ui.page);
    auto* hidden = opened.frame->findChild<QLabel*>("hidden-own-title");
    EXPECT_TRUE(opened.ownTitle->isVisible());
    opened.tour->start();
    processEvents();
    EXPECT_FALSE(opened.ownTitle->isVisible()) << "one title: the toolbar's";
    EXPECT_EQ(opened.frame->header()->findChild<QLabel*>("help-subtitle")->text(),
              QStringLiteral("تأكيد نهائي للفاتورة"));
    opened.tour->exit();
    processEvents();
    EXPECT_TRUE(opened.ownTitle->isVisible()) << "back after the tour";
    EXPECT_FALSE(hidden->isVisible()) << "a title the sheet hid itself stays hidden";
}

TEST_F(SheetHelpFrameTest, TheOutlineFollowsItsControlAsTheSheetOrABoxInsideItScrolls) {
    struct Case {
        const char* name;
        bool tall;
        int step;
    };
    const Case cases[] = {{"the sheet scrolls", true, 0}, {"a box in a short sheet scrolls", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TallSheet opened = openTallSheet(ui.page, c.tall);
        // Picks the area whose scrolling is tested: the sheet's own for the amount, the inner box
        // for the note.
        QScrollArea* area = c.tall ? opened.sheet->scrollArea() : opened.box.data();
        // Checks the set-up in both directions: the sheet's body has scroll range exactly when the
        // case is a tall one.
        ASSERT_EQ(opened.sheet->scrollArea()->verticalScrollBar()->maximum() > 0, c.tall);
        // Nothing moves as the tour starts but what the reveal scrolls.
        opened.ownTitle->hide();
        processEvents();
        opened.tour->start();
        if (c.step > 0) opened.tour->goTo(c.step);
        QWidget* control = opened.tour->target(opened.tour->currentStep().targetKey);
        const QWidget* outline = opened.frame->overlay()->highlight();
        // The reveal and the outline settle over several event loop turns, so the test waits until
        // the scroll has come to rest and the outline has caught up.
        ASSERT_TRUE(waitUntil([&] {
            return revealedIn(area, control) && outline->isVisible() &&
                   outline->geometry() == expectedOutline(opened.frame);
        })) << "the step's control is scrolled to and outlined";
        const QRect before = outline->geometry();
        // Scrolling back by 30 moves the content 30 down in the view: a bar going from 269 to 239
        // shows the control 30 lower.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() - 30);
        processEvents();
        // Checked first, so that a scroll that did not happen, or an outline clipped at the edge,
        // is not mistaken for an outline that followed.
        ASSERT_EQ(expectedOutline(opened.frame), before.translated(0, 30)) << "the control moved down with the scroll";
        EXPECT_EQ(outline->geometry(), expectedOutline(opened.frame)) << "the outline moved with it";
        opened.sheet->finish();
        processEvents();
    }
}

TEST_F(SheetHelpFrameTest, TheToolbarFadesInOver200Ms) {
    FramedSheet opened = openFramedSheet(ui.page, {.title = QStringLiteral("تأكيد نهائي للفاتورة")});
    opened.tour->start();
    // Read without running the event loop after the start, so the animation is still near its
    // beginning and the opacity is below 1.
    QWidget* toolbar = opened.frame->header();
    auto* appear = toolbar->findChild<QPropertyAnimation*>("help-toolbar-appear");
    ASSERT_TRUE(appear);
    EXPECT_EQ(appear->duration(), 200);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(toolbar->graphicsEffect());
    ASSERT_TRUE(fade);
    EXPECT_LT(fade->opacity(), 1.0);
    QSignalSpy finished(appear, &QAbstractAnimation::finished);
    // The 2000 ms are an upper limit for an animation of 200 ms; the wait ends as soon as the
    // signal comes.
    ASSERT_TRUE(finished.wait(2000));
    processEvents();
    EXPECT_FALSE(toolbar->graphicsEffect()) << "once in, the bar is drawn directly";
}

} // namespace
