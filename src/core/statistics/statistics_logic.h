#pragma once

#include "statistics/statistics_product_rules.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

class StatisticsProductIndex;
struct StatisticsInvoice;

// One product line of the statistics lists.
struct ProductStat {
    QString name;
    double count = 0; // stock count; the net quantity sold in topProducts
    std::optional<QString> categoryName;
    QDateTime lastSale; // invalid when unknown
    double value = 0;   // count x buy price; 0 in topProducts
};

// What happens to the goods in a period.
struct StatsVm {
    QString topUnitProfitProduct;
    QString peakHour;
    double inventoryValue = 0;
    QList<ProductStat> topProducts;
    QList<ProductStat> lowStock;
    QList<ProductStat> stagnant;
};

class StatisticsCalculator {
public:
    static constexpr int kTopProducts = 10;
    static constexpr double kDefaultReorderLevel = 1.0;

    struct Inputs {
        QHash<QString, qint64> historicalLastSales; // instants (ms since the epoch)
        QHash<QString, double> reorderLevels;
        int stagnantDays = 30;
        QSet<QString> uncertainHistoryProducts;
        QDateTime asOf; // invalid: now
    };

    // `invoices` as inventoryInvoices cuts them.
    static StatsVm build(const QList<StatisticsInvoice>& invoices, const StatisticsProductIndex& products,
                         const Inputs& inputs);
};
