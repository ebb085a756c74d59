/*
 * Tests the tour engine on a small page built for the purpose, and the placement arithmetic on
 * plain rectangles. The page publishes a controller, registers its buttons as targets under keys
 * such as test.search, and builds or removes the toolbar and overlay as the controller reports
 * changes. Steps name those keys, so adding or deleting a button changes which steps are
 * available. Re-filtering waits for the event loop, which is why the tests call processEvents()
 * before they look at the result.
 */
#include "ui/help/page_help.h"
#include "../themed_window.h"
#include "support/temp_app_dir.h"
#include "ui/help/page_help_overlay.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A page as the shell hosts it: the help toolbar in place of the top bar
// while its tour runs, a scrolling body of controls, and the overlay over it.
class TourHostPage : public QWidget {
public:
    TourHostPage(QList<PageHelpStep> steps, PageHelpController::Options options, QWidget* parent) : QWidget(parent) {
        tour = new PageHelpController(std::move(steps), std::move(options), this);
        PageHelpScope::publish(this, tour);
        column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        auto* body = new QWidget;
        auto* rows = new QVBoxLayout(body);
        for (const char* name : {"balance", "search", "results"}) {
            auto* button = new QPushButton(QString::fromUtf8(name), body);
            button->setMinimumHeight(60);
            rows->addWidget(button);
            controls.insert(QString::fromUtf8(name), button);
        }
        rows->addSpacing(1400); // the last control lies far below the view
        auto* far = new QPushButton(QStringLiteral("تأكيد الفاتورة"), body);
        far->setMinimumHeight(60);
        rows->addWidget(far);
        controls.insert(QStringLiteral("confirm"), far);
        scroll->setWidget(body);
        column->addWidget(scroll, 1);
        // The keys become test.balance, test.search and so on, matching the targets in
        // fiveSteps(). The shared counter reveals a click that gets through to a control.
        for (auto it = controls.begin(); it != controls.end(); ++it) {
            PageHelpTarget::attach(it.value(), QStringLiteral("test.") + it.key());
            QObject::connect(it.value(), &QPushButton::clicked, this, [this] { ++pressed; });
        }
        // The toolbar pointer tells whether the widgets are already up, so repeated signals during
        // one tour build nothing twice. The toolbar is made first because the overlay's options
        // refer to it.
        QObject::connect(tour, &PageHelpController::changed, this, [this] {
            if (tour->active() && !toolbar) {
                toolbar = new PageHelpToolbar(tour, {}, this);
                column->insertWidget(0, toolbar);
                overlay = new PageHelpOverlay(tour, {.toolbar = toolbar.data(), .surface = nullptr, .pageBorder = true},
                                              this);
            } else if (!tour->active() && toolbar) {
                // Deletion is left to the event loop, since this can run from a click on a button
                // of the very widget being removed. Hiding takes both off the page at once, and
                // the cleared pointers let the next tour build a new pair.
                overlay->hide();
                overlay->deleteLater();
                toolbar->hide();
                toolbar->deleteLater();
                overlay = nullptr;
                toolbar = nullptr;
            }
        });
    }

    // Maps the control to the overlay's parent and then takes off the overlay's own offset: a
    // control at (10, 200) under an overlay at (0, 46) gives (10, 154). The overlay must exist, so
    // call it only while a tour runs.
    QRect controlInOverlay(const QString& name) const {
        QWidget* control = controls.value(name);
        return QRect(control->mapTo(overlay->parentWidget(), QPoint(0, 0)) - overlay->pos(), control->size());
    }

    PageHelpController* tour;
    QVBoxLayout* column;
    QScrollArea* scroll;
    QHash<QString, QPushButton*> controls;
    QPointer<PageHelpToolbar> toolbar;
    QPointer<PageHelpOverlay> overlay;
    int pressed = 0;
};

PageHelpStep tourStep(const QString& id, const QString& target, const QString& title) {
    return {id, title, QStringLiteral("شرح قصير لهذا الجزء من الصفحة."), target, {}, {}};
}

QList<PageHelpStep> fiveSteps() {
    return {tourStep("intro", {}, QStringLiteral("مرحبًا")),
            tourStep("balance", "test.balance", QStringLiteral("الرصيد")),
            tourStep("search", "test.search", QStringLiteral("البحث")),
            tourStep("results", "test.results", QStringLiteral("النتائج")),
            tourStep("confirm", "test.confirm", QStringLiteral("تأكيد الفاتورة"))};
}

QPushButton* cardButton(PageHelpOverlay* overlay, const char* name) {
    return overlay->card()->findChild<QPushButton*>(name);
}

