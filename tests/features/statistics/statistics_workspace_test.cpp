#include "app/shell_page_tours.h"
#include "features/statistics/statistics_dashboard.h"
#include "models/user_permissions.h"
#include "services/shop_context.h"
#include "support/cups_print_route.h"
#include "support/granted_actions.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "support/text_size.h"
#include "ui/help/page_help.h"
#include "ui/widgets/keyboard_navigation_host.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

StatisticsReport workspaceReport(int pending) {
    StatisticsEntry sale;
    sale.invoiceId = QStringLiteral("w-1");
    sale.invoiceType = QStringLiteral("SALE");
    sale.kind = QStringLiteral("category");
    sale.label = QStringLiteral("عام");
    sale.revenue = 120;
    sale.profit = 30;
    StatisticsReport report;
    report.period = StatisticsPeriod::resolve(QStringLiteral("today"));
    report.entries = {sale};
    report.allEntries = report.entries;
    report.generatedAt = QDateTime::currentDateTime();
    report.pendingOperations = pending;
    report.summarise();
    return report;
}

// The dashboard filling a window of `width`, with the window's guided registry,
// the statistics page tour published over it and the arrows' host.
struct Workspace {
    Workspace(PdfPrintRouter& router, int width, int pending = 0)
        : tour(ShellPageTours::steps(QStringLiteral("statistics"))) {
        services.publishOn(&window);
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(width, 800);
        PageHelpScope::publish(&window, &tour);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        dashboard = new StatisticsDashboard(ShopContext::instance(), router, &window);
        layout->addWidget(dashboard);
        host = new KeyboardNavigationHost(&window);
        window.show();
        window.activateWindow();
        dashboard->setReport(workspaceReport(pending), QStringLiteral("كل الأنشطة"));
        processEvents();
    }
    ~Workspace() { tour.exit(); }

    // A control by name that is on screen, or null.
    template <typename T = QWidget>
    T* shown(const QString& name) const {
        for (T* widget : window.findChildren<T*>(name))
            if (widget->isVisibleTo(&window)) return widget;
        return nullptr;
    }
    // Chooses a section as the user does: its button by the arrows, then Return.
    void choose(int section) {
        if (auto* button = shown<QPushButton>(QStringLiteral("statistics-nav-%1").arg(section))) {
            KeyboardNavigationHost::preselect(button);
            processEvents();
            QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        } else {
            dashboard->selectSection(section); // the phone's section sheet is a menu of its own
        }
        processEvents();
    }

    TestWindowServices services;
    QWidget window;
    PageHelpController tour;
    StatisticsDashboard* dashboard = nullptr;
    KeyboardNavigationHost* host = nullptr;
};

class StatisticsWorkspaceTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    }
    CupsPrintRoute print;
};

} // namespace

// The movement ledger filters and exports its own rows: while it is chosen the
// header offers no activities, no export and no comparison, at every width.
TEST_F(StatisticsWorkspaceTest, TheLedgerSectionTakesTheActivitiesExportAndComparisonOffTheHeader) {
    for (const int width : {1280, 900, 620}) {
        Workspace page(print.router, width);
        for (const int section : {0, 5, 1}) {
            SCOPED_TRACE(QStringLiteral("width %1, section %2").arg(width).arg(section).toStdString());
            page.choose(section);
            ASSERT_EQ(page.dashboard->selectedSection(), section);
            const bool offered = section != 5;
            EXPECT_EQ(page.shown(QStringLiteral("statistics-activities")) != nullptr, offered);
            EXPECT_EQ(page.shown(QStringLiteral("statistics-compare")) != nullptr, offered);
            EXPECT_EQ(page.shown(QStringLiteral("statistics.options")) != nullptr, offered);
            EXPECT_TRUE(page.shown(QStringLiteral("statistics-period")));
        }
    }
}

