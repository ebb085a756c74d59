/*
 * Works out which treasury rows a cash operation produces, without storing anything itself. Drawer
 * moves, drawer corrections and transfers become TreasuryRowPosting values, which can be written
 * to a payload and read back. A transfer pairs an account row holding the new balance with a
 * drawer movement holding the amount moved. links() compares an account's stored links with the
 * chosen ones and returns what to delete and what to write. Document ids and times come from the
 * caller, so the same input gives the same rows.
 */
#include "operations/liquidity_posting.h"

#include "errors/tavlem_error.h"
#include "money/money.h"
#include "utils/time_text.h"

#include <QHash>
#include <QSet>

#include <cmath>

namespace {
// The keys fromPayload takes back into cashContext; a context key missing from this list is
// written by payload() but lost on reading.
const QStringList kContextKeys = {QStringLiteral("cash_category"), QStringLiteral("payment_method"),
                                  QStringLiteral("transfer_id"), QStringLiteral("source_account"),
                                  QStringLiteral("destination_account")};

QString textOf(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    return value.isNull() ? QString() : value.toString();
}

QVariantMap cashContext(const QString& category) {
    return {{QStringLiteral("cash_category"), category}, {QStringLiteral("payment_method"), QStringLiteral("نقدي")}};
}
} // namespace

QVariantMap TreasuryRowPosting::payload() const {
    QVariantMap out{{QStringLiteral("docId"), docId},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("note"), note},
                    {QStringLiteral("amount"), amount},
                    {QStringLiteral("type"), type},
                    {QStringLiteral("happened_at"), happenedAt.toUTC().toString(Qt::ISODateWithMs)}};
    // Context entries are laid flat beside the row's own fields, so a context key equal to one of
    // those would replace it.
    for (auto it = cashContext.cbegin(); it != cashContext.cend(); ++it) out.insert(it.key(), it.value());
    return out;
}

TreasuryRowPosting TreasuryRowPosting::fromPayload(const QVariantMap& payload) {
    TreasuryRowPosting row;
    row.docId = textOf(payload, QStringLiteral("docId"));
    row.title = textOf(payload, QStringLiteral("title"));
    row.note = textOf(payload, QStringLiteral("note"));
    // The direction lives in `type` alone, so an amount of -50 is read as 50.
    row.amount = std::abs(Money::readNumber(payload.value(QStringLiteral("amount"))));
    row.type = textOf(payload, QStringLiteral("type")).toUpper();
    if (row.type.isEmpty()) row.type = QStringLiteral("IN");
    QString at = textOf(payload, QStringLiteral("happened_at"));
    // client_event_time stands in when happened_at is missing or blank; if the text does not
    // parse, happenedAt is an invalid QDateTime.
    if (at.isEmpty()) at = textOf(payload, QStringLiteral("client_event_time"));
    row.happenedAt = TimeText::parse(at).value_or(QDateTime());
    // Picking known keys keeps the transfer's extra entries, "account" and "docIds", out of the
    // context.
    for (const QString& key : kContextKeys)
        if (!textOf(payload, key).isEmpty()) row.cashContext.insert(key, payload.value(key));
    return row;
}

// Trimming and lower-casing the name makes " Cash " and "cash" the same source; the type is
// compared exactly as given.
QString TreasuryLinkSource::key(const QString& sourceType, const QString& sourceName) {
    return sourceType + QLatin1Char('|') + sourceName.trimmed().toLower();
}

