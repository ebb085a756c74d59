#pragma once

#include "statistics/statistics_period.h"
#include "statistics/statistics_product_rules.h"
#include "statistics/statistics_row.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// One product row as the statistics read it, its fields read from the row map once.
struct StatisticsProduct {
    QString key;      // statisticsProductKey
    QString name;     // as stored
    QString category; // trimmed; empty for none
    double count = 0;
    double buy = 0;
    bool stock = false; // isInventoryProduct
    QVariant createdAt; // parsed only where a stagnant product has no sale
};

// The products of one load with their indexes by id and by name, built once
// and shared by everything that files a line or a last sale under a product.
// Ids are compared trimmed, as the product keys are made of trimmed ids: a
// line's id with blanks around it finds the same product as without.
class StatisticsProductIndex {
public:
    StatisticsProductIndex() = default;
    explicit StatisticsProductIndex(const QList<QVariantMap>& products);

    // Room for `count` products, so that adding them rehashes no id again.
    void reserve(qsizetype count);
    // Files one more product: a row map, or a stored product row read in place (DbRowValues).
    template <class Row>
    void add(const Row& row);

    // Puts a product row's values (count, buy price, stock, creation time) in
    // place of the product at `at` when the row is filed as it is (same key,
    // name and category); false, and nothing changed, when it is not.
    template <class Row>
    bool refresh(qsizetype at, const Row& row);

    const QList<StatisticsProduct>& products() const { return m_products; }

    // The last product whose `id`, `firebase_doc_id` or `documentId` is `id`; null for none.
    const StatisticsProduct* byId(const QString& id) const;
    // The last product with a category whose `id`, `firebase_doc_id`, `documentId`
    // or `firebaseProductDocId` is `id`; null for none.
    const StatisticsProduct* categorisedById(const QString& id) const;
    // The one product whose trimmed name is `name` in any case; null for none or several.
    const StatisticsProduct* onlyNamed(const QString& name) const;
    // The keys of the products sharing `name` with another product; empty when it is not shared.
    QStringList sharedNameKeys(const QString& name) const;

    static QString nameKey(const QString& name) { return name.trimmed().toLower(); }

private:
    struct IdEntry {
        qsizetype product = -1;
        qsizetype categorised = -1;
    };
    struct NameEntry {
        qsizetype product = -1;
        bool shared = false;
    };

    const IdEntry* idEntry(const QString& id) const;
    template <class Row>
    static void readValues(StatisticsProduct& product, const Row& row);

    QList<StatisticsProduct> m_products;
    QHash<QString, IdEntry> m_byId;
    QHash<QString, NameEntry> m_byName;
    // Only the names several products share, each with all of them.
    QHash<QString, QList<qsizetype>> m_sharedNames;
};

template <class Row>
void StatisticsProductIndex::add(const Row& row) {
    const qsizetype at = m_products.size();
    StatisticsProduct& product = m_products.emplace_back();
    product.key = statisticsProductKey(row);
    product.name = StatisticsRow::text(row.value(QStringLiteral("name")));
    product.category = statisticsProductCategory(row);
    readValues(product, row);

    for (const char* column : {"id", "firebase_doc_id", "documentId", "firebaseProductDocId"}) {
        const QString id = StatisticsRow::text(row.value(QLatin1String(column))).trimmed();
        if (id.isEmpty()) continue;
        // The document id a line may carry files its category only, never its key.
        const bool keyed = qstrcmp(column, "firebaseProductDocId") != 0;
        if (!keyed && product.category.isEmpty()) continue;
        IdEntry& entry = m_byId[id];
        if (keyed) entry.product = at;
        if (!product.category.isEmpty()) entry.categorised = at;
    }

    const QString name = nameKey(product.name);
    NameEntry& named = m_byName[name];
    if (named.product < 0) {
        named.product = at;
    } else {
        QList<qsizetype>& sharing = m_sharedNames[name];
        if (!named.shared) sharing.append(named.product);
        sharing.append(at);
        named.shared = true;
    }
}

template <class Row>
void StatisticsProductIndex::readValues(StatisticsProduct& product, const Row& row) {
    product.count = statisticsNumber(row.value(QStringLiteral("count")));
    product.buy = statisticsNumber(StatisticsRow::first(row, {"price_buy", "priceBuy"}));
    product.stock = isInventoryProduct(row);
    product.createdAt = row.value(QStringLiteral("created_at"));
}

template <class Row>
bool StatisticsProductIndex::refresh(qsizetype at, const Row& row) {
    const StatisticsProduct& kept = m_products.at(at);
    if (statisticsProductKey(row) != kept.key || StatisticsRow::text(row.value(QStringLiteral("name"))) != kept.name ||
        statisticsProductCategory(row) != kept.category)
        return false;
    readValues(m_products[at], row);
    return true;
}
