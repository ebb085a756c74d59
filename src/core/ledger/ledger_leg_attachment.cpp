/*
 * Groups ledger legs into operations in two phases. First, placement() works out on the pool what
 * each leg and its invoice can tell alone: link, key, kind and shard. Then attachPlaced() runs
 * shard by shard, finding or making the operation and merging the leg into it. Corrections get
 * their key only in the second phase, because it depends on operations that earlier legs made. Leg
 * order within a shard therefore has to be kept, and the operations joined by corrections are
 * finally gathered by link in the order of the legs.
 */
#include "ledger/ledger_leg_attachment.h"

#include "ledger/ledger_build_names.h"
#include "ledger/ledger_invoice_index.h"
#include "ledger/movement_ledger_builder.h"
#include "ledger/pool_blocks.h"
#include "models/movement_event_time.h"
#include "statistics/statistics_period.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

using LedgerBuild::kDebts;
using LedgerBuild::kLiquidity;
using LedgerBuild::kSettlements;
using LedgerBuild::textHash;
using MovementEventTime::ledgerText;

namespace {

// A correction joins the operation it corrects while that one is a settlement; else its own.
// Either key has its place in the shard of Placement::home.
QString correctionKey(const LedgerOperationIndex::Shard& shard, const LedgerLeg& leg, const QString& link) {
    const LedgerOperation* existing =
        link.isEmpty() ? nullptr : LedgerOperationIndex::find(shard, QStringLiteral("op:") + link);
    // With link "7", a correction joins "op:7" if that operation is a settlement or does not exist
    // yet. If it is of another kind, a correction at second 1000 gets the key "correction:7:1000",
    // so corrections of one link within the same second share an operation. Without a link the
    // source id takes its place.
    if (link.isEmpty() || (existing && existing->kind != kSettlements))
        return QStringLiteral("correction:") + (link.isEmpty() ? leg.sourceId : link) + QLatin1Char(':') +
               QString::number(leg.time.toSecsSinceEpoch());
    return QStringLiteral("op:") + link;
}

} // namespace

// An operation is made by its first leg and changed by its own legs alone, in
// their order, so each shard's operations are filled on one thread, beside the others'.
LedgerLegAttachment::Corrections LedgerLegAttachment::attach(const std::vector<LedgerLeg*>& legs,
                                                             QList<LedgerLeg*>& attached) {
    constexpr size_t kShards = LedgerOperationIndex::kShards;
    std::vector<Placement> placements(legs.size());
    // Each call writes only its own slot and depends on no other leg, so the order in which the
    // pool runs them does not matter.
    forEachIndexOnPool(legs.size(), [&](size_t i) { placements[i] = placement(*legs[i]); });
    std::array<std::vector<size_t>, kShards> waiting;
    // Indices are pushed in ascending order, which keeps the legs' order inside each shard.
    for (size_t i = 0; i < legs.size(); ++i) waiting[LedgerOperationIndex::shardOf(placements[i].home)].push_back(i);
    std::array<std::vector<std::pair<size_t, LedgerOperation*>>, kShards> corrected;
    std::vector<size_t> shards(kShards);
    std::iota(shards.begin(), shards.end(), 0);
    // A task touches only the waiting list, result list and operations of its own shard, so no
    // lock is taken; a leg sent to the wrong shard would break this.
    QtConcurrent::blockingMap(shards, [&](size_t s) {
        for (size_t i : waiting[s]) {
            LedgerOperation* op = attachPlaced(m_operations.shard(s), legs[i], placements[i]);
            if (placements[i].correction) corrected[s].push_back({i, op});
        }
    });
    std::vector<std::pair<size_t, LedgerOperation*>> corrections;
    for (const auto& shard : corrected) corrections.insert(corrections.end(), shard.begin(), shard.end());
    // Joining the shards' lists loses the overall leg order, and sorting by leg index restores it.
    // Each index occurs once, so the pointers never decide.
    std::sort(corrections.begin(), corrections.end());
    Corrections byLink;
    for (const auto& [i, op] : corrections) {
        QList<LedgerOperation*>& ops = byLink[placements[i].link];
        // Several corrections of one link may join the same operation, which is listed once, at
        // its first correction.
        if (!ops.contains(op)) ops.append(op);
    }
    for (LedgerLeg* leg : legs) attached.append(leg);
    return byLink;
}

