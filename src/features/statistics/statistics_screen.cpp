/*
 * Loads a statistics report for the chosen period and activities and shows it through a stack of
 * three pages: spinner, failure and dashboard. Every load runs through startLoad(), which numbers
 * it so that a slower, older one cannot replace a newer result. Loads are set off by the
 * constructor, the retry button, the dashboard's actions, changed reorder levels and, after a
 * short delay, changes in the watched tables. The sheets change the selection members first and
 * reload after, since a load reads those members when it starts. The coroutines can outlast the
 * page, so they hold a QPointer to it and test that before touching members after a wait.
 */
#include "features/statistics/statistics_screen.h"

#include <QTimer>
#include "errors/tavlem_error.h"
#include "features/statistics/liquidity/liquidity_balance_sheet.h"
#include "features/statistics/statistics_dashboard.h"
#include "features/statistics/statistics_details_screen.h"
#include "repositories/local_table_watch.h"
#include "repositories/report_repository.h"
#include "repositories/statistics_data_source.h"
#include "services/guided_task_events.h"
#include "services/supabase_session_service.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "utils/app_preferences.h"
#include "utils/release_beside.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// One list serves both the subscription made in the constructor and the check in
// scheduleStatsRefreshFromLocalChange(), so a table added here takes effect in both. It is built
// at the first call and shared from then on.
const QStringList& StatisticsScreen::statisticsWatchedTables() {
    static const QStringList tables = {QStringLiteral("v2_products"),
                                       QStringLiteral("v2_invoices"),
                                       QStringLiteral("v2_invoice_items"),
                                       QStringLiteral("v2_transactions"),
                                       QStringLiteral("v2_maintenance_jobs"),
                                       QStringLiteral("v2_wallets"),
                                       QStringLiteral("v2_machines"),
                                       QStringLiteral("v2_categories"),
                                       QStringLiteral("v2_treasuries"),
                                       QStringLiteral("v2_audit_logs"),
                                       QStringLiteral("v2_stock_movements"),
                                       QStringLiteral("v2_customers"),
                                       QStringLiteral("local_outbox_operations")};
    return tables;
}

// Adapts the loader to the load function of Sources and hands over to the other constructor. The
// lambda is not a coroutine: it returns the loader's own task, so nothing captured in the lambda
// has to survive a suspension.
StatisticsScreen::StatisticsScreen(StatisticsServices services, StatisticsLoader& loader, QWidget* parent)
    : StatisticsScreen(services,
                       Sources{[&loader](StatisticsPeriod period, QSet<QString> sources, int stagnantDays) {
                                   return loader.load(period, sources, stagnantDays);
                               },
                               &StatisticsDataSource::refreshLevels},
                       parent) {}

StatisticsScreen::StatisticsScreen(StatisticsServices services, Sources sources, QWidget* parent)
    : QWidget(parent), m_services(services), m_sources(std::move(sources)) {
    setObjectName(QStringLiteral("statistics-screen"));
    setLayoutDirection(Qt::RightToLeft);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xE3, 0xF2, 0xFD));
    setPalette(background);

    // The pages must be added in the order of the State enum, because its values are used as
    // indexes into this layout. The first page added becomes the current one, so the spinner shows
    // until the first load ends. No later step returns to it: a reload leaves the figures or the
    // failure page in view.
    m_states = new QStackedLayout(this);
    auto* loading = new QWidget(this);
    auto* loadingColumn = new QVBoxLayout(loading);
    auto* spinner = new QProgressBar(loading);
    spinner->setObjectName(QStringLiteral("statistics-loading"));
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(220);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    m_states->addWidget(loading);

    auto* failed = new QWidget(this);
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch(1);
    m_failure = new QLabel(failed);
    m_failure->setObjectName(QStringLiteral("statistics-error"));
    m_failure->setFont(TavlemTheme::font(15));
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    failedColumn->addWidget(m_failure);
    m_retry = new QPushButton(QStringLiteral("إعادة المحاولة"), failed);
    m_retry->setObjectName(QStringLiteral("statistics-retry"));
    // A retry is a full new load that resolves the period again, so a relative period is worked
    // out from the moment of the click.
    connect(m_retry, &QPushButton::clicked, this, &StatisticsScreen::refreshStats);
    failedColumn->addWidget(m_retry, 0, Qt::AlignCenter);
    failedColumn->addStretch(1);
    m_states->addWidget(failed);

    auto* loaded = new QWidget(this);
    auto* loadedColumn = new QVBoxLayout(loaded);
    loadedColumn->setContentsMargins(0, 0, 0, 0);
    loadedColumn->setSpacing(0);
    m_busy = new QProgressBar(loaded);
    m_busy->setObjectName(QStringLiteral("statistics-reloading"));
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedHeight(2);
    // The strip keeps its 2 pixels while the bar inside it is hidden, so the dashboard below does
    // not jump when a reload starts or ends.
    auto* strip = new QWidget(loaded);
    strip->setFixedHeight(2);
    auto* stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->addWidget(m_busy);
    loadedColumn->addWidget(strip);
    m_dashboard = new StatisticsDashboard(m_services.shop, m_services.printRouter, loaded);
    // The task lasts as long as the load, so whoever awaits it learns when the refresh is over.
    // During a tour it finishes at once without loading.
    m_dashboard->setRefreshAction([this]() -> QCoro::Task<void> {
        if (!tourRunning()) co_await refreshAndWarm();
    });
    m_dashboard->setChoosePeriodAction([this] { choosePeriod(); });
    m_dashboard->setOpenActivitiesAction([this] { openProfitFilterSheet(); });
    StatisticsSectionActions actions;
    actions.openDetails = [this](const QString& title, const QList<ProductStat>& rows) {
        StatisticsDetailsScreen::open(this, m_services.printRouter, title, rows);
    };
    actions.openReorder = [this] { openReorderSheet(); };
    actions.openLiquidity = [this] { showLiquidityBalanceSheet(this, {.events = &m_services.events}); };
    // The number is stored before the reload, as startLoad() takes it from the member.
    actions.stagnantDaysChanged = [this](int days) {
        m_stagnantDays = days;
        refreshStats();
    };
    m_dashboard->setSectionActions(std::move(actions));
    loadedColumn->addWidget(m_dashboard, 1);
    m_states->addWidget(loaded);

    m_refreshTimer.setObjectName(QStringLiteral("statistics-reload-timer"));
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kReloadDelayMs);
    // The page may have been hidden during the delay, so its visibility is tested again here.
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (isVisible()) refreshStats();
    });

    // The first report does not wait for the reorder levels. If warmSettings() then finds them
    // changed, it starts a second load, which takes the place of the first.
    refreshStats();
    warmSettings();
    LocalTableWatch::start(this, statisticsWatchedTables(),
                           [this](const QString& table) { scheduleStatsRefreshFromLocalChange(table); });
}

void StatisticsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    guardShellTour();
}

// Runs at each show and sets the same condition again; without a tour controller there is nothing
// to guard. The condition is evaluated when a start is asked for, not now, and a page destroyed by
// then answers no.
void StatisticsScreen::guardShellTour() {
    PageHelpController* tour = PageHelpScope::maybeOf(this);
    if (!tour) return;
    // No tour over the spinner or the error: its steps point at the figures.
    tour->canStart = [self = QPointer<StatisticsScreen>(this)] {
        return self && self->isVisible() && self->m_states->currentIndex() == kLoadedState;
    };
}

bool StatisticsScreen::tourRunning() const { return PageHelpScope::isActive(this); }

void StatisticsScreen::scheduleStatsRefreshFromLocalChange(const QString& table) {
    // A page out of sight does not reload for changes it cannot show.
    if (!statisticsWatchedTables().contains(table) || !isVisible()) return;
    // The activity options are built from the names in these three tables. Emptying the list makes
    // the next opening of the activity sheet read them again; a change in another table leaves it
    // alone.
    if (table == QLatin1String("v2_categories") || table == QLatin1String("v2_wallets") ||
        table == QLatin1String("v2_machines"))
        m_profitFilterOptions.clear();
    // Starting a running timer restarts it, so a burst of changes ends in one load: changes at 0,
    // 200 and 400 ms give a single reload at 750 ms.
    m_refreshTimer.start();
}

// Dropping the returned task does not stop the load: a QCoro task starts at once and runs on
// without its handle. For callers that need no result.
void StatisticsScreen::refreshStats() { startLoad(); }

QCoro::Task<bool> StatisticsScreen::startLoad() {
    StatisticsPeriod period;
    // A period that cannot be resolved fails here, before the load is numbered or counted, and the
    // source is not asked.
    try {
        period = StatisticsPeriod::resolve(m_periodKey, m_customFrom, m_customTo);
    } catch (const std::exception& e) {
        showFailure(errorText(e));
        co_return false;
    }
    ++m_loadsStarted;
    // Each load remembers its own number. If load 1 is still running when load 2 starts,
    // m_latestLoad becomes 2; load 1 then finds 1 != 2 when it ends and returns false, whichever
    // of them finishes first.
    const int serial = ++m_latestLoad;
    m_busy->setVisible(true);
    QPointer<StatisticsScreen> self(this);
    try {
        // A copy: later changes of the page's selection do not reach this load.
        QSet<QString> sources = m_selectedSources;
        // This is the one suspension in the function. The page may be gone or its selection
        // changed on return, so the check below comes before any use of a member; after it nothing
        // waits again, and members can be used directly.
        const StatisticsReport report = co_await m_sources.load(std::move(period), std::move(sources), m_stagnantDays);
        // Only the newest load is shown; an older one that ends later is dropped.
        if (!self || serial != self->m_latestLoad) co_return false;
        m_busy->setVisible(false);
        // The old report is moved out and kept alive until the dashboard has received the new one.
        // At the first load there is none, and the optional is empty.
        std::optional<StatisticsReport> shown = std::exchange(m_report, report);
        m_dashboard->setReport(report, profitFilterLabel());
        // The report replaced is let go beside the interface: its lists take a while to free.
        releaseBeside(std::move(shown));
        m_states->setCurrentIndex(kLoadedState);
        // After the frame that shows the figures, while the page is still shown.
        QTimer::singleShot(0, self, [self] {
            if (self && self->isVisible())
                self->m_services.events.emitEvent(GuidedTaskEventType::pageViewed,
                                                  {{QStringLiteral("page"), QStringLiteral("statistics")}});
        });
        co_return true;
    } catch (const std::exception& e) {
        // The error of an overtaken load is dropped like its report would be, so it cannot cover
        // the figures of a newer one.
        if (self && serial == self->m_latestLoad) showFailure(errorText(e));
    }
    co_return false;
}

