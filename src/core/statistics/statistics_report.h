#pragma once

#include "statistics/statistics_invoice.h"
#include "statistics/statistics_logic.h"
#include "statistics/statistics_period.h"
#include "statistics/statistics_product_index.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// One signed piece of the shop's activity: a goods or service line, a wallet
// or machine operation, a maintenance job, an expense or a discount.
struct StatisticsEntry {
    QString invoiceId;
    QString invoiceNumber;
    QString invoiceType;
    QString source;
    QString kind;
    QString label;
    QString key;
    QString name;
    QDateTime time;
    double qty = 0;
    double revenue = 0;
    double cost = 0;
    double profit = 0;
    std::optional<QString> tier;
    bool warning = false;
    QVariantMap invoice;                // the invoice or transaction row
    QList<StatisticsInvoiceItem> items; // its lines, for its details

    bool service() const;
};

namespace ProfitSourceFilter {
QString key(const QString& kind, const QString& label);
}

// The headline sums of a list of entries.
struct StatisticsTotals {
    QList<StatisticsEntry> entries;
    bool filtered = false;
    double goodsNetSales = 0;
    double goodsReturns = 0;
    double maintenanceRevenue = 0;
    double servicesFlow = 0;
    double servicesProfit = 0;
    double expenses = 0;
    double activityProfit = 0;
    int warnings = 0;
    QSet<QString> saleInvoiceIds;

    StatisticsTotals() = default;
    StatisticsTotals(QList<StatisticsEntry> list, bool filtered);
    std::optional<double> margin() const;
    double averageInvoice() const;
};

// Everything one load produced, for the dashboard.
struct StatisticsReport {
    StatisticsPeriod period;
    QList<StatisticsEntry> entries;
    QList<StatisticsEntry> previousEntries;
    QList<StatisticsEntry> allEntries;
    StatsVm stats;
    QList<StatisticsProduct> products;
    QList<QVariantMap> maintenanceJobs;
    QList<QPair<QString, double>> balances;
    QDateTime generatedAt;
    QDateTime lastSyncAt;
    int pendingOperations = 0;
    QSet<QString> selectedSources;
    int stagnantDays = 30;
    int uncertainInventoryHistory = 0;
    // Totals of entries and previousEntries, summed once when the report is built.
    StatisticsTotals current;
    StatisticsTotals previous;

    // Sums the totals; called once by whoever fills the lists.
    void summarise();
    QList<StatisticsEntry> where(const std::function<bool(const StatisticsEntry&)>& test) const;
    // Percent change; none when the previous value is (about) zero.
    static std::optional<double> change(double current, double previous);
};

class StatisticsReportCalculator {
public:
    static QList<StatisticsEntry> entries(const QList<QVariantMap>& invoices, const StatisticsProductIndex& products,
                                          const QList<QVariantMap>& transactions,
                                          const QSet<QString>& selectedSources = {});
    static QList<StatisticsEntry> entries(const QList<StatisticsInvoice>& invoices,
                                          const QList<QVariantMap>& transactions,
                                          const QSet<QString>& selectedSources = {});
    // Sale and return invoices cut down to their goods, wallet and machine lines.
    static QList<StatisticsInvoice> inventoryInvoices(const QList<StatisticsInvoice>& invoices);
};
