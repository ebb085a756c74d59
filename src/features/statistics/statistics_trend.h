#pragma once

#include "statistics/statistics_report.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// The time buckets of a report's trend: hourly within one day, else daily
// buckets of k days, never more than 60.
struct StatisticsTrendSeries {
    static constexpr int kMaxDailyBuckets = 60;

    QDateTime start;
    bool hourly = true;
    int daysPerBucket = 1;
    int count = 1;
    QList<double> revenue;
    QList<double> profit;
    QList<double> previous; // empty when not drawn

    static StatisticsTrendSeries of(const StatisticsReport& report, bool compare);
    // The bucket of `time` counted from `base`; may lie outside 0..count-1.
    int bucket(const QDateTime& time, const QDateTime& base) const;
    QString label(int index) const;
    // The last bucket with revenue, else the last bucket.
    int defaultSelection() const;
};

// The revenue and profit of the period over time, with the previous period's
// revenue when comparing; a picked bucket opens its operations.
class StatisticsTrend : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsTrend(QWidget* parent = nullptr);

    void setReport(const StatisticsReport& report, bool compare);
    void setOpenEntries(std::function<void(const QList<StatisticsEntry>&)> open) { m_openEntries = std::move(open); }
    void select(int index);
    int selected() const;
    const StatisticsTrendSeries& series() const { return m_series; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshTexts();
    void pickAt(int x);

    StatisticsReport m_report;
    StatisticsTrendSeries m_series;
    std::optional<int> m_selected;
    std::function<void(const QList<StatisticsEntry>&)> m_openEntries;
    QWidget* m_plot = nullptr;
    QLabel* m_firstLabel = nullptr;
    QLabel* m_lastLabel = nullptr;
    QLabel* m_pointTitle = nullptr;
    QLabel* m_pointRevenue = nullptr;
    QLabel* m_pointProfit = nullptr;
    QWidget* m_previousLegend = nullptr;
    QPushButton* m_openButton = nullptr;
};
