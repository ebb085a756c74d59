/*
 * Exercises the statistics screen as a whole: when it loads, which result it keeps, what it shows
 * for given permissions and widths, and how keys move through it. Most tests supply load sources
 * whose results are held back until the test releases them by index, in the order the loads began.
 * A released report reaches the widgets once the event loop runs, which is why processEvents or
 * waitUntil stands between an action and its check. The later tests cover the reorder and period
 * sheets, and how a page tour or a hidden page holds actions back.
 */
#include "features/statistics/statistics_screen.h"
#include "app/feature_dependencies.h"
#include "errors/tavlem_error.h"
#include "features/statistics/statistics_cards.h"
#include "features/statistics/statistics_dashboard.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/tavlem_local_database.h"
#include "models/user_permissions.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/cups_print_route.h"
#include "support/granted_actions.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "ui/help/page_help.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <gtest/gtest.h>
#include <QCalendarWidget>
#include <QCoroFuture>
#include <QLabel>
#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Half the revenue becomes profit and the rest stays unset, time and cost included, since the
// comparisons here need only type and amounts.
StatisticsEntry goods(const QString& invoice, const QString& type, double revenue) {
    StatisticsEntry entry;
    entry.invoiceId = invoice;
    entry.invoiceType = type;
    entry.kind = QStringLiteral("category");
    entry.label = QStringLiteral("عام");
    entry.revenue = revenue;
    entry.profit = revenue / 2;
    return entry;
}

// An expense has no revenue, so its whole cost counts against profit: 40 gives -40.
StatisticsEntry expense(double cost) {
    StatisticsEntry entry;
    entry.invoiceType = QStringLiteral("EXPENSE");
    entry.kind = QStringLiteral("adjustment");
    entry.cost = cost;
    entry.profit = -cost;
    return entry;
}

// Sales 150 against 200, the same expenses in both periods.
StatisticsReport comparedReport() {
    StatisticsReport report;
    report.period = StatisticsPeriod::resolve(QStringLiteral("today"));
    report.entries = {goods(QStringLiteral("a"), QStringLiteral("SALE"), 150), expense(40)};
    // Against these figures sales change by (150 - 200) / 200 = -25.0%, and expenses by 40 against
    // 40 = +0.0%. The chip tests rely on both numbers.
    report.previousEntries = {goods(QStringLiteral("b"), QStringLiteral("SALE"), 200), expense(40)};
    report.allEntries = report.entries;
    report.generatedAt = QDateTime::currentDateTime();
    report.summarise();
    return report;
}

// Loads that end when the test says so, in any order.
struct HeldLoads {
    // One promise per started load, in starting order, so its size is also the number of loads
    // begun. The promise is shared because the waiting coroutine holds it too.
    QList<std::shared_ptr<QPromise<StatisticsReport>>> pending;

    // The load source keeps a pointer to this object, so it must outlive the screen; the tests
    // declare it before the screen for that reason. The second source answers false, so it asks
    // for no extra load.
    StatisticsScreen::Sources sources() {
        return {[this](StatisticsPeriod, QSet<QString>, int) -> QCoro::Task<StatisticsReport> {
                    auto promise = std::make_shared<QPromise<StatisticsReport>>();
                    promise->start();
                    pending.append(promise);
                    // The load is suspended here until finish is called for its index.
                    co_return co_await promise->future();
                },
                []() -> QCoro::Task<bool> { co_return false; }};
    }

    // The load at this index must have begun already, and each one is finished once. The result is
    // added first, because a promise takes no more results after it has finished.
    void finish(int index, const StatisticsReport& report) {
        pending.at(index)->addResult(report);
        pending.at(index)->finish();
    }
};

