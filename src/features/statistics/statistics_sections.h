#pragma once

#include "statistics/statistics_report.h"

#include <QString>
#include <QWidget>

#include <functional>

// What the dashboard's section builders may do besides drawing.
struct StatisticsSectionActions {
    std::function<void(const QString& title, const QList<StatisticsEntry>& rows, const QString& formula)> openEntries;
    std::function<void(const QString& title, const QList<ProductStat>& rows)> openDetails;
    std::function<void()> openReorder;
    std::function<void(int days)> stagnantDaysChanged;
    std::function<void(int section)> selectSection;
    std::function<void()> openLiquidity;
};

// The blocks of the statistics sections, rebuilt from the report on every draw.
namespace StatisticsSections {

QWidget* alerts(const StatisticsReport& report, const StatisticsSectionActions& actions, QWidget* parent);
QWidget* sources(const StatisticsReport& report, bool compact, const StatisticsSectionActions& actions,
                 QWidget* parent);
QWidget* quickIndicators(const StatisticsReport& report, QWidget* parent);
// Section 1: full sources, price tiers and the product ranking in `rankingSort` order.
QWidget* sales(const StatisticsReport& report, QString* rankingSort, const std::function<void()>& rebuild,
               const StatisticsSectionActions& actions, QWidget* parent);
QWidget* inventory(const StatisticsReport& report, const StatisticsSectionActions& actions, QWidget* parent);
QWidget* maintenance(const StatisticsReport& report, const StatisticsSectionActions& actions, QWidget* parent);
QWidget* balances(const StatisticsReport& report, const StatisticsSectionActions& actions, QWidget* parent);

// A delivery date as a job stores it: ISO, else dd/MM/yyyy, else dd-MM-yyyy.
QDateTime deliveryDate(const QVariant& value);

} // namespace StatisticsSections