// Beside the sidebar the upload status stands in its panel; a header without
// it shows the status only while operations wait, and the phone header their count.
TEST_F(StatisticsWorkspaceTest, TheHeaderWithoutTheSidebarTellsOfOperationsWaitingForUpload) {
    const struct {
        int width;
        int pending;
        const char* headerStatus; // "" for none
        const char* sidebarStatus;
        const char* dot;
        const char* badge;
    } cases[] = {
        {1280, 3, "", "3 عملية تنتظر المزامنة", "#E0A12B", ""},
        {1280, 0, "", "لا توجد عمليات معلقة", "#0D47A1", ""},
        {900, 3, "3 عملية تنتظر المزامنة", "", "#E0A12B", ""},
        {900, 0, "", "", "", ""},
        {620, 3, "", "", "", "3"},
        {620, 0, "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("width %1, pending %2").arg(c.width).arg(c.pending).toStdString());
        Workspace page(print.router, c.width, c.pending);
        auto* header = page.shown(QStringLiteral("statistics-header"));
        ASSERT_TRUE(header);
        auto* sidebar = page.shown(QStringLiteral("statistics-sidebar"));
        const auto statusIn = [](QWidget* area) -> QWidget* {
            return area ? area->findChild<QWidget*>(QStringLiteral("statistics-status")) : nullptr;
        };
        const auto textOf = [](QWidget* status) {
            return status ? status->findChild<QLabel*>(QStringLiteral("statistics-status-text"))->text() : QString();
        };
        EXPECT_EQ(textOf(statusIn(header)), QString::fromUtf8(c.headerStatus));
        EXPECT_EQ(textOf(statusIn(sidebar)), QString::fromUtf8(c.sidebarStatus));
        if (QWidget* status = statusIn(header) ? statusIn(header) : statusIn(sidebar)) {
            EXPECT_TRUE(status->findChild<QLabel*>(QStringLiteral("statistics-status-dot"))
                            ->styleSheet()
                            .contains(QString::fromLatin1(c.dot)));
            EXPECT_TRUE(status->toolTip().contains(QStringLiteral("عملية محلية تنتظر المزامنة")));
        }
        auto* badge = page.shown<QLabel>(QStringLiteral("statistics-pending-badge"));
        EXPECT_EQ(badge ? badge->text() : QString(), QString::fromLatin1(c.badge));
    }
}

// The tour's sections step and the first-use coach find the sections list on
// screen at every width: the sidebar, the chip row, the phone's sections button;
// for an account without the cash section the coach has only that to point at.
TEST_F(StatisticsWorkspaceTest, TheSectionsListIsATourAndCoachTargetAtEveryWidth) {
    const struct {
        int width;
        const char* list;
    } cases[] = {{1280, "statistics-sidebar"}, {1179, "statistics-section-tabs"}, {620, "statistics-phone-sections"}};
    for (const QStringList& grants : {QStringList{}, QStringList{QStringLiteral("statistics.overview")}}) {
        if (grants.isEmpty())
            ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        else
            grantOnly(grants);
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("width %1, %2").arg(c.width).arg(grants.join(u',')).toStdString());
            Workspace page(print.router, c.width);
            QWidget* coachKey = page.services.targets.keyFor(QStringLiteral("statistics.sections"));
            ASSERT_TRUE(coachKey);
            EXPECT_EQ(coachKey->objectName(), QString::fromLatin1(c.list));
            if (!grants.isEmpty()) {
                EXPECT_FALSE(page.services.targets.mounted(QStringLiteral("coach.statistics.cash")));
            }

            page.tour.start();
            ASSERT_TRUE(page.tour.active());
            QStringList ids;
            for (const PageHelpStep& step : page.tour.availableSteps()) ids << step.id;
            const int at = int(ids.indexOf(QStringLiteral("sections")));
            ASSERT_GE(at, 0) << ids.join(u',').toStdString();
            page.tour.goTo(at);
            processEvents();
            EXPECT_TRUE(page.tour.targetRect(QStringLiteral("statistics.sections")).has_value());
            page.tour.exit();
        }
    }
}