// The statistics page in a window of its own under a published page tour, as the shell shows it.
struct ToursPage {
    explicit ToursPage(StatisticsScreen::Sources sources, PdfPrintRouter& router)
        : tour({{QStringLiteral("intro"), QStringLiteral("الإحصاء"), QStringLiteral("شرح"), {}, {}, {}}}) {
        // The services and the help scope are put on the window before the screen is created as
        // its child, so the screen can find them from its first moment.
        windowServices.publishOn(&window);
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(1280, 800);
        PageHelpScope::publish(&window, &tour);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The window becomes the parent of the screen and the host, so the plain pointers kept
        // here are not deleted by hand.
        screen = new StatisticsScreen(statisticsServices(router), std::move(sources), &window);
        layout->addWidget(screen);
        host = new KeyboardNavigationHost(&window);
        window.show();
        window.activateWindow();
    }
    // Ends a running tour before anything is torn down. The members then go in reverse order: the
    // controller, the window with its children, and last the services.
    ~ToursPage() { tour.exit(); }
    // Presses `name` by a key on the button itself (a tour leaves no arrows' selection).
    void press(const QString& name) {
        // A failed assertion leaves only this method, not the calling test, which goes on to its
        // own checks.
        auto* button = screen->findChild<QPushButton*>(name);
        ASSERT_TRUE(button) << name.toStdString();
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        processEvents();
    }

    // Declared before the window, so it is destroyed after the widgets that may use it.
    TestWindowServices windowServices;
    QWidget window;
    PageHelpController tour;
    StatisticsScreen* screen = nullptr;
    KeyboardNavigationHost* host = nullptr;
};

// Finds the card first, because the chips on all cards share one object name. A missing card or
// chip gives an empty string, so the comparison fails with a readable message instead of a crash.
QString chipOf(QWidget* root, const QString& metric) {
    auto* card = root->findChild<QWidget*>(QStringLiteral("statistics-metric-") + metric);
    if (!card) return {};
    auto* chip = card->findChild<QLabel*>(QStringLiteral("statistics-change-chip"));
    return chip ? chip->text() : QString();
}

} // namespace

// The screens and dashboards are locals of the tests, so they are gone before the fixture's print
// route is destroyed.
class StatisticsScreenTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    }
    CupsPrintRoute print;
};

// Six notifications, one for one table and five for another, must lead to a single further load,
// and not before the quiet time is over.
TEST_F(StatisticsScreenTest, AWatchedWriteReloadsOnceAfterTheQuietTimeAndOthersDoNot) {
    HeldLoads loads;
    StatisticsScreen screen(statisticsServices(print.router), loads.sources(), nullptr);
    screen.show();
    ASSERT_EQ(screen.loadsStarted(), 1);
    loads.finish(0, comparedReport());

    LocalDbChangeBus::instance().notify(QStringLiteral("v2_warehouses"));
    for (int i = 0; i < 5; ++i) LocalDbChangeBus::instance().notify(QStringLiteral("v2_customers"));
    processEvents();
    EXPECT_EQ(screen.loadsStarted(), 1); // not at once: after the quiet time
    ASSERT_TRUE(waitUntil([&] { return screen.loadsStarted() == 2; }));
    loads.finish(1, comparedReport());
    // Lets a surplus reload show itself after the second load has ended; the count must stay at 2.
    processEvents();
    EXPECT_EQ(screen.loadsStarted(), 2);
}

// Load 0 begins in the constructor, since the screen is never shown here. Two refreshes add loads
// 1 and 2, which are then released in reverse order.
TEST_F(StatisticsScreenTest, AnOlderLoadEndingAfterANewerOneIsIgnored) {
    HeldLoads loads;
    StatisticsScreen screen(statisticsServices(print.router), loads.sources(), nullptr);
    screen.resize(1280, 800);
    auto* refresh = screen.findChild<QPushButton*>(QStringLiteral("statistics-refresh"));
    loads.finish(0, comparedReport());
    ASSERT_TRUE(waitUntil([&] { return screen.findChild<QPushButton*>(QStringLiteral("statistics-refresh")); }));
    // Looked up again, because the arrival of the report may have replaced the header's widgets.
    refresh = screen.findChild<QPushButton*>(QStringLiteral("statistics-refresh"));
    // A refresh does not wait for the load in progress: the second click starts load 2 while load
    // 1 is still held.
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_EQ(loads.pending.size(), 3);

    StatisticsReport newer = comparedReport();
    newer.pendingOperations = 7;
    loads.finish(2, newer);
    processEvents();
    StatisticsReport older = comparedReport();
    // Makes the two reports tell apart: with no current sales, the older one would show a fall of
    // 100% against the previous 200. The chip must keep the -25.0% of the newer one.
    older.entries.clear();
    older.summarise();
    loads.finish(1, older);
    processEvents();
    EXPECT_EQ(chipOf(&screen, QStringLiteral("sales")), QStringLiteral("-25.0% عن الفترة السابقة"));
}

