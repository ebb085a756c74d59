#include "statistics/statistics_logic.h"

#include "statistics/statistics_period.h"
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

QString categoryOf(const QVariantMap& row) { return text(first(row, {"category_name", "categoryName"})).trimmed(); }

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

// Indexes of the products, built once per calculation.
class ProductIndex {
public:
    explicit ProductIndex(const QList<QVariantMap>& products) {
        m_byName.reserve(products.size());
        m_keyById.reserve(products.size());
        m_categoryById.reserve(products.size());
        for (const QVariantMap& product : products) {
            const QString key = statisticsProductKey(product);
            const QString category = categoryOf(product);
            m_byName[text(product.value(QStringLiteral("name"))).trimmed().toLower()].append(key);
            for (const char* column : {"id", "firebase_doc_id", "documentId", "firebaseProductDocId"}) {
                const QString id = text(product.value(QLatin1String(column))).trimmed();
                if (id.isEmpty()) continue;
                if (qstrcmp(column, "firebaseProductDocId") != 0) m_keyById.insert(id, key);
                if (!category.isEmpty()) m_categoryById.insert(id, category);
            }
        }
    }

    QString lineCategory(const QVariantMap& line) const {
        const QVariantMap part = StatisticsRow::productPart(line);
        QVariant candidate = first(line, {"category_name", "categoryName"});
        if (!StatisticsRow::present(candidate)) candidate = first(part, {"category_name", "categoryName"});
        const QString named = text(candidate).trimmed();
        if (!named.isEmpty() && named.compare(QLatin1String("goods"), Qt::CaseInsensitive) != 0) return named;
        for (const char* column : {"product_id", "firebase_product_doc_id", "productId", "firebaseProductDocId", "documentId"}) {
            const QString id = text(line.value(QLatin1String(column))).trimmed();
            if (id.isEmpty()) continue;
            const QString found = m_categoryById.value(id);
            if (!found.isEmpty()) return found;
        }
        return named.isEmpty() ? kUnknownCategory : named;
    }

    QString lineKey(const QVariantMap& line, const QString& name, const QString& category) const {
        const QString id = text(first(line, {"product_id", "firebase_product_doc_id"})).trimmed();
        if (!id.isEmpty()) return m_keyById.value(id, id);
        const auto named = m_byName.constFind(name.trimmed().toLower());
        if (named != m_byName.constEnd() && named->size() == 1) return named->first();
        return statisticsProductKey({{QStringLiteral("name"), name}, {QStringLiteral("category_name"), category}});
    }

private:
    QHash<QString, QStringList> m_byName;
    QHash<QString, QString> m_keyById;
    QHash<QString, QString> m_categoryById;
};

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
    return QStringLiteral("name:") + name + QLatin1Char('|') + categoryOf(product).toLower();
}

bool isInventoryProduct(const QVariantMap& product) {
    if (text(product.value(QStringLiteral("name"))).trimmed().isEmpty()) return false;
    if (isMoneyCategory(categoryOf(product).toLower())) return false;
    const QVariant visible = first(product, {"main_visible", "mainVisible"});
    if (!visible.isValid()) return true;
    if (visible.typeId() == QMetaType::Bool) return visible.toBool();
    if (visible.typeId() == QMetaType::QString)
        return visible.toString().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    return visible.toDouble() != 0.0;
}

StatsVm StatisticsCalculator::build(const QList<QVariantMap>& invoices, const QList<QVariantMap>& products,
                                    const Inputs& inputs) {
    const qint64 asOf = (inputs.asOf.isValid() ? inputs.asOf : QDateTime::currentDateTime()).toMSecsSinceEpoch();
    const ProductIndex index(products);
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
            const QString category = index.lineCategory(line);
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
                const QString key = index.lineKey(line, name, category);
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
                Sold& entry = sold[index.lineKey(line, name, category)];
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
    for (const QVariantMap& product : products) {
        if (!isInventoryProduct(product)) continue;
        const double count = statisticsNumber(product.value(QStringLiteral("count")));
        const double buy = statisticsNumber(first(product, {"price_buy", "priceBuy"}));
        const QString name = text(product.value(QStringLiteral("name")));
        const QString category = categoryOf(product);
        const QString key = statisticsProductKey(product);
        const double value = buy * count;
        vm.inventoryValue += value;
        const std::optional<qint64> lastSale = lastSaleOf(key);
        const std::optional<QString> categoryName = category.isEmpty() ? std::nullopt : std::optional(category);
        if (count <= inputs.reorderLevels.value(key, kDefaultReorderLevel))
            vm.lowStock.append({name, count, categoryName, StatisticsRow::localTime(lastSale), value});
        const std::optional<qint64> reference =
            lastSale ? lastSale : statisticsInstant(product.value(QStringLiteral("created_at")));
        if (count > 0 && !inputs.uncertainHistoryProducts.contains(key) && reference && *reference <= stagnantBefore)
            vm.stagnant.append({name, count, categoryName, StatisticsRow::localTime(lastSale), value});
    }
    std::sort(vm.lowStock.begin(), vm.lowStock.end(), [](const auto& a, const auto& b) { return a.count < b.count; });
    std::sort(vm.stagnant.begin(), vm.stagnant.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    return vm;
}
