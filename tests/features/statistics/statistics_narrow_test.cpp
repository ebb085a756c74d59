/*
 * Checks how the statistics widgets change with the width of the window and the size of the text.
 * Below 600 pixels the dashboard uses phone metrics and cards take their narrow form; from 600 on
 * the wide cards return. The first tests look at cards, grids and metrics by themselves, the next
 * one takes a whole dashboard from narrow to wide and opens its lists, and the last two cover the
 * scroll area: its floating button, its remembered positions and the pull that refreshes it.
 * Layout and loading need event processing, so sizes and visibility are read after events have
 * run.
 */
#include "features/statistics/statistics_cards.h"
#include "features/statistics/statistics_dashboard.h"
#include "features/statistics/statistics_entries_screen.h"
#include "features/statistics/statistics_phone_metric.h"
#include "features/statistics/statistics_scroll_area.h"
#include "models/user_permissions.h"
#include "services/shop_context.h"
#include "support/cups_print_route.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "support/text_size.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoroFuture>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPromise>
#include <QScrollBar>
#include <QScroller>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The id joins type and revenue, for example SALE150, so entries of one type stay separate
// invoices as long as their revenues differ. Profit is a quarter of the revenue.
StatisticsEntry narrowEntry(const QString& type, const QString& kind, double revenue) {
    StatisticsEntry entry;
    entry.invoiceId = type + QString::number(revenue);
    entry.invoiceType = type;
    entry.kind = kind;
    entry.label = QStringLiteral("عام");
    entry.revenue = revenue;
    entry.profit = revenue / 4;
    return entry;
}

StatisticsReport narrowReport() {
    StatisticsReport report;
    report.period = StatisticsPeriod::resolve(QStringLiteral("today"));
    // Net sales are 150 + 90 - 30 = 210, against 300 in the previous period: (210 - 300) / 300
    // gives the -30.0% expected in both forms of the dashboard. Two rows are sales, a third is a
    // return, and the expense adds no revenue.
    report.entries = {narrowEntry(QStringLiteral("SALE"), QStringLiteral("category"), 150),
                      narrowEntry(QStringLiteral("SALE"), QStringLiteral("category"), 90),
                      narrowEntry(QStringLiteral("RETURN_SALE"), QStringLiteral("category"), -30),
                      narrowEntry(QStringLiteral("EXPENSE"), QStringLiteral("adjustment"), 0)};
    report.previousEntries = {narrowEntry(QStringLiteral("SALE"), QStringLiteral("category"), 300)};
    report.allEntries = report.entries;
    report.generatedAt = QDateTime::currentDateTime();
    // Called after the entries of both periods are set, because the comparison needs the two of
    // them.
    report.summarise();
    return report;
}

QString labelText(QWidget* root, const QString& name) {
    auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

class StatisticsNarrowTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        // Full rights, so that no card is held back and the counts of cards below hold.
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    }
    CupsPrintRoute print;
};

} // namespace

TEST_F(StatisticsNarrowTest, ValueCardsTakeTheFormOfTheWholeWindowNotOfTheirSlot) {
    // The two widths lie on either side of the limit: 599 is narrow, 600 is already wide.
    for (const int width : {599, 600}) {
        QWidget window;
        TestWindowServices windowServices;
        windowServices.publishOn(&window);
        window.resize(width, 700);
        auto* slot = new QWidget(&window);
        slot->resize(900, 300); // a wide slot does not make the card wide
        const auto tap = [] {};
        // The cards are locals with a parent. They are declared after the window, so they are
        // destroyed before it, and the parent has no card left to delete a second time.
        StatisticsValueCard tappable({QStringLiteral("قيمة المخزون"), QStringLiteral("-12.00"), {}, tap}, slot);
        StatisticsValueCard plain({QStringLiteral("رصيد"), QStringLiteral("5.00"), {}, {}, true}, slot);
        const bool narrow = width < 600;
        SCOPED_TRACE(width);
        // The card reports its form as a property, which must follow the window's 599 or 600
        // pixels and not the 900 of its slot.
        EXPECT_EQ(tappable.property("narrow").toBool(), narrow);
        auto* value = tappable.findChild<QLabel*>(QStringLiteral("statistics-card-value"));
        EXPECT_EQ(value->font().pixelSize(), narrow ? 25 : 24);
        EXPECT_TRUE(value->styleSheet().contains(QStringLiteral("#C53F45"))); // a leading minus is red
        // The last field of this card's data asks for a larger figure. It has an effect in the
        // narrow form alone: 29 pixels against 25, while both cards use 24 when wide.
        EXPECT_EQ(plain.findChild<QLabel*>(QStringLiteral("statistics-card-value"))->font().pixelSize(),
                  narrow ? 29 : 24);
        // A tappable card ends its label row with a chevron when narrow, with the details row when wide.
        EXPECT_EQ(tappable.findChild<QLabel*>(QStringLiteral("statistics-card-chevron")) != nullptr, narrow);
        bool hint = false;
        for (auto* label : tappable.findChildren<QLabel*>())
            hint = hint || label->text().startsWith(QStringLiteral("عرض التفاصيل"));
        EXPECT_EQ(hint, !narrow);
    }
}