class PageHelpEngineTest : public ::testing::Test {
protected:
    TourHostPage* openPage(QList<PageHelpStep> steps, PageHelpController::Options options = {}) {
        options.title = QStringLiteral("دليل الإحصاء");
        auto* page = new TourHostPage(std::move(steps), std::move(options), ui.page);
        ui.page->layout()->addWidget(page);
        ui.title->hide();
        processEvents();
        return page;
    }
    ThemedWindow ui;
};

TEST_F(PageHelpEngineTest, AStepScrolledAwayIsRevealedAndOutlinedAndTheCardCoversNeitherOutlineNorToolbar) {
    TourHostPage* page = openPage(fiveSteps());
    page->tour->start();
    ASSERT_TRUE(page->tour->active());
    processEvents();
    auto* progress = page->overlay->card()->findChild<QLabel*>("help-progress");
    EXPECT_EQ(progress->text(), QStringLiteral("دليل الإحصاء • 1 من 5"));
    EXPECT_FALSE(cardButton(page->overlay, "help-previous")->isEnabled());
    EXPECT_FALSE(page->overlay->highlight()->isVisible()) << "the introduction has no control";

    page->tour->goTo(4);
    // Scrolled in over 220 ms, then outlined: the control grown by 4.
    ASSERT_TRUE(waitUntil(
        [&] { return page->overlay->highlight()->isVisible() && page->scroll->verticalScrollBar()->value() > 0; }));
    ASSERT_TRUE(waitUntil([&] {
        return page->overlay->highlight()->geometry() == page->controlInOverlay("confirm").adjusted(-4, -4, 4, 4);
    }));
    const QRect outline = page->overlay->highlight()->geometry();
    const QRect card = page->overlay->card()->geometry();
    const QRect toolbar(page->toolbar->mapTo(page, QPoint(0, 0)), page->toolbar->size());
    EXPECT_FALSE(card.intersects(outline));
    EXPECT_FALSE(card.intersects(toolbar));
    EXPECT_LE(card.width(), 420);
    EXPECT_LE(card.height(), 360);
    ui.screenshot(QStringLiteral("page_tour_outlined_step"));

    // The outlined control lies inert under the overlay.
    QTest::mouseClick(ui.window.windowHandle(), Qt::LeftButton, {},
                      page->controls["confirm"]->mapTo(&ui.window, QPoint(20, 20)));
    // The click went to the window, so the topmost widget at that point received it; one sent to
    // the button itself would have passed the overlay by.
    EXPECT_EQ(page->pressed, 0);

    QPushButton* next = cardButton(page->overlay, "help-next");
    EXPECT_EQ(next->text(), QStringLiteral("إنهاء الشرح"));
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_FALSE(page->tour->active());
    processEvents();
    EXPECT_FALSE(page->overlay);
}

TEST_F(PageHelpEngineTest, StepsWithoutTheirControlDropOutAtStartAndWhileTheTourRuns) {
    struct Case {
        const char* name;
        QList<PageHelpStep> steps;
        bool includeMissing;
        QStringList available; // empty: the tour does not start
    };
    const PageHelpStep missing = tourStep("gone", "test.gone", QStringLiteral("غير موجود"));
    // The first row leaves nothing to show, so start() must not activate the tour. In the second
    // the absent step is kept by includeMissingTargets; in the third it is dropped from between
    // two that stay.
    const Case cases[] = {
        {"only missing targets", {missing}, false, {}},
        {"missing kept", {missing, tourStep("search", "test.search", "")}, true, {"gone", "search"}},
        {"missing dropped",
         {tourStep("intro", {}, ""), missing, tourStep("search", "test.search", "")},
         false,
         {"intro", "search"}},
    };
    for (const Case& c : cases) {
        PageHelpController::Options options;
        options.includeMissingTargets = c.includeMissing;
        TourHostPage* page = openPage(c.steps, options);
        page->tour->start();
        QStringList ids;
        for (const PageHelpStep& s : page->tour->availableSteps()) ids << s.id;
        EXPECT_EQ(page->tour->active(), !c.available.isEmpty()) << c.name;
        if (page->tour->active()) {
            EXPECT_EQ(ids, c.available) << c.name;
        }
        delete page;
    }

    // While the tour runs: a later step's control goes, then the shown one, then all.
    TourHostPage* page = openPage(fiveSteps().mid(1));
    // mid(1) leaves out the introduction, which has no target and would stay available after every
    // button is gone.
    page->tour->start();
    page->tour->goTo(1); // "search"
    // take() removes the pointer from the hash before the button is deleted, so qDeleteAll() below
    // does not delete it twice. Balance, search and confirm remain, with search still at index 1.
    delete page->controls.take("results");
    processEvents();
    EXPECT_EQ(page->tour->availableSteps().size(), 3);
    EXPECT_EQ(page->tour->currentStep().id, QStringLiteral("search"));
    // The shown step goes: balance and confirm remain, and the tour falls back from index 1 to 0.
    delete page->controls.take("search");
    processEvents();
    EXPECT_EQ(page->tour->index(), 0);
    EXPECT_EQ(page->tour->currentStep().id, QStringLiteral("balance"));
    qDeleteAll(page->controls);
    page->controls.clear();
    processEvents();
    EXPECT_FALSE(page->tour->active());

    // previous() on the first step and goTo() outside change nothing.
    TourHostPage* second = openPage(fiveSteps());
    second->tour->start();
    second->tour->previous();
    second->tour->goTo(9);
    EXPECT_EQ(second->tour->index(), 0);
}