// Without the export right the wide header drops the activities and the export
// but keeps refresh and the report details; the phone header keeps the
// activities and hides its whole options row, refresh and details included.
TEST_F(StatisticsWorkspaceTest, WithoutTheExportRightEachHeaderHidesWhatItsFormAsks) {
    grantOnly({QStringLiteral("statistics.overview")});
    const struct {
        int width;
        bool activities;
        bool refreshAndDetails;
    } cases[] = {{1280, false, true}, {900, false, true}, {620, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Workspace page(print.router, c.width);
        EXPECT_EQ(page.shown(QStringLiteral("statistics-activities")) != nullptr, c.activities);
        EXPECT_EQ(page.shown(QStringLiteral("statistics-refresh")) != nullptr, c.refreshAndDetails);
        EXPECT_EQ(page.shown(QStringLiteral("statistics-details-button")) != nullptr, c.refreshAndDetails);
        EXPECT_FALSE(page.shown(QStringLiteral("statistics.options")));
        EXPECT_TRUE(page.shown(QStringLiteral("statistics-period")));
    }
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    Workspace phone(print.router, 620);
    EXPECT_TRUE(phone.shown(QStringLiteral("statistics-refresh")));
    EXPECT_TRUE(phone.shown(QStringLiteral("statistics-details-button")));
    EXPECT_TRUE(phone.shown(QStringLiteral("statistics.options")));
}

// The chips run off a narrow header in larger text sideways; choosing one by
// the arrows rebuilds the header, and the row stays where it was scrolled.
TEST_F(StatisticsWorkspaceTest, TheSectionChipsScrollSidewaysAndKeepTheirPlaceWhenOneIsChosen) {
    TextSize larger(21); // 150 % of the theme's text
    Workspace page(print.router, 640);
    auto* tabs = page.shown<QScrollArea>(QStringLiteral("statistics-section-tabs"));
    ASSERT_TRUE(tabs);
    ASSERT_GT(tabs->horizontalScrollBar()->maximum(), 0) << "the six chips fit at 640";
    KeyboardNavigationHost::preselect(page.shown<QPushButton>(QStringLiteral("statistics-nav-0")));
    processEvents();
    while (page.host->selected() && page.host->selected()->objectName() != QStringLiteral("statistics-nav-5")) {
        const QWidget* before = page.host->selected();
        QTest::keyClick(page.window.windowHandle(), Qt::Key_Left);
        processEvents();
        ASSERT_NE(page.host->selected(), before) << "the arrows stop before the last chip";
    }
    const int scrolled = tabs->horizontalScrollBar()->value();
    EXPECT_NE(scrolled, 0);
    // Back one chip, which the row already shows, and choose it.
    QTest::keyClick(page.window.windowHandle(), Qt::Key_Right);
    processEvents();
    ASSERT_EQ(page.host->selected()->objectName(), QStringLiteral("statistics-nav-4"));
    EXPECT_EQ(tabs->horizontalScrollBar()->value(), scrolled);
    QTest::keyClick(page.window.windowHandle(), Qt::Key_Return);
    processEvents();
    ASSERT_EQ(page.dashboard->selectedSection(), 4);
    auto* rebuilt = page.shown<QScrollArea>(QStringLiteral("statistics-section-tabs"));
    ASSERT_TRUE(rebuilt);
    // Where it was, or as near as the new header's width allows.
    const QScrollBar* bar = rebuilt->horizontalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), std::min(scrolled, bar->maximum()));
    auto* chosen = page.shown<QPushButton>(QStringLiteral("statistics-nav-4"));
    ASSERT_TRUE(chosen);
    const QRect inView(chosen->mapTo(rebuilt->viewport(), QPoint(0, 0)), chosen->size());
    EXPECT_TRUE(rebuilt->viewport()->rect().contains(inView)) << "the chosen chip is in view";
}
