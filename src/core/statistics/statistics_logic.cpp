/*
 * Works out the goods statistics of a period in two passes. The first walks the invoices and
 * gathers sales and returns per product key in `sold`, along with the sales per hour and the best
 * unit profit. The second walks the product index for stock value, low stock and stagnant goods,
 * taking last sale dates from the first pass where no historical one is given. The passes meet on
 * the product key, so `soldKey` of a line must equal `key` of its product.
 */
#include "statistics/statistics_logic.h"

#include "statistics/statistics_invoice.h"
#include "statistics/statistics_period.h"
#include "statistics/statistics_product_index.h"
#include "statistics/statistics_row.h"
#include "utils/local_clock.h"

#include <algorithm>
#include <array>
#include <optional>

using StatisticsRow::first;
using StatisticsRow::text;

namespace {

const QString kNoSales = QStringLiteral("لا توجد مبيعات");

// Trimmed and upper-cased, so " sale" matches "SALE" in the checks below.
QString saleType(const QVariantMap& invoice) {
    return text(first(invoice, {"invoice_type", "invoiceType", "type"})).trimmed().toUpper();
}

bool isSale(const QString& type) {
    return type == QLatin1String("SALE") || type == QLatin1String("SELL") || type == QLatin1String("SALES") ||
           type == QStringLiteral("بيع");
}

bool isSaleReturn(const QString& type) {
    return type == QLatin1String("RETURN_SALE") || type == QLatin1String("RETURN") ||
           type == QStringLiteral("مرتجع بيع");
}

// Running figures of one product key. Name and category are those of the last line counted, while
// the quantity is sales less returns.
struct Sold {
    QString name;
    std::optional<QString> category;
    std::optional<qint64> lastSale; // instant
    double netQuantity = 0;
};

} // namespace

StatsVm StatisticsCalculator::build(const QList<StatisticsInvoice>& invoices, const StatisticsProductIndex& products,
                                    const Inputs& inputs) {
    const qint64 asOf = (inputs.asOf.isValid() ? inputs.asOf : QDateTime::currentDateTime()).toMSecsSinceEpoch();
    std::array<int, 24> hours{};
    QHash<QString, Sold> sold;
    double bestUnitProfit = 0;
    StatsVm vm;

    for (const StatisticsInvoice& invoice : invoices) {
        const QString type = saleType(invoice.row);
        const bool sale = isSale(type);
        if (!sale && !isSaleReturn(type)) continue;
        const std::optional<qint64> time = invoice.at;
        // Only sales with a known instant count towards the peak hour; an undated sale still adds
        // to the quantities.
        if (sale && time) ++hours[LocalClock::dateTime(*time).time().hour()];
        for (const StatisticsLine& line : invoice.lines) {
            const QString& name = line.name;
            const QString& category = line.category;
            if (sale) {
                const double qty = line.soldQty;
                // A line with zero quantity but some total is kept: it can still set the best unit
                // profit, though not the last sale date.
                if (name.isEmpty() || (qty == 0 && line.soldTotal == 0)) continue;
                Sold& entry = sold[line.soldKey];
                entry.name = name;
                entry.category = category;
                // Keeps the latest instant, so the invoices may come in any order.
                if (time && qty > 0 && (!entry.lastSale || *entry.lastSale < *time)) entry.lastSale = time;
                // Money lines keep an entry and a last sale date but add no quantity and do not
                // compete for unit profit.
                if (!StatisticsProductRules::isMoneyCategory(category)) {
                    // Starting from 0 with a strict comparison, a product sold at a loss or at
                    // cost is not named, and the first of equals stays: 15 less 10 sets 5, and a
                    // later 5 changes nothing.
                    if (line.soldPrice - line.buy > bestUnitProfit) {
                        bestUnitProfit = line.soldPrice - line.buy;
                        vm.topUnitProfitProduct = name;
                    }
                    entry.netQuantity += qty;
                }
            } else {
                if (StatisticsProductRules::isMoneyCategory(category)) continue;
                Sold& entry = sold[line.soldKey];
                entry.name = name;
                entry.category = category;
                // The sign of a stored return does not matter: 5 sold and a return of 2 or -2 both
                // leave 3.
                entry.netQuantity -= std::abs(line.qty);
            }
        }
    }

    const auto busiest = std::max_element(hours.begin(), hours.end());
    // The earliest of equally busy hours wins, as max_element gives the first. A top count of 0
    // means no dated sale; otherwise hour 9 reads "9:00".
    vm.peakHour = *busiest == 0 ? kNoSales : QString::number(busiest - hours.begin()) + QStringLiteral(":00");

    auto lastSaleOf = [&](const QString& key) -> std::optional<qint64> {
        // A historical date takes precedence over the one found in the period.
        const auto historical = inputs.historicalLastSales.constFind(key);
        if (historical != inputs.historicalLastSales.constEnd()) return *historical;
        const auto inPeriod = sold.constFind(key);
        return inPeriod != sold.constEnd() ? inPeriod->lastSale : std::nullopt;
    };

    // Holds pointers into `sold`, which must not change from here on. Products whose returns
    // cancel their sales are left out.
    QList<std::pair<QString, const Sold*>> selling;
    for (auto it = sold.cbegin(); it != sold.cend(); ++it)
        if (it->netQuantity > 0) selling.append({it.key(), &*it});
    const qsizetype topCount = std::min<qsizetype>(kTopProducts, selling.size());
    // Only the first `topCount` places are put in order, which is all the loop below reads.
    std::partial_sort(selling.begin(), selling.begin() + topCount, selling.end(),
                      [](const auto& a, const auto& b) { return a.second->netQuantity > b.second->netQuantity; });
    for (qsizetype i = 0; i < topCount; ++i) {
        const auto& [key, entry] = selling.at(i);
        // The name can be empty when the last line counted was a nameless return, so the key
        // stands in for it.
        vm.topProducts.append({entry->name.isEmpty() ? key : entry->name, entry->netQuantity, entry->category,
                               StatisticsRow::localTime(lastSaleOf(key)), 0});
    }

    // Widened to 64 bits before multiplying: 30 days are 2,592,000,000 ms, more than a 32-bit int
    // holds.
    const qint64 stagnantBefore = asOf - qint64(inputs.stagnantDays) * 24 * 3600 * 1000;
    for (const StatisticsProduct& product : products.products()) {
        if (!product.stock) continue;
        const double value = product.buy * product.count;
        vm.inventoryValue += value;
        const std::optional<qint64> lastSale = lastSaleOf(product.key);
        const std::optional<QString> categoryName =
            product.category.isEmpty() ? std::nullopt : std::optional(product.category);
        // The level itself counts as low: with the default of 1, a count of 1 is listed and 2 is
        // not.
        if (product.count <= inputs.reorderLevels.value(product.key, kDefaultReorderLevel))
            vm.lowStock.append({product.name, product.count, categoryName, StatisticsRow::localTime(lastSale), value});
        if (product.count <= 0 || inputs.uncertainHistoryProducts.contains(product.key)) continue;
        // A product with no known sale is judged by its creation date, and with neither it is not
        // listed. One product can be in both lists, such as a single piece last sold 40 days ago.
        const std::optional<qint64> reference = lastSale ? lastSale : statisticsInstant(product.createdAt);
        if (reference && *reference <= stagnantBefore)
            vm.stagnant.append({product.name, product.count, categoryName, StatisticsRow::localTime(lastSale), value});
    }
    std::sort(vm.lowStock.begin(), vm.lowStock.end(), [](const auto& a, const auto& b) { return a.count < b.count; });
    std::sort(vm.stagnant.begin(), vm.stagnant.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    return vm;
}