// The page shows a fixed lead-in followed by the error's own text, and the retry button starts the
// load again.
TEST_F(StatisticsScreenTest, AFailedLoadShowsItsErrorAndRetries) {
    int calls = 0;
    StatisticsScreen screen(statisticsServices(print.router),
                            {[counter = &calls](StatisticsPeriod, QSet<QString>, int) -> QCoro::Task<StatisticsReport> {
                                 ++*counter;
                                 throw StateError(QStringLiteral("لم يتم اختيار المحل"));
                                 // Never reached, but it makes the lambda a coroutine. The
                                 // exception is thereby kept in the task and raised where the load
                                 // is awaited, instead of leaving the call itself.
                                 co_return StatisticsReport{};
                             },
                             []() -> QCoro::Task<bool> { co_return false; }},
                            nullptr);
    screen.show();
    processEvents();
    auto* error = screen.findChild<QLabel*>(QStringLiteral("statistics-error"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("تعذر تحميل الإحصاءات: لم يتم اختيار المحل"));
    auto* retry = screen.findChild<QPushButton*>(QStringLiteral("statistics-retry"));
    retry->setFocus();
    QTest::keyClick(retry, Qt::Key_Space);
    processEvents();
    // One call from opening the screen and one from the retry; showing the screen adds none.
    EXPECT_EQ(calls, 2);
}

// A single dashboard goes through three states: one permitted section, the narrow layout, and no
// permitted section at all.
TEST_F(StatisticsScreenTest, SectionsFollowPermissionsAndWidth) {
    StatisticsDashboard dashboard(ShopContext::instance(), print.router);
    dashboard.resize(1000, 700);
    dashboard.show();
    grantOnly({QStringLiteral("statistics.maintenance")});
    dashboard.setReport(comparedReport(), QStringLiteral("كل الأنشطة"));
    processEvents();
    // Collects the numbers of the navigation buttons that exist, so a section without permission
    // must have no button rather than a disabled one.
    QStringList navigation;
    for (int i = 0; i < 6; ++i)
        if (dashboard.findChild<QPushButton*>(QStringLiteral("statistics-nav-%1").arg(i)))
            navigation.append(QString::number(i));
    EXPECT_EQ(navigation, QStringList{QStringLiteral("3")});
    EXPECT_EQ(dashboard.findChild<QPushButton*>(QStringLiteral("statistics-nav-3"))->text(), QStringLiteral("الصيانة"));
    // Section 0 is not permitted here, so the selection has to settle on the one section that is.
    EXPECT_EQ(dashboard.selectedSection(), 3);

    dashboard.resize(627, 700);
    processEvents();
    auto* sections = dashboard.findChild<QPushButton*>(QStringLiteral("statistics-phone-sections"));
    ASSERT_TRUE(sections);
    EXPECT_TRUE(sections->text().contains(QStringLiteral("الأقسام")));

    // This permission opens no statistics section. No new report is set afterwards, so the
    // dashboard must react to the change of permissions itself.
    grantOnly({QStringLiteral("home.sale")});
    processEvents();
    auto* none = dashboard.findChild<QLabel*>(QStringLiteral("statistics-no-sections"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), QStringLiteral("لا توجد أقسام إحصاء مسموح بعرضها لهذا الحساب"));
}

// The chip's text, its "good" property and its colour have to agree for each metric.
TEST_F(StatisticsScreenTest, MetricsCompareWithThePreviousPeriodInTheirColours) {
    StatisticsDashboard dashboard(ShopContext::instance(), print.router);
    dashboard.resize(1280, 800);
    dashboard.setReport(comparedReport(), QStringLiteral("كل الأنشطة"));
    processEvents();
    // Lower sales are not good, and neither are unchanged expenses: a change of +0.0% still counts
    // as not good, so both rows expect the same colour.
    const struct {
        const char* metric;
        QString chip;
        bool good;
    } cases[] = {
        {"sales", QStringLiteral("-25.0% عن الفترة السابقة"), false},
        {"expenses", QStringLiteral("+0.0% عن الفترة السابقة"), false},
    };
    for (const auto& c : cases) {
        const QString metric = QString::fromLatin1(c.metric);
        EXPECT_EQ(chipOf(&dashboard, metric), c.chip);
        auto* chip = dashboard.findChild<QWidget*>(QStringLiteral("statistics-metric-") + metric)
                         ->findChild<QLabel*>(QStringLiteral("statistics-change-chip"));
        EXPECT_EQ(chip->property("good").toBool(), c.good) << c.metric;
        EXPECT_TRUE(chip->styleSheet().contains(QStringLiteral("#C53F45"))) << c.metric;
    }
}

// Follows the selection from the first section to the last one with keys alone, and checks at each
// stop that only cards that open something take part.
TEST_F(StatisticsScreenTest, TheArrowsStartOnTheSectionsAndReachTheCardsThatOpenSomething) {
    HeldLoads loads;
    QWidget window;
    TestWindowServices windowServices;
    windowServices.publishOn(&window);
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new StatisticsScreen(statisticsServices(print.router), loads.sources(), &window);
    layout->addWidget(screen);
    auto* host = new KeyboardNavigationHost(&window);
    window.show();
    window.activateWindow();
    // Keys are sent to the native window below, so it must be active before the first one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Goes through the window instead of a chosen widget, so the keyboard host decides where the
    // key lands, as it does for a user.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(window.windowHandle(), key);
        processEvents();
    };
    // Empty when nothing is selected, which makes a lost selection show up as a plain mismatch.
    const auto selectedName = [&] { return host->selected() ? host->selected()->objectName() : QString(); };

    loads.finish(0, comparedReport());
    processEvents();
    // Keys in use, the page is left and shown again (as the page bar's Tab does):
    // the shown section's button is the first stop.
    press(Qt::Key_Down);
    screen->hide();
    screen->show();
    processEvents();
    EXPECT_EQ(selectedName(), QStringLiteral("statistics-nav-0"));
    // Three steps down from section 0 pass 1 and 2 and stop at 3. Moving alone opens nothing; the
    // Return key does.
    for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
    EXPECT_EQ(selectedName(), QStringLiteral("statistics-nav-3"));
    press(Qt::Key_Return);
    auto* dashboard = screen->findChild<StatisticsDashboard*>();
    ASSERT_TRUE(dashboard);
    EXPECT_EQ(dashboard->selectedSection(), 3);
    // Opening the section changes the content beside the list, yet the selection must stay on the
    // button that was pressed.
    EXPECT_EQ(selectedName(), QStringLiteral("statistics-nav-3"));

    // The maintenance figures open their jobs; the balances' plain figures are no stops.
    const auto cards = [&] {
        // Lists the labels of the value cards among the host's current stops; other widgets fail
        // the cast and are passed over.
        QStringList labels;
        for (const KeyboardTarget& target : host->targets())
            if (auto* card = qobject_cast<StatisticsValueCard*>(target.widget.data()))
                labels << card->property("label").toString();
        return labels;
    };
    EXPECT_TRUE(cards().contains(QStringLiteral("عمليات مستلمة خلال الفترة"))) << cards().join(u',').toStdString();
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_EQ(dashboard->selectedSection(), 4);
    EXPECT_FALSE(cards().contains(QStringLiteral("رصيد الدرج"))) << cards().join(u',').toStdString();
    // Value cards do exist in the dashboard, so the missing stop above cannot be put down to a
    // page without cards.
    EXPECT_TRUE(dashboard->findChild<StatisticsValueCard*>());
}

