#include "statistics/statistics_logic.h"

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
const QString kUnknownCategory = QStringLiteral("قسم غير محدد");

bool isMoneyCategory(const QString& category) {
    return category == QLatin1String("pos") || category == QLatin1String("wallets");
}

QString saleType(const QVariantMap& invoice) {
    return text(first(invoice, {"invoice_type", "invoiceType", "type"})).trimmed().toUpper();
}

bool isSale(const QString& type) {
    return type == QLatin1String("SALE") || type == QLatin1String("SELL") || type == QLatin1String("SALES") ||
           type == QStringLiteral("بيع");
}

bool isSaleReturn(const QString& type) {
    return type == QLatin1String("RETURN_SALE") || type == QLatin1String("RETURN") || type == QStringLiteral("مرتجع بيع");
}

// The category a sold line counts under: its own, else its product's, else "goods" or none.
QString lineCategory(const QVariantMap& line, const StatisticsProductIndex& products) {
    const QVariantMap part = StatisticsRow::productPart(line);
    QVariant candidate = first(line, {"category_name", "categoryName"});
    if (!StatisticsRow::present(candidate)) candidate = first(part, {"category_name", "categoryName"});
    const QString named = text(candidate).trimmed();
    if (!named.isEmpty() && named.compare(QLatin1String("goods"), Qt::CaseInsensitive) != 0) return named;
    for (const char* column : {"product_id", "firebase_product_doc_id", "productId", "firebaseProductDocId", "documentId"}) {
        const QString id = text(line.value(QLatin1String(column))).trimmed();
        if (id.isEmpty()) continue;
        if (const StatisticsProduct* product = products.categorisedById(id)) return product->category;
    }
    return named.isEmpty() ? kUnknownCategory : named;
}

// The product key a sold line is counted under.
QString lineKey(const QVariantMap& line, const QString& name, const QString& category,
                const StatisticsProductIndex& products) {
    const QString id = text(first(line, {"product_id", "firebase_product_doc_id"})).trimmed();
    if (!id.isEmpty()) {
        const StatisticsProduct* product = products.byId(id);
        return product ? product->key : id;
    }
    if (const StatisticsProduct* named = products.onlyNamed(name)) return named->key;
    return statisticsProductKey({{QStringLiteral("name"), name}, {QStringLiteral("category_name"), category}});
}

struct Sold {
    QString name;
    std::optional<QString> category;
    std::optional<qint64> lastSale;  // instant
    double netQuantity = 0;
};

}  // namespace

QString statisticsProductKey(const QVariantMap& product) {
    const QVariant id = first(product, {"id", "firebase_doc_id", "documentId"});
    const QString text = StatisticsRow::text(id).trimmed();
    if (!text.isEmpty()) return text;
    const QString name = StatisticsRow::text(product.value(QStringLiteral("name"))).trimmed().toLower();
    return QStringLiteral("name:") + name + QLatin1Char('|') + statisticsProductCategory(product).toLower();
}

QString statisticsProductCategory(const QVariantMap& product) {
    return text(first(product, {"category_name", "categoryName"})).trimmed();
}

bool isInventoryProduct(const QVariantMap& product) {
    if (text(product.value(QStringLiteral("name"))).trimmed().isEmpty()) return false;
    if (isMoneyCategory(statisticsProductCategory(product).toLower())) return false;
    const QVariant visible = first(product, {"main_visible", "mainVisible"});
    if (!visible.isValid()) return true;
    if (visible.typeId() == QMetaType::Bool) return visible.toBool();
    if (visible.typeId() == QMetaType::QString)
        return visible.toString().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    return visible.toDouble() != 0.0;
}

