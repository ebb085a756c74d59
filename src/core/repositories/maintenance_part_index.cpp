/*
 * Keeps a copy of one shop's products in memory and searches it by name or barcode. follow
 * subscribes to the store, onProducts applies each change it reports, and search reads what is
 * there.
 */
#include "repositories/maintenance_part_index.h"

#include "local_db/local_product_store.h"

#include <QSet>

void MaintenancePartIndex::follow(const QString& shopId) {
    if (m_watch && shopId == m_shopId) return;
    delete m_watch;
    m_entries.clear();
    m_shopId = shopId;
    // The first list is delivered before watchProducts returns.
    m_watch = LocalProductStore::instance().watchProducts(
        shopId, this,
        [this](const QList<ProductModel>& products, const LiveListPatch& patch) { onProducts(products, patch); });
}

MaintenancePartIndex::Entry MaintenancePartIndex::entryOf(const ProductModel& product) {
    return {product, product.name.toLower()};
}

void MaintenancePartIndex::onProducts(const QList<ProductModel>& products, const LiveListPatch& patch) {
    // Removed rows go first, so that the sizes compared below agree when nothing was added.
    if (!patch.whole && !patch.removed.isEmpty()) {
        const QSet<QString> removed(patch.removed.begin(), patch.removed.end());
        m_entries.removeIf(
            [&removed](const Entry& entry) { return removed.contains(entry.product.documentId.value_or(QString())); });
    }
    // With equal sizes, updated rows are replaced by position: for 5 entries and an update at 2,
    // only entry 2 is built again. An added product makes the sizes differ, and the whole list is
    // rebuilt.
    if (!patch.whole && m_entries.size() == products.size()) {
        for (qsizetype at : patch.updated) m_entries[at] = entryOf(products.at(at));
        return;
    }
    m_entries.clear();
    m_entries.reserve(products.size());
    for (const ProductModel& product : products) m_entries.append(entryOf(product));
}

QList<ProductModel> MaintenancePartIndex::search(const QString& query, int limit) const {
    const QString lowered = query.toLower();
    QList<ProductModel> found;
    for (const Entry& entry : m_entries) {
        if (found.size() >= limit) break;
        if (entry.product.count <= 0) continue;
        if (entry.loweredName.contains(lowered) || entry.product.barcode.value_or(QString()).contains(query))
            found.append(entry.product);
    }
    return found;
}
