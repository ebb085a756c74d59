#pragma once

#include "statistics/statistics_report.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// One headline figure of the overview, with the rows its details open.
struct StatisticsMetric {
    QString id;
    QString label;
    QString value;
    QString help;
    QString icon;
    std::optional<double> change;
    // Which of the report's current entries its details list.
    std::function<bool(const StatisticsEntry&)> rows;
    bool compact = false;
    bool featured = false;
    bool lowerBetter = false;
    bool phoneInline = false;

    // Known, and up when up is good: for expenses and returns an unchanged figure counts as bad.
    bool good() const { return change && ((*change >= 0) != lowerBetter); }
};

// "+12.5% عن الفترة السابقة", or the no-comparison text.
QString statisticsChangeText(std::optional<double> change);

// The overview's headline figures laid out for the window: two groups of columns
// when wide, the phone arrangement when narrow, one flowing row without the
// profit right. Each card opens its details.
class StatisticsMetricBlock : public QWidget {
    Q_OBJECT
public:
    struct Spec {
        QList<StatisticsMetric> metrics; // the ones the account may see, in the order shown
        bool profit = true;              // the account sees the profit figures
        bool comparing = false;          // the comparison is on and the period has a previous range
        std::function<void(const StatisticsMetric&)> openDetails;
    };

    StatisticsMetricBlock(Spec spec, QWidget* parent);

private:
    QWidget* card(const StatisticsMetric& metric);
    QWidget* wideCard(const StatisticsMetric& metric);
    QWidget* phoneCard(const StatisticsMetric& metric);
    QWidget* byId(const QString& id);
    void layOutPhone();

    Spec m_spec;
    bool m_narrow = false;
};