// Movement goes by where controls lie on a right-to-left page, so these steps depend on the window
// size and on the layout of the header.
TEST_F(StatisticsScreenTest, TheArrowsCrossFromTheSectionsToTheHeaderAndAlongItsToolbar) {
    HeldLoads loads;
    QWidget window;
    TestWindowServices windowServices;
    windowServices.publishOn(&window);
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new StatisticsScreen(statisticsServices(print.router), loads.sources(), &window);
    layout->addWidget(screen);
    auto* host = new KeyboardNavigationHost(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    loads.finish(0, comparedReport());
    processEvents();
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(window.windowHandle(), key);
        processEvents();
    };
    const auto selectedName = [&] { return host->selected() ? host->selected()->objectName() : QString(); };

    // Sets a known starting point without opening the section.
    KeyboardNavigationHost::preselect(screen->findChild<QPushButton*>(QStringLiteral("statistics-nav-0")));
    processEvents();
    // Each step starts where the one before it ended, so the rows cannot be reordered. The walk
    // goes out to the options button, one step back to refresh, and down into the cards.
    const struct {
        Qt::Key key;
        const char* expected;
    } steps[] = {
        {Qt::Key_Left, "statistics-compare"}, // the nearest control to the left of the sections
        {Qt::Key_Up, "statistics-period"},    // the toolbar above, not the sections list beside
        {Qt::Key_Left, "statistics-activities"}, {Qt::Key_Left, "statistics-refresh"},
        {Qt::Key_Left, "statistics.options"},    {Qt::Key_Right, "statistics-refresh"},
        {Qt::Key_Down, "statistics-metric-net"}, // the card straight below
    };
    for (const auto& step : steps) {
        press(step.key);
        EXPECT_EQ(selectedName().toStdString(), step.expected);
    }
}

