/*
 * Feeds hand-built statistics reports to the dashboard and checks what it and the pages opened
 * from it display, down to the stock request that goes to print. The fixture puts the dashboard at
 * the bottom of a page stack. Tests give it a report, press buttons by keyboard, let the event
 * loop run and then read the page now on top. The last test leaves that setup aside and counts the
 * loads that a whole statistics screen asks for.
 */
#include "app/feature_dependencies.h"
#include "features/statistics/statistics_dashboard.h"
#include "features/statistics/statistics_details_screen.h"
#include "features/statistics/statistics_entries_screen.h"
#include "features/statistics/statistics_screen.h"
#include "features/statistics/statistics_trend.h"
#include "models/user_permissions.h"
#include "services/shop_context.h"
#include "support/cups_print_route.h"
#include "support/front_notice.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "ui/widgets/tavlem_page_stack.h"
#include "ui/widgets/top_bar_notice.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {

// One sale of a single unit whose revenue is split evenly, so 100 gives a cost of 50 and a profit
// of 50. The invoice text serves as both id and number, and the product key is the same for each
// sale, so sales differ only in time, amount and invoice.
StatisticsEntry saleAt(const QDateTime& time, double revenue, const QString& invoice) {
    StatisticsEntry entry;
    entry.invoiceId = invoice;
    entry.invoiceNumber = invoice;
    entry.invoiceType = QStringLiteral("SALE");
    entry.kind = QStringLiteral("category");
    entry.label = QStringLiteral("اكسسوارات");
    // Built from kind and label, so both must be set before this line.
    entry.source = ProfitSourceFilter::key(entry.kind, entry.label);
    entry.name = QStringLiteral("سماعة");
    entry.key = QStringLiteral("p-1");
    entry.time = time;
    entry.qty = 1;
    entry.revenue = revenue;
    entry.cost = revenue / 2;
    entry.profit = revenue / 2;
    entry.tier = QStringLiteral("retail");
    return entry;
}

// Wraps the entries in a finished report. The same list serves as the filtered and the full set,
// as if no activity filter were on, and two low-stock products and one balance are added whatever
// the period.
StatisticsReport reportFor(const StatisticsPeriod& period, QList<StatisticsEntry> entries) {
    StatisticsReport report;
    report.period = period;
    report.entries = entries;
    report.allEntries = entries;
    // A period with a fixed end gives a fixed generation time; only a period without a valid end
    // falls back to the clock.
    report.generatedAt = period.current.end.isValid() ? period.current.end : QDateTime::currentDateTime();
    report.stats.lowStock = {{QStringLiteral("شاحن"), 0, QStringLiteral("شواحن"), {}, 0},
                             {QStringLiteral("كابل"), 1, QStringLiteral("كابلات"), {}, 5}};
    report.balances = {{QStringLiteral("رصيد الدرج"), 1250.5}};
    // Comes last, so that the totals are worked out over the entries set above.
    report.summarise();
    return report;
}

// The dashboard inside a page stack, as the shell holds it.
class StatisticsPagesTest : public TempAppDirTest {
protected:
    // The base class prepares its directory first, and full permissions are set before the
    // dashboard is built, so no section is held back. The stack receives the dashboard as its
    // first page, and the fixture itself never deletes it.
    void SetUp() override {
        TempAppDirTest::SetUp();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        dashboard = new StatisticsDashboard(ShopContext::instance(), print.router);
        stack = std::make_unique<TavlemPageStack>(dashboard);
        stack->resize(1280, 800);
        stack->show();
    }
    // The widgets go before the base class cleans up, while the print route and the shop context
    // they were given still exist.
    void TearDown() override {
        stack.reset();
        TempAppDirTest::TearDown();
    }
    template <class T>
    T* top() {
        // Null when the top page is of another type, so asserting the result checks both that a
        // page opened and that it is the right one.
        return qobject_cast<T*>(stack->top());
    }

    CupsPrintRoute print;
    StatisticsDashboard* dashboard = nullptr;
    std::unique_ptr<TavlemPageStack> stack;
};

} // namespace

