/*
 * Checks which steps of the maintenance tour remain when the workshop screen shows two jobs in its
 * wide form. The jobs are added before the screen is made, the tour is published on the page that
 * hosts it, and the step ids are read once both cards are there and the tour has started.
 */
#include "../../features/maintenance/workshop_fixture.h"

#include "app/feature_dependencies.h"
#include "app/shell_page_tours.h"
#include "features/maintenance/maintenance_operation_card.h"
#include "features/maintenance/maintenance_screen.h"
#include "ui/help/page_help.h"

#include <QVBoxLayout>

namespace {

MaintenanceModel tourJob(const QString& customer, const QString& status) {
    MaintenanceModel job;
    job.customerName = customer;
    job.deviceModel = QStringLiteral("iPhone 11");
    job.problem = QStringLiteral("شاشة");
    job.status = status;
    return job;
}

class MaintenanceTourTest : public WorkshopFixture {};

TEST_F(MaintenanceTourTest, WithTwoJobsOnScreenTheTourDropsTheCardsThatAreNotThere) {
    add(tourJob(QStringLiteral("سامي"), QStringLiteral("REPAIRING")));
    add(tourJob(QStringLiteral("هالة"), QStringLiteral("READY")));
    PageHelpController tour(
        ShellPageTours::steps(QStringLiteral("maintenance")),
        PageHelpController::Options{.title = ShellPageTours::titleOf(QStringLiteral("maintenance"))});
    PageHelpScope::publish(m_ui->page, &tour);
    auto* screen = new MaintenanceScreen(m_repository, auditActorSource(m_auditLog), m_print.router, m_ui->page);
    static_cast<QVBoxLayout*>(m_ui->page->layout())->insertWidget(1, screen, 1);
    screen->setFixedWidth(1000);
    screen->show();
    // A step counts only if its control is there, so starting before both cards exist could drop
    // the card steps as well.
    ASSERT_TRUE(waitUntil([&] {
        int cards = 0;
        for (MaintenanceList* list : screen->visibleLists()) cards += list->cards().size();
        return screen->isWide() && cards == 2;
    }));

    tour.start();
    ASSERT_TRUE(tour.active());
    QStringList ids;
    for (const PageHelpStep& step : tour.availableSteps()) ids << step.id;
    // The whole list is compared, so a step that is extra, lacking or out of order fails the test.
    EXPECT_EQ(ids,
              (QStringList{"intro", "search", "lists", "card", "readyCard", "add", "workflow", "archive", "report"}))
        << "no third list and no tab bar in the two-column form";
    EXPECT_EQ(tour.title(), QStringLiteral("دليل الصيانة"));
}

} // namespace
