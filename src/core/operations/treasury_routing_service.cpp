/*
 * Books a cash amount on the account linked to its source and tells the caller by a flag whether
 * the drawer still has to take it.
 */
#include "operations/treasury_routing_service.h"

#include "local_db/local_treasury_link_store.h"
#include "local_db/local_treasury_store.h"
#include "money/money.h"

#include <QStringList>

#include <cmath>

// The single instance is built on the first call and lives until the program ends.
TreasuryRoutingService& TreasuryRoutingService::instance() {
    static TreasuryRoutingService service;
    return service;
}

bool TreasuryRoutingService::routeCashMove(const QString& deviceId, const QString& docId, const QString& note,
                                           const QString& operationId, const QString& shopId, double amount,
                                           const QString& sourceName, const QString& sourceType,
                                           const QString& title, const std::optional<QString>& sourceId) {
    // A zero amount counts as done, since there is nothing for the drawer to book either.
    if (Money::isZero(amount)) return true;
    const auto link = LocalTreasuryLinkStore::instance().resolve(shopId, sourceId, sourceName, sourceType);
    // False here means no account is linked; the final call can also return false when the store
    // does not apply the move.
    if (!link) return false;
    QStringList parts;
    // A blank note is left out, so the text then starts with the link part.
    if (!note.trimmed().isEmpty()) parts << note.trimmed();
    parts << QStringLiteral("treasury_link:") + link->id;
    parts << QStringLiteral("source:") + sourceType + QLatin1Char(':') + sourceName;
    return LocalTreasuryStore::instance().applyLinkedAccountMove(deviceId, docId, parts.join(QStringLiteral(" | ")),
                                                                 operationId, shopId, amount, title,
                                                                 link->treasuryId);
}