namespace LiquidityPosting {

std::optional<TreasuryRowPosting> drawerMove(const DrawerMoveRequest& request, const QString& docId,
                                             const QDateTime& at) {
    // The negated test refuses NaN as well as 0 and negative amounts; infinity needs the second
    // check.
    if (!(request.amount > 0) || !std::isfinite(request.amount)) return std::nullopt;
    TreasuryRowPosting row;
    row.docId = docId;
    row.title = request.title.isEmpty()
                    ? (request.deduct ? QStringLiteral("خصم يدوي من الدرج") : QStringLiteral("إضافة يدوية للدرج"))
                    : request.title;
    row.note = kDrawerNote;
    row.amount = request.amount;
    row.type = request.deduct ? QStringLiteral("OUT") : QStringLiteral("IN");
    row.happenedAt = at;
    // The title prefix is tested before the direction, so a move with such a title gets the
    // settlement category whether it adds or removes cash.
    row.cashContext = cashContext(row.title.startsWith(kSetTitlePrefix) ? QStringLiteral("تسوية جرد")
                                  : request.deduct                      ? QStringLiteral("سحب نقدية")
                                                                        : QStringLiteral("إضافة نقدية"));
    return row;
}

// Turns a wanted balance into the move that reaches it: target 500 with 620 in the drawer gives a
// deduction of 120. A difference below the tolerance gives no move.
std::optional<DrawerMoveRequest> drawerSet(const OperationContext& context, double target, double current) {
    const double difference = target - current;
    if (std::abs(difference) < Money::kTolerance) return std::nullopt;
    return DrawerMoveRequest{context, std::abs(difference), difference < 0,
                             QStringLiteral("تعيين رصيد الدرج إلى ") + Money::text(target)};
}

double TransferPosting::accountDelta() const {
    // The movement is seen from the drawer, so the account changes the opposite way: OUT 100 adds
    // 100 to the account, IN 100 takes 100 from it.
    return movement.type == QLatin1String("OUT") ? movement.amount : -movement.amount;
}

QVariantMap TransferPosting::payload() const {
    // The movement forms the top level and the account row is nested under "account"; fromPayload
    // relies on this layout.
    QVariantMap out = movement.payload();
    out.insert(QStringLiteral("account"), account.payload());
    // Both rows wait for this upload: a pull meanwhile keeps the device's.
    out.insert(QStringLiteral("docIds"), QVariantList{movement.docId, account.docId});
    return out;
}

TransferPosting TransferPosting::fromPayload(const QVariantMap& payload) {
    // The order is account, then movement. Both have the same type, so swapping them would still
    // compile.
    return {TreasuryRowPosting::fromPayload(payload.value(QStringLiteral("account")).toMap()),
            TreasuryRowPosting::fromPayload(payload)};
}

TransferPosting transfer(const TreasuryTransferRequest& request, const StoredAccount& stored, const QString& transferId,
                         const QString& movementDocId, const QDateTime& at) {
    // Only a withdrawal is checked against the account's balance; taking out exactly the whole
    // balance is allowed and leaves 0.
    if (!request.intoAccount && request.amount > stored.balance)
        throw InvalidArgumentError(QStringLiteral("الرصيد داخل الخزنة غير كافٍ"));
    const QString name = request.accountName.trimmed();
    QVariantMap context = cashContext(QStringLiteral("تحويل داخلي"));
    // Both rows get this same context, so the shared transfer id ties them together.
    context.insert(QStringLiteral("transfer_id"), transferId);
    context.insert(QStringLiteral("source_account"), request.intoAccount ? kDrawerName : name);
    context.insert(QStringLiteral("destination_account"), request.intoAccount ? name : kDrawerName);

    TransferPosting out;
    // The account row carries the resulting balance, not the amount moved: with 300 stored, a
    // deposit of 50 gives 350 here and an OUT movement of 50 below.
    out.account = {request.accountId,
                   name,
                   stored.note,
                   stored.balance + (request.intoAccount ? request.amount : -request.amount),
                   QStringLiteral("ACCOUNT"),
                   at,
                   context};
    out.movement = {
        movementDocId,
        (request.intoAccount ? QStringLiteral("إيداع إلى خزنة: ") : QStringLiteral("سحب من خزنة: ")) + name,
        request.intoAccount ? QStringLiteral("تحويل من الدرج إلى خزنة") : QStringLiteral("تحويل من خزنة إلى الدرج"),
        request.amount,
        request.intoAccount ? QStringLiteral("OUT") : QStringLiteral("IN"),
        at,
        context};
    return out;
}

// A source belongs to one account at a time. `stored` has to include the links of other accounts
// too, since that is how a source already taken is recognised.
LinkPlan links(const QString& treasuryId, const QList<StoredLink>& stored, const QList<TreasuryLinkSource>& chosen) {
    QHash<QString, StoredLink> byKey;
    for (const StoredLink& link : stored) byKey.insert(TreasuryLinkSource::key(link.sourceType, link.sourceName), link);
    QSet<QString> chosenKeys;
    for (const TreasuryLinkSource& source : chosen) chosenKeys.insert(source.key());

    LinkPlan plan;
    // Only this account's links can be deleted, and only when their source is no longer chosen.
    for (const StoredLink& link : stored)
        if (link.treasuryId == treasuryId &&
            !chosenKeys.contains(TreasuryLinkSource::key(link.sourceType, link.sourceName)))
            plan.deletedIds.append(link.id);
    for (const TreasuryLinkSource& source : chosen) {
        if (source.sourceName.trimmed().isEmpty()) continue;
        const auto existing = byKey.constFind(source.key());
        // A source linked to another account is passed over, so choosing it here does not move it.
        if (existing != byKey.cend() && existing->treasuryId != treasuryId) continue;
        // An existing link keeps its id, so it is updated in place; a blank id marks a link that
        // has yet to be created.
        plan.upserts.append({existing != byKey.cend() ? existing->id : QString(), source});
    }
    return plan;
}

} // namespace LiquidityPosting