// Only the message and the visible page change. The last good report stays in m_report, and the
// next load that succeeds brings the dashboard back.
void StatisticsScreen::showFailure(const QString& message) {
    m_failure->setText(QStringLiteral("تعذر تحميل الإحصاءات: ") + message);
    m_states->setCurrentIndex(kFailedState);
}

QCoro::Task<void> StatisticsScreen::refreshAndWarm() {
    QPointer<StatisticsScreen> self(this);
    const bool loaded = co_await startLoad();
    // The levels follow only a reload that ended well, without holding the refresh up.
    if (self && loaded) self->warmSettings();
}

// Ends in a reload only when the source reports a change. That reload goes through refreshStats(),
// not refreshAndWarm(), so it does not ask for the levels again and cannot loop.
QCoro::Task<void> StatisticsScreen::warmSettings() {
    QPointer<StatisticsScreen> self(this);
    try {
        const bool changed = co_await m_sources.refreshLevels();
        if (self && changed) self->refreshStats();
    } catch (const std::exception&) {
        // No connection or no shop: the page keeps the levels it has.
    }
}

QCoro::Task<void> StatisticsScreen::choosePeriod() {
    if (tourRunning()) co_return;
    QPointer<StatisticsScreen> self(this);
    // The sheet is given the present choice to start from. No result leaves the period, the bounds
    // and the report as they are.
    const std::optional<StatisticsFilterResult> chosen =
        co_await showStatisticsFilterSheet(this, m_customFrom, m_periodKey, m_customTo);
    if (!self || !chosen) co_return;
    m_periodKey = chosen->periodKey;
    // The options are partly built from the entries of the report on show, so those of the old
    // period are not kept for the next opening of the sheet.
    m_profitFilterOptions.clear();
    // The custom bounds are kept whatever was chosen, to be offered again.
    m_customFrom = chosen->from;
    m_customTo = chosen->to;
    refreshStats();
}

// Joins the stored names of the shop's activities with the entries of the current report, or with
// none before the first report. Without a shop id the list is empty, and since
// openProfitFilterSheet() builds the options whenever they are empty, the next opening tries
// again.
QList<StatisticsActivityOption> StatisticsScreen::loadProfitFilterOptions() const {
    const QString shopId = m_services.preferences.getString(SupabaseSessionService::kShopIdKey).trimmed();
    if (shopId.isEmpty()) return {};
    const ReportRepository::ActivityNames names = ReportRepository::activityNames(shopId);
    return buildStatisticsActivityOptions(names.categories, names.wallets, names.machines,
                                          m_report ? m_report->allEntries : QList<StatisticsEntry>());
}

QString StatisticsScreen::profitFilterLabel() const {
    return statisticsActivityLabel(m_profitFilterOptions, m_selectedSources);
}

QCoro::Task<void> StatisticsScreen::openProfitFilterSheet() {
    if (tourRunning()) co_return;
    QPointer<StatisticsScreen> self(this);
    if (m_profitFilterOptions.isEmpty()) m_profitFilterOptions = loadProfitFilterOptions();
    const std::optional<QSet<QString>> chosen =
        co_await showStatisticsActivitySheet(this, m_profitFilterOptions, m_selectedSources);
    // No result means the choice stands. An empty set is a result like any other: it is stored and
    // loaded with.
    if (!self || !chosen) co_return;
    m_selectedSources = *chosen;
    refreshStats();
}

// Opens only once a report has been loaded. What the sheet returns is not looked at: the page
// reloads after it closes, whether or not a level was changed.
QCoro::Task<void> StatisticsScreen::openReorderSheet() {
    QPointer<StatisticsScreen> self(this);
    if (!m_report) co_return;
    co_await showStatisticsReorderSheet(this, m_services.session);
    // The low-stock figures follow the new levels.
    if (self) co_await self->refreshAndWarm();
}
