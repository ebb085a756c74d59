#pragma once

#include "statistics/statistics_row.h"

#include <QString>
#include <QVariantMap>

// The product rules of the statistics, written once for every kind of row with
// `value(name)`: a row map, or a stored product row read in place.
namespace StatisticsProductRules {
// Machines and wallets are money, not stock.
inline bool isMoneyCategory(const QString& category) {
    return category == QLatin1String("pos") || category == QLatin1String("wallets");
}
} // namespace StatisticsProductRules

// The stable key under which reorder levels, last sales and ambiguity marks are filed.
template <class Row = QVariantMap>
QString statisticsProductKey(const Row& product);
// The trimmed `category_name` (else `categoryName`) of a product; empty for none.
template <class Row = QVariantMap>
QString statisticsProductCategory(const Row& product);
// A product that is stock: named, not a machine or wallet, and shown on the sales page.
template <class Row = QVariantMap>
bool isInventoryProduct(const Row& product);

template <class Row>
QString statisticsProductKey(const Row& product) {
    const QVariant id = StatisticsRow::first(product, {"id", "firebase_doc_id", "documentId"});
    const QString text = StatisticsRow::text(id).trimmed();
    if (!text.isEmpty()) return text;
    const QString name = StatisticsRow::text(product.value(QStringLiteral("name"))).trimmed().toLower();
    return QStringLiteral("name:") + name + QLatin1Char('|') + statisticsProductCategory(product).toLower();
}

template <class Row>
QString statisticsProductCategory(const Row& product) {
    return StatisticsRow::text(StatisticsRow::first(product, {"category_name", "categoryName"})).trimmed();
}

template <class Row>
bool isInventoryProduct(const Row& product) {
    if (StatisticsRow::text(product.value(QStringLiteral("name"))).trimmed().isEmpty()) return false;
    if (StatisticsProductRules::isMoneyCategory(statisticsProductCategory(product).toLower())) return false;
    const QVariant visible = StatisticsRow::first(product, {"main_visible", "mainVisible"});
    if (!visible.isValid()) return true;
    if (visible.typeId() == QMetaType::Bool) return visible.toBool();
    if (visible.typeId() == QMetaType::QString)
        return visible.toString().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    return visible.toDouble() != 0.0;
}