TEST_F(StatisticsNarrowTest, CardGridsCutNarrowRowsAndScaleTheirColumnsWithTheText) {
    // One width on each side of the limit of 600. The grid itself stays 450 wide, so what differs
    // between the two passes comes from the window's form and not from the room the cards have.
    for (const int windowWidth : {599, 800}) {
        QWidget window;
        TestWindowServices windowServices;
        windowServices.publishOn(&window);
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(windowWidth, 600);
        auto* column = new QVBoxLayout(&window);
        QList<QWidget*> cards;
        // Five cards in three columns leave a second row with two, which is the case the forms
        // treat differently.
        for (int i = 0; i < 5; ++i)
            cards.append(new StatisticsValueCard({QString::number(i), QStringLiteral("1")}, &window));
        auto* grid = new StatisticsCardGrid(cards, 3, 140, &window);
        grid->setFixedWidth(450);
        column->addWidget(grid);
        column->addStretch(1);
        window.show();
        processEvents();
        SCOPED_TRACE(windowWidth);
        // Three columns of at least 140 take 420 of the 450 pixels, so the grid can use the full
        // number it was allowed.
        ASSERT_EQ(grid->columns(), 3);
        // Equal shares, give or take the pixel a layout rounds.
        const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
        const int third = cards.at(0)->width();
        EXPECT_TRUE(near(cards.at(1)->width(), third));
        if (windowWidth < 600) {
            // The short last row spreads over the whole width.
            EXPECT_GT(cards.at(3)->width(), third + 50);
            EXPECT_TRUE(near(cards.at(3)->width(), cards.at(4)->width()));
        } else {
            // In the wide form the last row keeps the column widths and leaves the third place
            // empty.
            EXPECT_TRUE(near(cards.at(3)->width(), third));
            EXPECT_TRUE(near(cards.at(4)->width(), third));
        }
    }
    // Three columns of 230 need 690 and fit in 700.
    EXPECT_EQ(StatisticsCardGrid::columnsFor(700, 3, 230), 3);
    TextSize larger(21); // 150 % of the theme's text
    // At 150 % a column needs 345, so three would take 1035 and only two, with 690, still fit.
    EXPECT_EQ(StatisticsCardGrid::columnsFor(700, 3, 230), 2);
}

