/*
 * Walks the statistics tour over a dashboard filled with one sale. The tour's step callback
 * selects the dashboard section a step names, so the test can go through the steps by index and
 * compare the selected section each time. Missing targets are kept on purpose, because a step's
 * control may sit in a section that is not open at that moment.
 */
#include "app/shell_page_tours.h"
#include "features/statistics/statistics_dashboard.h"
#include "models/user_permissions.h"
#include "services/shop_context.h"
#include "support/cups_print_route.h"
#include "support/temp_app_dir.h"
#include "ui/help/page_help.h"

#include <gtest/gtest.h>

namespace {

// The profit is set to half the revenue, so a sale of 150 carries a profit of 75.
StatisticsEntry tourSale(double revenue) {
    StatisticsEntry entry;
    entry.invoiceId = QStringLiteral("s-1");
    entry.invoiceType = QStringLiteral("SALE");
    entry.kind = QStringLiteral("category");
    entry.label = QStringLiteral("عام");
    entry.revenue = revenue;
    entry.profit = revenue / 2;
    return entry;
}

class StatisticsTourTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        dashboard = std::make_unique<StatisticsDashboard>(ShopContext::instance(), print.router);
        StatisticsReport report;
        report.period = StatisticsPeriod::resolve(QStringLiteral("today"));
        report.entries = {tourSale(150)};
        report.allEntries = report.entries;
        report.generatedAt = QDateTime::currentDateTime();
        // Works on the entries, so it has to come after they are set and before the report is
        // handed to the dashboard.
        report.summarise();
        dashboard->setReport(report, QStringLiteral("كل الأنشطة"));
        dashboard->resize(1280, 800);
        dashboard->show();
    }
    CupsPrintRoute print;
    std::unique_ptr<StatisticsDashboard> dashboard;
};

TEST_F(StatisticsTourTest, TheTourKeepsAllItsStepsAndEachStepOpensItsSection) {
    PageHelpController::Options options;
    options.title = ShellPageTours::titleOf(QStringLiteral("statistics"));
    options.includeMissingTargets = ShellPageTours::keepsMissingTargets(QStringLiteral("statistics"));
    options.settleDuration = std::chrono::milliseconds(220);
    // The callback holds a plain pointer. The dashboard belongs to the fixture and outlives the
    // tour, which is a local of the test.
    StatisticsDashboard* shown = dashboard.get();
    options.onStepChanged = [shown](const PageHelpStep& step) {
        // The section is kept as text, "2" for section 2. A step with an empty one leaves the
        // dashboard where it is.
        if (!step.section.isEmpty()) shown->selectSection(step.section.toInt());
    };
    PageHelpController tour(ShellPageTours::steps(QStringLiteral("statistics")), options);
    PageHelpScope::publish(dashboard.get(), &tour);
    tour.start();
    ASSERT_TRUE(tour.active());
    ASSERT_EQ(tour.availableSteps().size(), 28);
    EXPECT_EQ(tour.title(), QStringLiteral("دليل الإحصاء"));
    // Visits the indexes 0 to 27 and stays on the last one, so the step checked at the end of the
    // test is the final one.
    for (int i = 0; i < 28; ++i) {
        tour.goTo(i);
        const PageHelpStep& step = tour.currentStep();
        if (!step.section.isEmpty()) {
            EXPECT_EQ(dashboard->selectedSection(), step.section.toInt()) << step.id.toStdString();
        }
    }
    // Gives pending updates the chance to recompute the available steps; the count must not shrink
    // to the controls of the open section.
    processEvents();
    EXPECT_EQ(tour.availableSteps().size(), 28) << "a refresh keeps the steps whose control is elsewhere";
    EXPECT_EQ(tour.currentStep().id, QStringLiteral("ledgerTable"));
}

} // namespace
