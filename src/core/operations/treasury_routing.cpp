/*
 * Looks up the account linked to a cash source and books the move there, returning the account and
 * the note exactly as booked.
 */
#include "operations/treasury_routing.h"

#include "local_db/local_treasury_link_store.h"
#include "local_db/local_treasury_store.h"
#include "money/money.h"
#include "operations/commit_unit.h"

#include <QStringList>

std::optional<LinkedMove> TreasuryRouting::routeCashMove(CommitUnit& unit, const SalePosting::TreasuryRow& row,
                                                         const SalePosting::TreasurySource& source) {
    // A zero amount or a blank source name is reported as not routed, before the link lookup.
    if (Money::isZero(row.amount) || source.name.trimmed().isEmpty()) return std::nullopt;
    const auto link = LocalTreasuryLinkStore::instance().resolve(unit.shopId(), source.id, source.name, source.type);
    if (!link) return std::nullopt;
    // The note keeps the origin of the money: "Sale" with link L1 and category Drinks becomes
    // "Sale | treasury_link:L1 | source:category:Drinks". A blank note adds no leading separator.
    QStringList parts;
    if (!row.note.trimmed().isEmpty()) parts << row.note.trimmed();
    parts << QStringLiteral("treasury_link:") + link->id;
    parts << QStringLiteral("source:") + source.type + QLatin1Char(':') + source.name;
    const LinkedMove move{link->treasuryId, parts.join(QStringLiteral(" | "))};
    // A move the store does not apply also returns none, which leaves the cash to the caller's
    // drawer.
    if (!LocalTreasuryStore::instance().applyLinkedAccountMove(unit.deviceId(), row.docId, move.note,
                                                               unit.operationId(), unit.shopId(), row.amount, row.title,
                                                               move.treasuryId))
        return std::nullopt;
    return move;
}