TEST_F(StatisticsNarrowTest, PhoneMetricsShowTheirComparisonLineByForm) {
    QWidget window;
    TestWindowServices windowServices;
    windowServices.publishOn(&window);
    const auto tap = [] {};
    // The table sets out when a metric shows its comparison line. A featured metric has a line in
    // any case and falls back on an invitation to open the details; a plain one has it only when
    // there is a change to report; a compact one leaves it out even then.
    const struct {
        const char* name;
        StatisticsPhoneMetric::Spec spec;
        QString line; // "<none>" when no comparison line
        QString colour;
    } cases[] = {
        {"featured without a comparison",
         {.label = QStringLiteral("صافي"), .value = QStringLiteral("-5.00"), .onTap = tap, .featured = true},
         QStringLiteral("عرض تفاصيل النتيجة ←"),
         QStringLiteral("white")},
        {"featured with one",
         {.label = QStringLiteral("صافي"),
          .value = QStringLiteral("5.00"),
          .changeText = QStringLiteral("+3.0% عن الفترة السابقة"),
          .onTap = tap,
          .featured = true},
         QStringLiteral("+3.0% عن الفترة السابقة ←"),
         QStringLiteral("white")},
        {"worse",
         {.label = QStringLiteral("مبيعات"),
          .value = QStringLiteral("5.00"),
          .changeText = QStringLiteral("-25.0% عن الفترة السابقة"),
          .onTap = tap,
          .positive = false},
         QStringLiteral("-25.0% عن الفترة السابقة"),
         QStringLiteral("#C53F45")},
        {"better",
         {.label = QStringLiteral("مبيعات"),
          .value = QStringLiteral("5.00"),
          .changeText = QStringLiteral("+1.0% عن الفترة السابقة"),
          .onTap = tap},
         QStringLiteral("+1.0% عن الفترة السابقة"),
         QStringLiteral("#238154")},
        {"no comparison",
         {.label = QStringLiteral("مبيعات"), .value = QStringLiteral("5.00"), .onTap = tap},
         QStringLiteral("<none>"),
         {}},
        {"compact",
         {.label = QStringLiteral("عدد"),
          .value = QStringLiteral("2"),
          .changeText = QStringLiteral("+1.0% عن الفترة السابقة"),
          .onTap = tap,
          .compact = true},
         QStringLiteral("<none>"),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatisticsPhoneMetric metric(c.spec, &window);
        EXPECT_EQ(labelText(&metric, QStringLiteral("statistics-phone-change")), c.line);
        // Cases without a line have no colour, and skipping them here also avoids using a label
        // that doesn't exist.
        if (!c.colour.isEmpty()) {
            EXPECT_TRUE(
                metric.findChild<QLabel*>(QStringLiteral("statistics-phone-change"))->styleSheet().contains(c.colour));
        }
        auto* value = metric.findChild<QLabel*>(QStringLiteral("statistics-phone-value"));
        // The featured form is tested before the compact one; whatever is neither gets 24 pixels.
        EXPECT_EQ(value->font().pixelSize(), c.spec.featured ? 34 : c.spec.compact ? 21 : 24);
        // Only a plain card's leading minus is red; the featured one stays white.
        EXPECT_EQ(value->styleSheet().contains(QStringLiteral("#C53F45")), false);
    }
    StatisticsPhoneMetric::Spec inlineSpec{
        .label = QStringLiteral("المصروفات"), .value = QStringLiteral("-7.00"), .onTap = tap, .phoneInline = true};
    EXPECT_TRUE(StatisticsPhoneMetric(inlineSpec, &window).isInline());
    // The metric is a temporary that lives to the end of this statement, so the label found inside
    // it may be used here but must not be kept. The one-line form is a plain card too, and its
    // leading minus is red.
    EXPECT_TRUE(StatisticsPhoneMetric(inlineSpec, &window)
                    .findChild<QLabel*>(QStringLiteral("statistics-phone-value"))
                    ->styleSheet()
                    .contains(QStringLiteral("#C53F45")));
    TextSize larger(18); // 129 %: the one-line form gives way to the stacked one
    EXPECT_FALSE(StatisticsPhoneMetric(inlineSpec, &window).isInline());
}

TEST_F(StatisticsNarrowTest, ANarrowWindowShowsThePhoneOverviewAndItsCardsOpenTheirRows) {
    auto* dashboard = new StatisticsDashboard(ShopContext::instance(), print.router);
    // The stack has the dashboard as its first page; tapping a card puts a list on top of it.
    TavlemPageStack stack(dashboard);
    stack.setLayoutDirection(Qt::RightToLeft);
    // One pixel below the limit, so the phone overview is chosen when the report arrives.
    stack.resize(599, 900);
    stack.show();
    dashboard->setReport(narrowReport(), QStringLiteral("كل الأنشطة"));
    processEvents();

    const auto metrics = dashboard->findChildren<StatisticsPhoneMetric*>();
    ASSERT_EQ(metrics.size(), 8);
    auto* net = dashboard->findChild<QWidget*>(QStringLiteral("statistics-metric-net"));
    auto* sales = dashboard->findChild<QWidget*>(QStringLiteral("statistics-metric-sales"));
    auto* gross = dashboard->findChild<QWidget*>(QStringLiteral("statistics-metric-gross"));
    auto* heading = dashboard->findChild<QLabel*>(QStringLiteral("statistics-metrics-details-heading"));
    auto* count = dashboard->findChild<QWidget*>(QStringLiteral("statistics-metric-count"));
    ASSERT_TRUE(net && sales && gross && heading && count);
    EXPECT_EQ(heading->text(), QStringLiteral("تفاصيل الأداء"));
    // The cards may sit in different containers, so their own y positions can't be compared.
    // Mapping them to the dashboard puts them on one scale.
    const auto top = [&](QWidget* w) { return w->mapTo(dashboard, QPoint(0, 0)).y(); };
    EXPECT_LT(top(net), top(sales));
    EXPECT_EQ(top(sales), top(gross)); // side by side, the taller one's height
    EXPECT_EQ(sales->height(), gross->height());
    EXPECT_LT(top(heading), top(count));
    // Sales of 210 after 300 in the previous period; the wide form below must show the same text.
    EXPECT_EQ(labelText(sales, QStringLiteral("statistics-phone-change")), QStringLiteral("-30.0% عن الفترة السابقة"));
    // The narrow page offers its sections from the floating button.
    auto* area = dashboard->findChild<StatisticsScrollArea*>();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->floatingButton()->toolTip(), QStringLiteral("أقسام الإحصاء"));
    // Nothing of the narrow page needs a sideways scroll.
    EXPECT_LE(area->widget()->minimumSizeHint().width(), area->viewport()->width());
    saveScreenshot(&stack, QStringLiteral("statistics-metrics-phone"));

    // "عدد فواتير بيع البضاعة" lists the goods rows of sale invoices only.
    QMetaObject::invokeMethod(count, "tapped");
    processEvents();
    auto* entries = qobject_cast<StatisticsEntriesScreen*>(stack.top());
    ASSERT_TRUE(entries);
    // The two sales of 150 and 90; the return and the expense are not sale invoices.
    EXPECT_EQ(entries->visibleEntries().size(), 2);
    // Back to the dashboard, so that it is the visible page when the width changes.
    stack.pop();
    processEvents();

    // Wider again: the wide cards, with their chips.
    stack.resize(1280, 900);
    processEvents();
    // The phone metrics are gone after the resize, so the pointers fetched earlier must no longer
    // be used. The sales card is looked up again under the same name.
    EXPECT_TRUE(dashboard->findChildren<StatisticsPhoneMetric*>().isEmpty());
    auto* wideSales = dashboard->findChild<QWidget*>(QStringLiteral("statistics-metric-sales"));
    ASSERT_TRUE(wideSales);
    EXPECT_EQ(labelText(wideSales, QStringLiteral("statistics-change-chip")),
              QStringLiteral("-30.0% عن الفترة السابقة"));
    QMetaObject::invokeMethod(wideSales, "tapped");
    processEvents();
    entries = qobject_cast<StatisticsEntriesScreen*>(stack.top());
    ASSERT_TRUE(entries);
    // The sales figure opens one row more than the invoice count does: the return is part of net
    // sales, so it is listed with the two sales.
    EXPECT_EQ(entries->visibleEntries().size(), 3);
}

