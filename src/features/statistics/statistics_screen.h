#pragma once

#include "features/statistics/statistics_sheets.h"
#include "statistics/statistics_report.h"

#include <QCoroTask>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class StatisticsDashboard;
class AppPreferences;
class GuidedTaskEvents;
class PdfPrintRouter;
class ShopContext;
class SupabaseSessionService;

// The process's services the statistics page uses; all outlive it.
struct StatisticsServices {
    AppPreferences& preferences;
    ShopContext& shop;
    SupabaseSessionService& session;
    // Where the page tells the first-use coach it was viewed.
    GuidedTaskEvents& events;
    // Where the report and the ledger are printed.
    PdfPrintRouter& printRouter;
};

// The shell's statistics page: loads the report of the chosen period, shows
// it, and loads again 350 ms after the last change of a table it reads.
class StatisticsLoader;

class StatisticsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReloadDelayMs = 350;
    static const QStringList& statisticsWatchedTables();

    // Where reports and reorder levels come from (`loader` and the data source unless a test says otherwise).
    struct Sources {
        std::function<QCoro::Task<StatisticsReport>(StatisticsPeriod, QSet<QString>, int)> load;
        std::function<QCoro::Task<bool>()> refreshLevels;
    };

    // `loader` outlives the page.
    StatisticsScreen(StatisticsServices services, StatisticsLoader& loader, QWidget* parent = nullptr);
    StatisticsScreen(StatisticsServices services, Sources sources, QWidget* parent);

    int loadsStarted() const { return m_loadsStarted; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The pages of the state stack, in the order they are added.
    enum State { kLoadingState, kFailedState, kLoadedState };
    // The shell's tour of this page starts only while a report is shown.
    void guardShellTour();
    // Period, activities and refresh are refused while a tour shows the page.
    bool tourRunning() const;
    void refreshStats();
    // Loads and shows the report; true when this load's report is shown.
    QCoro::Task<bool> startLoad();
    QCoro::Task<void> refreshAndWarm();
    QCoro::Task<void> warmSettings();
    void scheduleStatsRefreshFromLocalChange(const QString& table);
    void showFailure(const QString& message);
    QCoro::Task<void> choosePeriod();
    QCoro::Task<void> openProfitFilterSheet();
    QCoro::Task<void> openReorderSheet();
    QList<StatisticsActivityOption> loadProfitFilterOptions() const;
    QString profitFilterLabel() const;

    StatisticsServices m_services;
    Sources m_sources;
    QString m_periodKey = QStringLiteral("today");
    QDateTime m_customFrom;
    QDateTime m_customTo;
    int m_stagnantDays = 30;
    QSet<QString> m_selectedSources;
    // Built when the activity sheet first opens; emptied when its sources change.
    QList<StatisticsActivityOption> m_profitFilterOptions;
    std::optional<StatisticsReport> m_report;
    // The debounce of change-bus reloads, a child of the page.
    QTimer m_refreshTimer{this};
    int m_latestLoad = 0;
    int m_loadsStarted = 0;

    QStackedLayout* m_states = nullptr;
    QLabel* m_failure = nullptr;
    QPushButton* m_retry = nullptr;
    QProgressBar* m_busy = nullptr;
    StatisticsDashboard* m_dashboard = nullptr;
};
