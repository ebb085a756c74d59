/*
 * Keeps a map from a move's document id to the linked account that took it, and carries that map
 * through an upload payload and back. Reading a payload may find no routing at all, in which case
 * fromLocalRows can rebuild it from the stored treasury rows.
 */
#include "operations/cash_routing.h"

#include "local_db/tavlem_database_executor.h"

const QString CashRouting::kPayloadKey = QStringLiteral("linked_moves");

std::optional<LinkedMove> CashRouting::find(const QString& docId) const {
    const auto found = m_moves.constFind(docId);
    // No entry means the move went to the drawer, not that something failed.
    if (found == m_moves.cend()) return std::nullopt;
    return *found;
}

QVariantMap CashRouting::toPayload() const {
    QVariantMap out;
    for (auto it = m_moves.cbegin(); it != m_moves.cend(); ++it)
        out.insert(it.key(),
                   QVariantMap{{QStringLiteral("treasury_id"), it->treasuryId}, {QStringLiteral("note"), it->note}});
    return out;
}

std::optional<CashRouting> CashRouting::fromPayload(const QVariantMap& payload) {
    // A missing key and an empty map differ: the first gives none, the second a routing in which
    // every move went to the drawer.
    if (!payload.contains(kPayloadKey)) return std::nullopt;
    CashRouting routing;
    const QVariantMap moves = payload.value(kPayloadKey).toMap();
    for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
        const QVariantMap move = it.value().toMap();
        const QString account = move.value(QStringLiteral("treasury_id")).toString().trimmed();
        // An entry with a blank account is dropped, so find() reports that move as a drawer move.
        if (!account.isEmpty()) routing.add(it.key(), {account, move.value(QStringLiteral("note")).toString()});
    }
    return routing;
}

CashRouting CashRouting::fromLocalRows(TavlemDatabaseExecutor& database, const QString& shopId,
                                       const QStringList& docIds) {
    CashRouting routing;
    if (docIds.isEmpty()) return routing;
    // The shop id comes first because its placeholder precedes the id list in the query; the rest
    // follow in the order of `docIds`.
    QVariantList args{shopId};
    QStringList marks;
    for (const QString& id : docIds) {
        args << id;
        marks << QStringLiteral("?");
    }
    // Only question marks are put into the SQL text; the ids themselves are bound. A link matches
    // when the move's note contains "treasury_link:" followed by the link's id, and COALESCE makes
    // a null note match nothing.
    const DbRows rows = database.select(
        QStringLiteral("SELECT t.id, t.note, l.treasury_id FROM v2_treasuries t JOIN v2_treasury_links l "
                       "ON l.shop_id = t.shop_id AND instr(COALESCE(t.note, ''), 'treasury_link:' || l.id) > 0 "
                       "WHERE t.shop_id = ? AND t.id IN (%1) AND t.type IN ('TREASURY_IN', 'TREASURY_OUT')")
            .arg(marks.join(QLatin1Char(','))),
        args);
    for (const DbRow& row : rows)
        routing.add(row.value(QStringLiteral("id")).toString(), {row.value(QStringLiteral("treasury_id")).toString(),
                                                                 row.value(QStringLiteral("note")).toString()});
    return routing;
}