StatsVm StatisticsCalculator::build(const QList<QVariantMap>& invoices, const StatisticsProductIndex& products,
                                    const Inputs& inputs) {
    const qint64 asOf = (inputs.asOf.isValid() ? inputs.asOf : QDateTime::currentDateTime()).toMSecsSinceEpoch();
    std::array<int, 24> hours{};
    QHash<QString, Sold> sold;
    double bestUnitProfit = 0;
    StatsVm vm;

    for (const QVariantMap& invoice : invoices) {
        const QString type = saleType(invoice);
        const bool sale = isSale(type);
        if (!sale && !isSaleReturn(type)) continue;
        const std::optional<qint64> time = StatisticsRow::eventInstant(invoice);
        if (sale && time) ++hours[LocalClock::dateTime(*time).time().hour()];
        for (const QVariantMap& line : StatisticsRow::lines(invoice)) {
            const QVariantMap part = StatisticsRow::productPart(line);
            QVariant nameValue = first(line, {"product_name", "name"});
            if (!StatisticsRow::present(nameValue)) nameValue = part.value(QStringLiteral("name"));
            const QString name = text(nameValue);
            const QString category = lineCategory(line, products);
            if (sale) {
                const double qty = statisticsNumber(first(line, {"quantity", "qty", "count"}));
                QVariant buyValue = first(line, {"price_buy", "priceBuy"});
                if (!StatisticsRow::present(buyValue)) buyValue = part.value(QStringLiteral("priceBuy"));
                QVariant priceValue = first(line, {"price_sell", "unit_price", "priceSell"});
                if (!StatisticsRow::present(priceValue)) priceValue = part.value(QStringLiteral("priceSell"));
                const double buy = statisticsNumber(buyValue);
                const double price = statisticsNumber(priceValue);
                const QVariant totalValue = first(line, {"subtotal", "line_total"});
                const double total = StatisticsRow::present(totalValue) ? statisticsNumber(totalValue) : price * qty;
                if (name.isEmpty() || (qty == 0 && total == 0)) continue;
                const QString key = lineKey(line, name, category, products);
                Sold& entry = sold[key];
                entry.name = name;
                entry.category = category;
                if (time && qty > 0 && (!entry.lastSale || *entry.lastSale < *time)) entry.lastSale = time;
                if (!isMoneyCategory(category)) {
                    if (price - buy > bestUnitProfit) {
                        bestUnitProfit = price - buy;
                        vm.topUnitProfitProduct = name;
                    }
                    entry.netQuantity += qty;
                }
            } else {
                const double qty = statisticsNumber(first(line, {"quantity", "qty"}));
                if (isMoneyCategory(category)) continue;
                Sold& entry = sold[lineKey(line, name, category, products)];
                entry.name = name;
                entry.category = category;
                entry.netQuantity -= std::abs(qty);
            }
        }
    }

    const auto busiest = std::max_element(hours.begin(), hours.end());
    vm.peakHour = *busiest == 0 ? kNoSales : QString::number(busiest - hours.begin()) + QStringLiteral(":00");

    auto lastSaleOf = [&](const QString& key) -> std::optional<qint64> {
        const auto historical = inputs.historicalLastSales.constFind(key);
        if (historical != inputs.historicalLastSales.constEnd()) return *historical;
        const auto inPeriod = sold.constFind(key);
        return inPeriod != sold.constEnd() ? inPeriod->lastSale : std::nullopt;
    };

    QList<std::pair<QString, const Sold*>> selling;
    for (auto it = sold.cbegin(); it != sold.cend(); ++it)
        if (it->netQuantity > 0) selling.append({it.key(), &*it});
    const qsizetype topCount = std::min<qsizetype>(kTopProducts, selling.size());
    std::partial_sort(selling.begin(), selling.begin() + topCount, selling.end(),
                      [](const auto& a, const auto& b) { return a.second->netQuantity > b.second->netQuantity; });
    for (qsizetype i = 0; i < topCount; ++i) {
        const auto& [key, entry] = selling.at(i);
        vm.topProducts.append({entry->name.isEmpty() ? key : entry->name, entry->netQuantity, entry->category,
                               StatisticsRow::localTime(lastSaleOf(key)), 0});
    }

    const qint64 stagnantBefore = asOf - qint64(inputs.stagnantDays) * 24 * 3600 * 1000;
    for (const StatisticsProduct& product : products.products()) {
        if (!product.stock) continue;
        const double value = product.buy * product.count;
        vm.inventoryValue += value;
        const std::optional<qint64> lastSale = lastSaleOf(product.key);
        const std::optional<QString> categoryName =
            product.category.isEmpty() ? std::nullopt : std::optional(product.category);
        if (product.count <= inputs.reorderLevels.value(product.key, kDefaultReorderLevel))
            vm.lowStock.append({product.name, product.count, categoryName, StatisticsRow::localTime(lastSale), value});
        if (product.count <= 0 || inputs.uncertainHistoryProducts.contains(product.key)) continue;
        const std::optional<qint64> reference = lastSale ? lastSale : statisticsInstant(product.createdAt);
        if (reference && *reference <= stagnantBefore)
            vm.stagnant.append({product.name, product.count, categoryName, StatisticsRow::localTime(lastSale), value});
    }
    std::sort(vm.lowStock.begin(), vm.lowStock.end(), [](const auto& a, const auto& b) { return a.count < b.count; });
    std::sort(vm.stagnant.begin(), vm.stagnant.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    return vm;
}