// Checks the trend's bucket arithmetic on its own first, then follows one bucket from the chart to
// the list of sales behind it.
TEST_F(StatisticsPagesTest, TrendBucketsFollowTheRangeAndAPointOpensItsOperations) {
    const QDateTime from(QDate(2025, 1, 1), QTime(0, 0));
    const StatisticsPeriod hundredDays = StatisticsPeriod::resolve(QStringLiteral("custom"), from, from.addDays(100));
    // The report has no entries, so the buckets come from the range alone: 100 days make 50
    // buckets of 2 days. Bucket 1 therefore starts two days after 1 January and is labelled month
    // first, 01/03.
    const StatisticsTrendSeries daily = StatisticsTrendSeries::of(reportFor(hundredDays, {}), true);
    EXPECT_EQ(daily.count, 50);
    EXPECT_EQ(daily.daysPerBucket, 2);
    EXPECT_EQ(daily.label(1), QStringLiteral("01/03"));

    // A fixed "now" is passed to resolve, so the day has the same hours whenever the test runs.
    const QDateTime teaTime(QDate(2025, 6, 15), QTime(17, 20));
    const StatisticsPeriod today = StatisticsPeriod::resolve(QStringLiteral("today"), {}, {}, teaTime);
    // The offsets put S-1 at 9:20, S-2 at 9:21 and S-3 at 16:20, so hour 9 holds two sales worth
    // 150 and hour 16 holds one worth 70.
    const StatisticsReport report =
        reportFor(today, {saleAt(teaTime.addSecs(-8 * 3600), 100, QStringLiteral("S-1")),
                          saleAt(teaTime.addSecs(-8 * 3600 + 60), 50, QStringLiteral("S-2")),
                          saleAt(teaTime.addSecs(-3600), 70, QStringLiteral("S-3"))});
    const StatisticsTrendSeries hourly = StatisticsTrendSeries::of(report, true);
    // Hours 0 to 17 make 18 buckets, since the hour in progress at 17:20 counts as well.
    EXPECT_EQ(hourly.count, 18);
    EXPECT_EQ(hourly.label(0), QStringLiteral("0:00"));
    EXPECT_EQ(hourly.label(17), QStringLiteral("17:00"));

    dashboard->setReport(report, QStringLiteral("كل الأنشطة"));
    processEvents();
    auto* trend = dashboard->findChild<StatisticsTrend*>();
    ASSERT_TRUE(trend);
    EXPECT_EQ(trend->selected(), 16); // the last hour with revenue
    // The axis runs on to the current hour even though that hour has no sale and the selection
    // rests on 16.
    EXPECT_EQ(dashboard->findChild<QLabel*>(QStringLiteral("statistics-trend-last"))->text(), QStringLiteral("17:00"));
    trend->setFocus();
    // Each press moves one bucket back, empty hours included: 16 - 7 = 9.
    for (int i = 0; i < 7; ++i) QTest::keyClick(trend, Qt::Key_Left);
    EXPECT_EQ(trend->selected(), 9);
    auto* open = dashboard->findChild<QPushButton*>(QStringLiteral("statistics-trend-open"));
    open->setFocus();
    QTest::keyClick(open, Qt::Key_Space);
    processEvents();
    auto* page = top<StatisticsEntriesScreen>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), QStringLiteral("عمليات النقطة المحددة"));
    // S-1 and S-2 fall in hour 9 and S-3 stays out, hence two operations and 100 + 50 = 150.00 in
    // the summary.
    EXPECT_EQ(page->visibleEntries().size(), 2);
    EXPECT_TRUE(page->summaryText().startsWith(QStringLiteral("2 عملية • إيراد 150.00 ج.م")));
    saveScreenshot(stack.get(), QStringLiteral("statistics-entries"));
}