TEST_F(PageHelpEngineTest, ManyRegistrationsInOneFrameRefilterOnceAndAStaleUnregisterKeepsTheNewerKey) {
    TourHostPage* page = openPage(fiveSteps());
    page->tour->start();
    processEvents();
    // Taken after the events of the start have run, so the difference below counts only what the
    // loop causes.
    const int before = page->tour->refreshCount();
    QWidget* body = page->scroll->widget();
    for (int i = 0; i < 100; ++i) {
        auto* extra = new QPushButton(QString::number(i), body);
        body->layout()->addWidget(extra);
        PageHelpTarget::attach(extra, QStringLiteral("test.extra.%1").arg(i));
    }
    processEvents();
    EXPECT_EQ(page->tour->refreshCount(), before + 1);

    QPushButton* old = page->controls["search"];
    auto* newer = new QPushButton(QStringLiteral("بحث"), body);
    body->layout()->addWidget(newer);
    PageHelpTarget::attach(newer, QStringLiteral("test.search"));
    processEvents();
    // The old button is still alive but its key now belongs to the newer one, so the unregister
    // must compare the widget and not only the key. Otherwise replacing a control, where the old
    // one goes away last, would lose the new target.
    page->tour->unregisterTarget(QStringLiteral("test.search"), old);
    EXPECT_EQ(page->tour->target(QStringLiteral("test.search")), newer);
}

TEST(PageHelpCardPlacement, TheCardGoesBesideTheSheetTheControlOrTheToolbar) {
    struct Case {
        const char* name;
        QSize overlay;
        std::optional<QRect> hole, surface, toolbar;
        QRect region;
    };
    // Regions keep 16 from the overlay's edges and 12 from what they avoid. A toolbar 46 high
    // starts the region at 46 + 12 = 58; a control at y 80 and 60 high ends at 140, so the card
    // starts at 152; a sheet with its top at 400 leaves rows up to 387. QRect's two-corner form is
    // inclusive, hence 1263 = 1280 - 16 - 1. For the 20 by 20 overlay 20 - 32 is negative and the
    // size becomes zero.
    const Case cases[] = {
        {"no control, toolbar on top",
         {1280, 800},
         std::nullopt,
         std::nullopt,
         QRect(0, 0, 1280, 46),
         QRect(QPoint(16, 58), QPoint(1263, 783))},
        {"beside the sheet",
         {1280, 800},
         QRect(300, 600, 100, 40),
         QRect(200, 400, 880, 400),
         std::nullopt,
         QRect(QPoint(16, 16), QPoint(1263, 387))},
        {"below the control, off the toolbar",
         {1280, 800},
         QRect(100, 80, 300, 60),
         std::nullopt,
         QRect(0, 0, 1280, 46),
         QRect(QPoint(16, 152), QPoint(1263, 783))},
        {"control too large: beside the toolbar",
         {1280, 800},
         QRect(0, 60, 1280, 740),
         std::nullopt,
         QRect(0, 0, 1280, 46),
         QRect(QPoint(16, 58), QPoint(1263, 783))},
        {"control too large, no toolbar: the safe area",
         {1280, 800},
         QRect(0, 0, 1280, 800),
         std::nullopt,
         std::nullopt,
         QRect(16, 16, 1248, 768)},
        {"tiny overlay: no room", {20, 20}, std::nullopt, std::nullopt, std::nullopt, QRect(16, 16, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageHelpLayout::cardRegion(c.overlay, c.hole, c.surface, c.toolbar), c.region) << c.name;

    // The blocked area is the bounds less the hole. A hole across the full width at the top leaves
    // just the strip below it, from y 20 and 80 high; empty strips are not in the list.
    const QRect bounds(0, 0, 100, 100);
    EXPECT_EQ(PageHelpLayout::blockingRects(bounds, std::nullopt), QList<QRect>{bounds});
    EXPECT_EQ(PageHelpLayout::blockingRects(bounds, QRect(0, 0, 100, 20)), QList<QRect>{QRect(0, 20, 100, 80)});
}

} // namespace