TEST_F(StatisticsNarrowTest, TheFloatingButtonFollowsItsThresholdAndEachSectionKeepsItsPlace) {
    // Shared by the areas made below, which hold just a pointer to it. It is declared first so
    // that it outlives them.
    StatisticsScrollPositions positions;
    // The body is 3000 pixels high in a view of 400, which leaves ample room to scroll past both
    // thresholds and to the position of 700.
    const auto makeArea = [&](QWidget* window, bool help, std::function<void()> onSections) {
        auto* body = new QWidget;
        body->setMinimumHeight(3000);
        auto* area = new StatisticsScrollArea({.section = 2,
                                               .helpActive = help,
                                               .body = body,
                                               .bodyInset = 22,
                                               .onSections = std::move(onSections),
                                               .positions = &positions},
                                              window);
        area->resize(500, 400);
        return area;
    };
    int sectionsOpened = 0;
    for (const bool withSections : {true, false}) {
        SCOPED_TRACE(withSections);
        QWidget window;
        TestWindowServices windowServices;
        windowServices.publishOn(&window);
        window.resize(500, 400);
        auto* area =
            makeArea(&window, false, withSections ? std::function<void()>([&] { ++sectionsOpened; }) : nullptr);
        window.show();
        processEvents();
        // An area that can open the sections offers its button after 80 pixels. Without them the
        // button leads back to the top and appears only after 250.
        const int threshold = withSections ? 80 : 250;
        EXPECT_EQ(area->threshold(), threshold);
        // Exactly at the threshold the button is still hidden; one pixel more brings it out.
        area->verticalScrollBar()->setValue(threshold);
        processEvents();
        EXPECT_FALSE(area->floatingButton()->isVisible());
        area->verticalScrollBar()->setValue(threshold + 1);
        processEvents();
        ASSERT_TRUE(area->floatingButton()->isVisible());
        area->floatingButton()->click();
        if (withSections) {
            // Counted over both passes: the second area has no callback, so the number stays at 1.
            EXPECT_EQ(sectionsOpened, 1);
        } else {
            EXPECT_EQ(area->floatingButton()->toolTip(), QStringLiteral("العودة للتبويبات"));
            // The way back to the top may take some time, so the position is waited for instead of
            // being read at once.
            ASSERT_TRUE(waitUntil([&] { return area->verticalScrollBar()->value() == 0; }));
            ASSERT_TRUE(waitUntil([&] { return !area->floatingButton()->isVisible(); }));
        }
    }

    // A section's view comes back where it was left, its help tour's view keeps its own place,
    // and a restored place past the threshold shows the button at once.
    {
        QWidget window;
        TestWindowServices windowServices;
        windowServices.publishOn(&window);
        window.resize(500, 400);
        auto* area = makeArea(&window, false, nullptr);
        window.show();
        processEvents();
        area->verticalScrollBar()->setValue(700);
        processEvents();
    }
    // Read after the block has ended and the area is destroyed, so the position has to be held
    // outside the area. Its key is made of the section and the help state.
    EXPECT_EQ(positions.value(StatisticsScrollArea::storageKey(2, false)), 700);
    for (const bool help : {false, true}) {
        QWidget window;
        TestWindowServices windowServices;
        windowServices.publishOn(&window);
        window.resize(500, 400);
        auto* area = makeArea(&window, help, nullptr);
        window.show();
        processEvents();
        // Both areas show section 2. The ordinary one returns to 700, which is past its threshold
        // of 250, so its button is visible without any scrolling. The help tour's view has a key
        // of its own with no position stored, so it starts at 0 with the button hidden.
        EXPECT_EQ(area->verticalScrollBar()->value(), help ? 0 : 700);
        EXPECT_EQ(area->floatingButton()->isVisible(), !help);
    }
    EXPECT_EQ(StatisticsScrollArea::storageKey(2, true), QStringLiteral("statistics-scroll-2-help"));
}