TEST_F(StatisticsScreenTest, TheCoachFindsTheCashSectionEntryInTheSidebarAndAmongTheChips) {
    // Grants exactly the two sections looked up below: the cash section, which carries a help
    // target, and the overview, which must not.
    grantOnly({QStringLiteral("statistics.overview"), QStringLiteral("statistics.balances")});
    // One width for each layout. The button keeps its object name in both, so the same lookup
    // serves, and a new dashboard is built for each width.
    for (const int width : {1280, 900}) {
        StatisticsDashboard dashboard(ShopContext::instance(), print.router);
        dashboard.resize(width, 700);
        dashboard.show();
        dashboard.setReport(comparedReport(), QStringLiteral("كل الأنشطة"));
        processEvents();
        auto* cash = dashboard.findChild<QPushButton*>(QStringLiteral("statistics-nav-4"));
        ASSERT_TRUE(cash) << width;
        // Asserted first because the next line reads through the pointer.
        ASSERT_TRUE(PageHelpTarget::of(cash)) << width;
        EXPECT_EQ(PageHelpTarget::of(cash)->id(), QStringLiteral("coach.statistics.cash")) << width;
        auto* overview = dashboard.findChild<QPushButton*>(QStringLiteral("statistics-nav-0"));
        ASSERT_TRUE(overview) << width;
        EXPECT_FALSE(PageHelpTarget::of(overview)) << width;
    }
}

// The reorder sheet reads the shop's live, active products as it opens: a
// product stored after the last load is listed, a deleted or inactive one is not.
TEST_F(StatisticsScreenTest, TheReorderSheetListsTheProductsStoredWhenItOpens) {
    // Must match the shop id in the rows inserted below, and be set before the sheet opens.
    SupabaseSessionService::instance().setSavedShopId(QStringLiteral("shop-r"));
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // The columns after the name are quantity, deleted and active. p3 is marked deleted and p4
    // inactive, so only p1 and p2 may be listed.
    const struct {
        const char* id;
        const char* name;
        double count;
        int deleted;
        int active;
    } products[] = {
        {"p1", "Cable", 3, 0, 1}, {"p2", "adapter", 0.5, 0, 1}, {"p3", "Old", 9, 1, 1}, {"p4", "Spare", 2, 0, 0}};
    for (const auto& p : products)
        db.execute(
            QStringLiteral("INSERT INTO v2_products (id, shop_id, name, category_name, count, is_deleted, is_active) "
                           "VALUES (?, 'shop-r', ?, 'Cables', ?, ?, ?)"),
            {QString::fromLatin1(p.id), QString::fromLatin1(p.name), p.count, p.deleted, p.active});
    QWidget window;
    TestWindowServices windowServices;
    windowServices.publishOn(&window);
    window.resize(900, 700);
    window.show();

    // The task stays pending for as long as the sheet is open, so it is kept here and checked
    // after the sheet is closed.
    QCoro::Task<void> opening = showStatisticsReorderSheet(&window, SupabaseSessionService::instance());
    QListWidget* rows = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (rows = window.findChild<QListWidget*>(QStringLiteral("statistics-reorder-rows"))); }));
    ASSERT_EQ(rows->count(), 2);
    // "adapter" comes before "Cable" although it was inserted later and capitals sort first in
    // byte order, so the names are ordered without regard to case. Quantities print without
    // padding, as 0.5 and 3, and the limit after them is not compared.
    EXPECT_TRUE(rows->item(0)->text().startsWith(QStringLiteral("adapter\nالرصيد الحالي: 0.5    الحد: ")))
        << rows->item(0)->text().toStdString();
    EXPECT_TRUE(rows->item(1)->text().startsWith(QStringLiteral("Cable\nالرصيد الحالي: 3    الحد: ")))
        << rows->item(1)->text().toStdString();
    // The last open sheet is the topmost one; finishing it is what lets the task end.
    TavlemBottomSheet::openSheets().constLast()->finish();
    ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }));
}