LedgerLegAttachment::Placement LedgerLegAttachment::placement(const LedgerLeg& leg) const {
    Placement placed;
    const LedgerSnapshotFields& fields = leg.snapshot.fields();
    placed.link = fields.linkedOperationId;
    if (placed.link.isEmpty()) placed.link = fields.transferId;
    if (placed.link.isEmpty()) placed.link = leg.operationId;
    const QString& link = placed.link;

    placed.invoice = m_invoices.invoiceOf(fields, link);
    const QVariantMap* invoice = placed.invoice;
    const bool isUpdate = leg.action == QLatin1String("update");
    placed.correction =
        leg.action == QLatin1String("delete") || (isUpdate && leg.sourceTable == QLatin1String("v2_transactions")) ||
        (isUpdate && leg.sourceTable == QLatin1String("v2_treasuries") && leg.account.key == QLatin1String("drawer"));
    const bool correction = placed.correction;
    const QString creation =
        invoice ? ledgerText(*invoice, QStringLiteral("movement_creation_operation_id")) : QString();
    // An invoice alone does not make a leg part of its document. If the invoice was created by
    // operation "5", a leg linked to "9" goes to "op:9" and takes its kind from its account
    // instead.
    const bool document = invoice && !correction && !leg.checkpoint && !statisticsDeleted(*invoice) &&
                          (link.isEmpty() || link == creation);

    if (leg.checkpoint) {
        placed.key = QStringLiteral("checkpoint:") + leg.key;
    } else if (correction) {
        // Keyed when attached: see correctionKey().
    } else if (!link.isEmpty()) {
        placed.key = QStringLiteral("op:") + link;
    } else if (document) {
        // Reached only without a link. Using the creation operation's key puts the leg together
        // with those that do carry that link: creation "5" gives "op:5", while invoice "12"
        // without one gives "invoice:12".
        placed.key = creation.isEmpty() ? QStringLiteral("invoice:") + ledgerText(*invoice, QStringLiteral("id"))
                                        : QStringLiteral("op:") + creation;
    } else {
        placed.key = leg.sourceTable + QLatin1Char(':') + leg.sourceId;
    }
    if (!placed.key.isEmpty()) placed.keyHash = textHash(placed.key);
    // A correction is placed by the operation it may join, even if it ends up under a
    // "correction:" key, since correctionKey() searches this one shard only. Equal correction keys
    // still meet, because they share the same link or source id.
    placed.home =
        correction ? textHash(QStringLiteral("op:") + (link.isEmpty() ? leg.sourceId : link)) : placed.keyHash;

    // The order of these tests matters: deleting a person's leg is a settlement, not a debt.
    if (leg.checkpoint)
        placed.kind = QStringLiteral("رصيد مرحّل");
    else if (document)
        placed.kind = MovementLedgerBuilder::invoiceType(ledgerText(*invoice, QStringLiteral("invoice_type")));
    else if (correction)
        placed.kind = kSettlements;
    else if (leg.account.kind == QLatin1String("person"))
        placed.kind = kDebts;
    else if (leg.account.kind == QLatin1String("stock") || leg.account.kind == QLatin1String("warehouse"))
        placed.kind = LedgerBuild::kStock;
    else
        placed.kind = kLiquidity;

    // Tested before correction because every deletion is a correction too.
    if (leg.action == QLatin1String("delete"))
        placed.titlePrefix = QStringLiteral("أثر حذف • ");
    else if (correction)
        placed.titlePrefix = QStringLiteral("تعديل رصيد • ");
    return placed;
}

LedgerOperation* LedgerLegAttachment::attachPlaced(LedgerOperationIndex::Shard& shard, LedgerLeg* leg,
                                                   const Placement& placed) const {
    const LedgerSnapshotFields& fields = leg->snapshot.fields();
    const QString& link = placed.link;
    QVariantMap* invoice = placed.invoice;
    const bool correction = placed.correction;
    const QString key = correction ? correctionKey(shard, *leg, link) : placed.key;
    // Inside the shard a correction is indexed by the hash of its final key, which may differ from
    // the hash that chose the shard.
    const size_t keyHash = correction ? textHash(key) : placed.keyHash;
    const auto title = [&]() -> QString {
        return placed.titlePrefix.isEmpty() ? leg->description : placed.titlePrefix + leg->description;
    };
    LedgerOperation* op = m_operations.getOrCreate(shard, key, keyHash, {link, leg->time, placed.kind}, title);
    // The first leg with an invoice that is not a checkpoint settles the invoice and reference;
    // later legs do not replace them.
    if (op->invoices.isEmpty() && invoice && !leg->checkpoint) {
        op->invoices.append(*invoice);
        op->reference = ledgerText(*invoice, QStringLiteral("invoice_number"));
    }
    if (leg->sourceTable == QLatin1String("v2_transactions")) LedgerBuild::addTransaction(op, leg->snapshot);
    if (leg->pending) op->pending = true;
    // An operation opened by a treasury leg as liquidity turns into a debt once a person's leg
    // joins, unless it has an invoice.
    if (op->invoices.isEmpty() && op->kind == kLiquidity && leg->account.kind == QLatin1String("person"))
        op->kind = kDebts;
    // The first leg with a value fills each of these, so attaching legs in another order could
    // change the result.
    if (op->person.isEmpty()) op->person = fields.personName;
    if (op->device.isEmpty()) op->device = fields.deviceId;
    if (op->actor == LedgerBuild::kUnknownActor && !fields.actorName.isEmpty()) op->actor = fields.actorName;
    leg->operation = op;
    op->legs.append(leg);
    return op;
}