TEST_F(StatisticsNarrowTest, PullingTheViewDownPastItsTopRefreshesUnderTheIndicator) {
    // Holds the refresh open until the test ends it, so the indicator can be observed while the
    // work is still running.
    QPromise<void> finish;
    finish.start();
    int refreshes = 0;
    // The function refers to the promise and the counter above, so they are declared before the
    // window and outlive the area that calls it.
    const std::function<QCoro::Task<void>()> onRefresh = [&]() -> QCoro::Task<void> {
        ++refreshes;
        co_await finish.future();
    };
    QWidget window;
    TestWindowServices windowServices;
    windowServices.publishOn(&window);
    window.resize(500, 400);
    auto* body = new QWidget;
    body->setMinimumHeight(100); // shorter than the view: it may be pulled all the same
    auto* area = new StatisticsScrollArea({.section = 1, .body = body, .onRefresh = onRefresh}, &window);
    area->resize(500, 400);
    window.show();
    processEvents();
    QWidget* view = area->viewport();
    // Plays a drag by the left button, from y = 40 downwards in steps of 10 pixels. The moves name
    // the button as held, which is what makes them a drag, and the short waits spread them over
    // time as a hand would. At the end of a long pull the pointer is below the view, which is fine
    // as the events are sent straight to it.
    const auto pull = [&](int distance) {
        QPoint at(250, 40);
        QTest::mousePress(view, Qt::LeftButton, {}, at);
        for (int moved = 0; moved < distance; moved += 10) {
            at.ry() += 10;
            QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(view, &move);
            QTest::qWait(5);
        }
        QTest::mouseRelease(view, Qt::LeftButton, {}, at, 15);
        processEvents();
    };

    pull(30);
    EXPECT_EQ(refreshes, 0) << "a short pull is only a drag";
    // The view springs back after the first pull. Pressing again before it has come to rest would
    // catch it in motion and not start a new pull from the top.
    ASSERT_TRUE(waitUntil([&] { return QScroller::scroller(view)->state() == QScroller::Inactive; }));
    pull(400);
    // The refresh may begin a little after the release, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return refreshes == 1; }));
    // The promise is still open, so the refresh is running and its indicator must stay.
    EXPECT_TRUE(area->refreshIndicator()->isVisible());
    // Lets the refresh end; the indicator has to go away by itself after that.
    finish.finish();
    EXPECT_TRUE(waitUntil([&] { return !area->refreshIndicator()->isVisible(); }));
    // One long pull has caused one refresh, and neither the spring back nor the end of the refresh
    // has started another.
    EXPECT_EQ(refreshes, 1);
}