TEST_F(StatisticsPagesTest, SectionsShowSalesInventoryAndBalancesAtPhoneAndWideWidths) {
    const StatisticsPeriod week = StatisticsPeriod::resolve(QStringLiteral("week"));
    // The week follows the clock, so the sale is placed relative to the period's own start and not
    // on a fixed date.
    dashboard->setReport(reportFor(week, {saleAt(week.current.start.addSecs(3600), 100, QStringLiteral("S-1"))}),
                         QStringLiteral("كل الأنشطة"));
    processEvents();
    saveScreenshot(stack.get(), QStringLiteral("statistics-overview-wide"));
    // The number is the suffix of the navigation button's name, and the expected text is the title
    // of one section that must be visible once that button is pressed. Other sections may be
    // visible with it.
    const struct {
        int section;
        const char* shot;
        QString expected;
    } sections[] = {
        {1, "statistics-sales", QStringLiteral("ربحية الأصناف")},
        {2, "statistics-inventory", QStringLiteral("المخزون الراكد")},
        {4, "statistics-balances", QStringLiteral("الوضع المالي الحالي")},
    };
    for (const auto& c : sections) {
        auto* nav = dashboard->findChild<QPushButton*>(QStringLiteral("statistics-nav-%1").arg(c.section));
        ASSERT_TRUE(nav) << c.section;
        nav->setFocus();
        QTest::keyClick(nav, Qt::Key_Space);
        processEvents();
        // findChildren also returns hidden widgets, so the visibility check keeps sections that
        // are not on display out of the list.
        QStringList titles;
        for (QWidget* section : dashboard->findChildren<QWidget*>(QStringLiteral("statistics-section")))
            if (section->isVisible()) titles.append(section->property("title").toString());
        EXPECT_TRUE(titles.contains(c.expected)) << c.shot << ": " << titles.join(u',').toStdString();
        saveScreenshot(stack.get(), QString::fromLatin1(c.shot));
    }
    // The layout follows the width, and the narrow one must offer a button for the sections.
    // Events have to run before the lookup.
    stack->resize(400, 800);
    processEvents();
    EXPECT_TRUE(dashboard->findChild<QPushButton*>(QStringLiteral("statistics-phone-sections")));
    saveScreenshot(stack.get(), QStringLiteral("statistics-overview-phone"));
}

