/*
 * Finds products by id or by name through hashes that hold positions in one product list. The
 * pointers returned lead into that list, so they must not be kept across a later add, which may
 * move its elements.
 */
#include "statistics/statistics_product_index.h"

#include "statistics/statistics_logic.h"
#include "statistics/statistics_period.h"
#include "statistics/statistics_row.h"

StatisticsProductIndex::StatisticsProductIndex(const QList<QVariantMap>& products) {
    reserve(products.size());
    for (const QVariantMap& row : products) add(row);
}

void StatisticsProductIndex::reserve(qsizetype count) {
    m_products.reserve(count);
    m_byId.reserve(count);
    m_byName.reserve(count);
}

// Gives null for an unknown id; a found entry may still have -1 in either position, which the
// callers check.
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
    // A shared name gives null rather than a guess between its products.
    return found == m_byName.constEnd() || found->shared ? nullptr : &m_products.at(found->product);
}

QStringList StatisticsProductIndex::sharedNameKeys(const QString& name) const {
    QStringList keys;
    // An unshared name has no list here, so the loop runs over an empty one.
    for (const qsizetype at : m_sharedNames.value(nameKey(name))) keys.append(m_products.at(at).key);
    return keys;
}
