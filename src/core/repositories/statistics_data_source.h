#pragma once

#include "local_db/tavlem_database_executor.h"
#include "statistics/statistics_report.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

// The one loader of the statistics page, and the keeper of the per-product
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

    // The report of the period, read from one snapshot of the local database on
    // the reader thread; a sale never waits for it.
    static QCoro::Task<StatisticsReport> load(StatisticsPeriod period, QSet<QString> selectedSources, int stagnantDays);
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