// Each end of a custom range is a day, then an hour and minute, from two
// pickers driven by keys; a cancelled picker changes nothing, and the end must
// follow the start.
TEST_F(StatisticsScreenTest, ACustomRangeTakesEachEndFromADayAndATimePicker) {
    QWidget window;
    TestWindowServices windowServices;
    windowServices.publishOn(&window);
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(900, 760);
    auto* host = new KeyboardNavigationHost(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Starts with the custom period chosen but neither end set, so both buttons show only their
    // captions.
    QCoro::Task<std::optional<StatisticsFilterResult>> choosing =
        showStatisticsFilterSheet(&window, {}, QStringLiteral("custom"), {});
    QPushButton* from = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (from = window.findChild<QPushButton*>(QStringLiteral("statistics-custom-from"))); }));
    auto* to = window.findChild<QPushButton*>(QStringLiteral("statistics-custom-to"));
    EXPECT_EQ(from->text(), QStringLiteral("من تاريخ ووقت"));
    const auto press = [&](Qt::Key key) { QTest::keyClick(window.windowHandle(), key); };
    // 1 means the filter sheet alone, 2 means a picker on top of it.
    const auto sheets = [] { return TavlemBottomSheet::openSheets().size(); };
    // Searches only the topmost sheet, so a label on the filter sheet beneath cannot match.
    const auto titled = [&](const QString& title) {
        for (QLabel* label : TavlemBottomSheet::openSheets().constLast()->findChildren<QLabel*>())
            if (label->text() == title) return true;
        return false;
    };
    enum class Cancel { none, day, time };
    // Picks `day`, then `time` on the 24-hour clock, or cancels one of the pickers.
    const auto pick = [&](QPushButton* button, QDate day, QTime time, const QString& dayTitle, Cancel cancel) {
        // Kept so that the end of the lambda can wait for the text to change. A call must
        // therefore choose a value other than the one already shown, or that wait fails.
        const QString before = button->text();
        button->setFocus();
        press(Qt::Key_Space);
        QCalendarWidget* calendar = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            return sheets() == 2 &&
                   (calendar = window.findChild<QCalendarWidget*>(QStringLiteral("statistics-date-picker")));
        }));
        EXPECT_TRUE(titled(dayTitle));
        // Escape closes the picker alone; the count falls to 1, not 0, as the filter sheet stays.
        if (cancel == Cancel::day) {
            press(Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return sheets() == 1; }));
            return;
        }
        // The day by the arrows (right to left, the next day is on the left), then "اختيار" below.
        press(Qt::Key_Down);
        ASSERT_EQ(host->selected(), calendar);
        // Starts one day early so that a single arrow press reaches the wanted day: for 1 June the
        // calendar is put on 31 May, and the step also crosses into the next month.
        calendar->setSelectedDate(day.addDays(-1));
        // The first Return gives the arrows to the calendar, Left moves one day on, and the second
        // Return gives them back, so that Down below moves between controls again.
        press(Qt::Key_Return);
        press(Qt::Key_Left);
        press(Qt::Key_Return);
        EXPECT_EQ(calendar->selectedDate(), day);
        press(Qt::Key_Down);
        press(Qt::Key_Left);
        ASSERT_EQ(host->selected(), window.findChild<QWidget*>(QStringLiteral("statistics-date-choose")));
        press(Qt::Key_Return);
        QTimeEdit* clock = nullptr;
        // The time picker takes the place of the day picker, so the count is 2 before and after;
        // only the clock widget shows that the change has happened.
        ASSERT_TRUE(waitUntil([&] {
            return sheets() == 2 && (clock = window.findChild<QTimeEdit*>(QStringLiteral("statistics-time-picker")));
        }));
        EXPECT_EQ(clock->displayFormat(), QStringLiteral("HH:mm"));
        if (cancel == Cancel::time) {
            press(Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return sheets() == 1; }));
            return;
        }
        // The time is set directly, as only its acceptance by Return is under test.
        clock->setTime(time);
        press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return sheets() == 1 && button->text() != before; }));
    };
    const QDate day(2025, 6, 1);
    pick(from, day, QTime(9, 30), QStringLiteral("تاريخ بداية الفترة"), Cancel::none);
    // The caption, date and time stand on separate lines. U+2066 and U+2069 isolate the figures as
    // left-to-right text, so they keep their order inside the Arabic caption.
    EXPECT_EQ(from->text(), QStringLiteral("من تاريخ ووقت\n\u20662025/06/01\u2069\n\u206609:30\u2069"));
    // The empty times are never used, because both calls cancel before the clock is set.
    pick(to, day, {}, QStringLiteral("تاريخ نهاية الفترة"), Cancel::day);
    pick(to, day, {}, QStringLiteral("تاريخ نهاية الفترة"), Cancel::time);
    processEvents();
    EXPECT_EQ(to->text(), QStringLiteral("إلى تاريخ ووقت")) << "a cancelled time drops the picked day";

    auto* apply = window.findChild<QPushButton*>(QStringLiteral("statistics-period-apply"));
    pick(to, day, QTime(9, 30), QStringLiteral("تاريخ نهاية الفترة"), Cancel::none);
    apply->click();
    // 09:30 to 09:30 would be an empty range, so the end must be strictly later; the filter sheet
    // stays open for another choice.
    EXPECT_EQ(sheets(), 1) << "an end at the start is refused";
    pick(to, day, QTime(17, 5), QStringLiteral("تاريخ نهاية الفترة"), Cancel::none);
    apply->click();
    ASSERT_TRUE(waitUntil([&] { return choosing.isReady(); }));
    // The task is ready by now, so this only takes out its result. It is moved because a task
    // cannot be copied.
    const std::optional<StatisticsFilterResult> chosen = QCoro::waitFor(std::move(choosing));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->periodKey, QStringLiteral("custom"));
    EXPECT_EQ(chosen->from, QDateTime(day, QTime(9, 30)));
    EXPECT_EQ(chosen->to, QDateTime(day, QTime(17, 5)));
}

