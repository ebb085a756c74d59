#pragma once

#include "local_db/tavlem_database_executor.h"
#include "statistics/statistics_report.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

class StatisticsChangeMarks;
class StatisticsProductCache;

// The reports of the statistics page, and the keeper of the per-product
// reorder levels (device preference, written through the backend).
class StatisticsDataSource {
public:
    static constexpr int kSaveTimeoutMs = 12000;
    static constexpr int kRefreshTimeoutMs = 5000;

    // What one load reads, fixed before the read starts.
    struct Request {
        QString shopId;
        StatisticsPeriod period;
        QSet<QString> selectedSources;
        int stagnantDays = 30;
        QHash<QString, double> reorderLevels;
    };

    // Reads and calculates the report over `db` (one read transaction is the caller's).
    static StatisticsReport buildReport(TavlemDatabaseExecutor& db, const Request& request);
    // The current period's totals alone: the window's rows, their entries and sums.
    static StatisticsTotals periodTotals(TavlemDatabaseExecutor& db, const QString& shopId,
                                         const StatisticsPeriod& period);

    // The shop's live, active products as the reorder-level sheet lists them,
    // read from a snapshot on the reader thread when the sheet opens.
    static QCoro::Task<QList<QVariantMap>> reorderProducts(QString shopId);

    // The device's reorder levels of the shop; never fails (a bad value gives none).
    static QHash<QString, double> levels(const QString& shopId);
    // Saves a level on the backend, then on the device.
    static QCoro::Task<void> saveLevel(QString productKey, double level);
    // Replaces the device's levels by the backend's; true when they differed.
    static QCoro::Task<bool> refreshLevels();

    static QString preferenceKey(const QString& shopId);
};

// The statistics page's loader: it keeps the shop's products and their last
// sales between loads, with the changes the bus delivered since the last, so
// a load reads again only what changed. The root makes one; a test its own.
class StatisticsLoader {
public:
    StatisticsLoader();
    ~StatisticsLoader();

    // The report of the period, read from one snapshot of the local database on
    // the reader thread; a sale never waits for it.
    QCoro::Task<StatisticsReport> load(StatisticsPeriod period, QSet<QString> selectedSources, int stagnantDays);

private:
    std::unique_ptr<StatisticsChangeMarks> m_marks;
    // Touched only by the reader's jobs, which share it while they run.
    std::shared_ptr<StatisticsProductCache> m_kept;
};
