/*
 * Holds, by shop and target, the row ids to pull again later; taking a shop's rows empties its
 * entry, so those still waiting must be put back.
 */
#include "sync/mirror/deferred_row_pulls.h"

void DeferredRowPulls::defer(const QString& shopId, const QString& target, const QString& id) {
    if (!id.isEmpty()) m_rows[shopId][target].insert(id);
}

QHash<QString, QSet<QString>> DeferredRowPulls::take(const QString& shopId) { return m_rows.take(shopId); }

void DeferredRowPulls::restore(const QString& shopId, const QHash<QString, QSet<QString>>& rows) {
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        for (const QString& id : it.value()) defer(shopId, it.key(), id);
}