// While a tour shows the page, the header's period, activities and refresh do
// nothing; once it ends, the same keys open the sheets and reload.
TEST_F(StatisticsScreenTest, ATourOverThePageRefusesThePeriodTheActivitiesAndTheRefresh) {
    // Runs the three header buttons twice, first under a tour and then without one, and compares
    // sheets and loads after each press.
    HeldLoads loads;
    ToursPage page(loads.sources(), print.router);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page.window));
    loads.finish(0, comparedReport());
    processEvents();
    // The flag names the expected effect once the tour is over: a button either opens one sheet or
    // starts one load, never both.
    const struct {
        const char* button;
        bool opensSheet;
    } cases[] = {{"statistics-period", true}, {"statistics-activities", true}, {"statistics-refresh", false}};
    // Index of the next held load to release; load 0 has been released above.
    int finished = 1;
    for (const bool touring : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.button) + (touring ? " during the tour" : " after it"));
            if (touring) {
                // Started anew for each button, because each pass ends the tour before moving on.
                page.tour.start();
                ASSERT_TRUE(page.tour.active());
            }
            const int loadsBefore = page.screen->loadsStarted();
            page.press(QString::fromLatin1(c.button));
            const bool acts = !touring;
            // Under a tour both counts stay as they were. Afterwards the period and activities
            // buttons give one sheet and no load, and refresh gives no sheet and one load.
            EXPECT_EQ(TavlemBottomSheet::openSheets().size(), acts && c.opensSheet ? 1 : 0);
            EXPECT_EQ(page.screen->loadsStarted(), loadsBefore + (acts && !c.opensSheet ? 1 : 0));
            page.tour.exit();
            // Closes what the button opened and waits until it is gone, so the next pass starts
            // again from no open sheets.
            if (!TavlemBottomSheet::openSheets().isEmpty()) {
                TavlemBottomSheet::openSheets().constLast()->finish();
                ASSERT_TRUE(waitUntil([] { return TavlemBottomSheet::openSheets().isEmpty(); }));
            }
            while (finished < loads.pending.size()) loads.finish(finished++, comparedReport());
            processEvents();
        }
    }
}