// Goes from the wording of ages, through the category filter, to the request sheet, its preview
// and the print job. Each step needs the page left by the one before.
TEST_F(StatisticsPagesTest, LowStockPageFiltersByCategoryAndBuildsTheStockRequest) {
    // Taken once, so each age is measured from the very moment it was counted back from.
    const QDateTime now = QDateTime::currentDateTime();
    // Pins the wording at its turns: 14 days read as 2 weeks, yet 30 days are counted in days
    // again. A missing date gives a dash.
    const struct {
        int days;
        QString text;
    } ages[] = {{3, QStringLiteral("منذ 3 أيام")},
                {14, QStringLiteral("منذ 2 أسبوع")},
                {30, QStringLiteral("منذ 30 يوم")},
                {0, QStringLiteral("اليوم")},
                {1, QStringLiteral("أمس")}};
    for (const auto& c : ages)
        EXPECT_EQ(StatisticsDetailsScreen::formatDaysAgo(now.addDays(-c.days), now), c.text) << c.days;
    EXPECT_EQ(StatisticsDetailsScreen::formatDaysAgo({}, now), QStringLiteral("—"));

    // Each product covers an edge: a known last date, a fractional quantity with spaces around its
    // category, and no category at all.
    const QList<ProductStat> low = {{QStringLiteral("شاحن"), 0, QStringLiteral("شواحن"), now.addDays(-3), 0},
                                    {QStringLiteral("كابل"), 1.7, QStringLiteral(" كابلات "), {}, 5},
                                    {QStringLiteral("جراب"), 0, std::nullopt, {}, 0}};
    StatisticsDetailsScreen::open(dashboard, print.router, QStringLiteral("نواقص"), low);
    auto* page = top<StatisticsDetailsScreen>();
    ASSERT_TRUE(page);
    // The spaces are trimmed and the product without a category adds no entry, so three products
    // give two categories.
    EXPECT_EQ(page->lowStockCategories(), (QStringList{QStringLiteral("شواحن"), QStringLiteral("كابلات")}));
    auto* table = page->findChild<QTableWidget*>(QStringLiteral("statistics-details-table"));
    // 1.7 is shown as 1: the fraction is cut off, as rounding would give 2.
    EXPECT_EQ(table->item(1, 2)->text(), QStringLiteral("1"));
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("منذ 3 أيام"));
    page->setSelectedCategories({QStringLiteral("كابلات")});
    EXPECT_EQ(page->visibleItems().size(), 1);
    // An empty selection lifts the filter, which brings all three products back for the request.
    page->setSelectedCategories({});
    saveScreenshot(stack.get(), QStringLiteral("statistics-low-stock"));

    auto* request = page->findChild<QPushButton*>(QStringLiteral("statistics-request-stock"));
    request->setFocus();
    QTest::keyClick(request, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([] {
        return qApp->findChild<StatisticsRequestStockSheet*>() != nullptr || !QApplication::topLevelWidgets().isEmpty();
    }));
    StatisticsRequestStockSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::allWidgets())
            if ((sheet = qobject_cast<StatisticsRequestStockSheet*>(w))) return true;
        return false;
    }));
    const QList<QLineEdit*> quantities = sheet->findChildren<QLineEdit*>(QStringLiteral("statistics-request-qty"));
    ASSERT_EQ(quantities.size(), 3);
    auto* preview = sheet->findChild<QPushButton*>(QStringLiteral("statistics-request-preview-button"));
    preview->setFocus();
    QTest::keyClick(preview, Qt::Key_Space);
    // All quantities are still blank, so the preview is refused with a notice.
    ASSERT_TRUE(frontNotice().current());
    EXPECT_EQ(frontNotice().current()->message, QStringLiteral("يرجى إدخال كمية لصنف واحد على الأقل"));

    // " 3 " is trimmed to 3, "1,5" is read with a decimal comma and comes out as 1.50, and -2 is
    // left out, so three fields give two rows.
    QTest::keyClicks(quantities.at(0), QStringLiteral(" 3 "));
    QTest::keyClicks(quantities.at(1), QStringLiteral("1,5"));
    QTest::keyClicks(quantities.at(2), QStringLiteral("-2"));
    saveScreenshot(sheet->window(), QStringLiteral("statistics-request-sheet"));
    const QList<QMap<QString, QString>> rows = sheet->requestRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).value(QStringLiteral("qty")), QStringLiteral("3"));
    EXPECT_EQ(rows.at(1).value(QStringLiteral("qty")), QStringLiteral("1.50"));
    preview->setFocus();
    QTest::keyClick(preview, Qt::Key_Space);
    processEvents();
    EXPECT_EQ(stack->top()->objectName(), QStringLiteral("statistics-request-preview"));
    // Its print button sends the request down the application's print route.
    QStringList printed;
    // Stands in for a printer: it asks for the document with an empty page size and notes the job
    // only if bytes came back. It writes to a local by reference, so it must not run after the
    // test body ends.
    print.router.setRoute(
        [&printed](QSizeF, QString jobName, PdfPrintRouter::Layout onLayout, bool) -> QCoro::Task<bool> {
            if (!onLayout(QSizeF()).isEmpty()) printed << jobName;
            co_return true;
        });
    auto* printButton = stack->top()->findChild<QToolButton*>(QStringLiteral("pdf-print"));
    ASSERT_TRUE(printButton);
    printButton->setFocus();
    QTest::keyClick(printButton, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !printed.isEmpty(); }));
    // Only the start of the job name is compared here; the date part is pinned below with a fixed
    // day.
    EXPECT_TRUE(printed.first().startsWith(QStringLiteral("طلب_بضاعة_"))) << printed.first().toStdString();
    EXPECT_EQ(StatisticsRequestStockSheet::fileName(QDate(2025, 6, 15)), QStringLiteral("طلب_بضاعة_20250615.pdf"));
}

// The second source answers true, and the screen then loads a second time. With a source that
// answers false, a single load is all that follows.
TEST_F(StatisticsPagesTest, ALevelChangeOnAnotherDeviceReloadsThePageOnceMore) {
    int loads = 0;
    StatisticsScreen screen(
        statisticsServices(print.router),
        {[counter = &loads](StatisticsPeriod period, QSet<QString>, int) -> QCoro::Task<StatisticsReport> {
             ++*counter;
             co_return reportFor(period, {});
         },
         []() -> QCoro::Task<bool> { co_return true; }},
        nullptr);
    ASSERT_TRUE(waitUntil([&] { return loads == 2; }));
    // Gives a third load the chance to appear, so the check below shows that the reload does not
    // set off another.
    processEvents();
    EXPECT_EQ(loads, 2);
}
