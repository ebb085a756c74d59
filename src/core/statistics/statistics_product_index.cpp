#include "statistics/statistics_product_index.h"

#include "local_db/tavlem_database_executor.h"
#include "statistics/statistics_logic.h"
#include "statistics/statistics_period.h"
#include "statistics/statistics_row.h"

using StatisticsRow::first;
using StatisticsRow::text;

StatisticsProductIndex::StatisticsProductIndex(const QList<QVariantMap>& products) {
    reserve(products.size());
    for (const QVariantMap& row : products) add(row);
}

void StatisticsProductIndex::reserve(qsizetype count) {
    m_products.reserve(count);
    m_byId.reserve(count);
    m_byName.reserve(count);
}

template <class Row>
void StatisticsProductIndex::add(const Row& row) {
    const qsizetype at = m_products.size();
    StatisticsProduct& product = m_products.emplace_back();
    product.key = statisticsProductKey(row);
    product.name = text(row.value(QStringLiteral("name")));
    product.category = statisticsProductCategory(row);
    product.count = statisticsNumber(row.value(QStringLiteral("count")));
    product.buy = statisticsNumber(first(row, {"price_buy", "priceBuy"}));
    product.stock = isInventoryProduct(row);
    product.createdAt = row.value(QStringLiteral("created_at"));

    for (const char* column : {"id", "firebase_doc_id", "documentId", "firebaseProductDocId"}) {
        const QString id = text(row.value(QLatin1String(column))).trimmed();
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

template void StatisticsProductIndex::add(const QVariantMap&);
template void StatisticsProductIndex::add(const DbRowValues&);

const StatisticsProductIndex::IdEntry* StatisticsProductIndex::idEntry(const QString& id) const {
    const auto found = m_byId.constFind(id.trimmed());
    return found == m_byId.constEnd() ? nullptr : &*found;
}

const StatisticsProduct* StatisticsProductIndex::byId(const QString& id) const {
    const IdEntry* entry = idEntry(id);
    return entry && entry->product >= 0 ? &m_products.at(entry->product) : nullptr;
}

const StatisticsProduct* StatisticsProductIndex::categorisedById(const QString& id) const {
    const IdEntry* entry = idEntry(id);
    return entry && entry->categorised >= 0 ? &m_products.at(entry->categorised) : nullptr;
}

const StatisticsProduct* StatisticsProductIndex::onlyNamed(const QString& name) const {
    const auto found = m_byName.constFind(nameKey(name));
    return found == m_byName.constEnd() || found->shared ? nullptr : &m_products.at(found->product);
}

QStringList StatisticsProductIndex::sharedNameKeys(const QString& name) const {
    QStringList keys;
    for (const qsizetype at : m_sharedNames.value(nameKey(name))) keys.append(m_products.at(at).key);
    return keys;
}