// The shell's tour of the page starts over a shown report only: not over the
// spinner, not over the error, not while the page is out of sight.
TEST_F(StatisticsScreenTest, TheShellTourStartsOnlyWhileAReportIsShown) {
    HeldLoads loads;
    ToursPage page(loads.sources(), print.router);
    // Ends the tour right after reading its state, so one probe cannot influence the next.
    const auto starts = [&] {
        page.tour.start();
        const bool started = page.tour.active();
        page.tour.exit();
        return started;
    };
    EXPECT_FALSE(starts()) << "loading";
    loads.finish(0, comparedReport());
    processEvents();
    EXPECT_TRUE(starts()) << "loaded";
    page.screen->hide();
    EXPECT_FALSE(starts()) << "hidden";
    page.screen->show();
    EXPECT_TRUE(starts()) << "shown again";

    // A second page whose load fails at once, to cover the error state; the lambda above is tied
    // to the first page, so its steps are written out here.
    ToursPage failing({[](StatisticsPeriod, QSet<QString>, int) -> QCoro::Task<StatisticsReport> {
                           throw StateError(QStringLiteral("لم يتم اختيار المحل"));
                           co_return StatisticsReport{};
                       },
                       []() -> QCoro::Task<bool> { co_return false; }},
                      print.router);
    processEvents();
    // Makes sure the error is really on display, so that the refusal below is not merely that of a
    // page still loading.
    ASSERT_TRUE(failing.screen->findChild<QLabel*>(QStringLiteral("statistics-error"))->isVisible());
    failing.tour.start();
    EXPECT_FALSE(failing.tour.active()) << "failed";
}

// A change that arrives, or whose quiet time ends, while the page is out of
// sight starts no reload.
TEST_F(StatisticsScreenTest, ChangesReloadOnlyAShownPage) {
    // Three cases on one page: a change while hidden, a change whose waiting time runs out while
    // hidden, and a change while shown.
    HeldLoads loads;
    ToursPage page(loads.sources(), print.router);
    loads.finish(0, comparedReport());
    processEvents();
    // The timer is what measures the quiet time, so its state tells whether a change was taken up
    // before any load starts.
    auto* timer = page.screen->findChild<QTimer*>(QStringLiteral("statistics-reload-timer"));
    ASSERT_TRUE(timer);

    page.screen->hide();
    LocalDbChangeBus::instance().notify(QStringLiteral("v2_invoices"));
    processEvents();
    EXPECT_FALSE(timer->isActive()) << "a change while hidden is dropped";

    page.screen->show();
    LocalDbChangeBus::instance().notify(QStringLiteral("v2_invoices"));
    processEvents();
    ASSERT_TRUE(timer->isActive());
    page.screen->hide();
    // An inactive timer alone does not tell whether a load followed, so the count below settles
    // it: still only the first load.
    ASSERT_TRUE(waitUntil([&] { return !timer->isActive(); }));
    processEvents();
    EXPECT_EQ(page.screen->loadsStarted(), 1) << "the quiet time ended out of sight";

    // Showing the page again does not catch up on the earlier changes, so a new one is needed to
    // bring the second load.
    page.screen->show();
    LocalDbChangeBus::instance().notify(QStringLiteral("v2_invoices"));
    ASSERT_TRUE(waitUntil([&] { return page.screen->loadsStarted() == 2; }));
}
