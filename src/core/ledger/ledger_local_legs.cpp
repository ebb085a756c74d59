/*
 * Turns each local row into the legs that bring what the journal booked for it up to what the row
 * says now. The overload for tables flattens their rows and runs the single-row overload on the
 * pool. For one row, the journal's source is looked up first, then the account, the difference and
 * the time are worked out. A leg for the row's present account comes next, and a pending row also
 * gets one for each other account that still holds a booked total. The context holds its sources
 * and pending ids by reference, so both must outlive this object.
 */
#include "ledger/ledger_local_legs.h"

#include "ledger/ledger_build_names.h"
#include "ledger/ledger_journal_sources.h"
#include "ledger/movement_ledger_builder.h"
#include "ledger/pool_blocks.h"
#include "models/movement_event_time.h"
#include "statistics/statistics_period.h"

#include <cmath>
#include <optional>
#include <utility>

using MovementEventTime::ledgerDate;
using MovementEventTime::ledgerText;

std::vector<LedgerLocalLegs::Legs> LedgerLocalLegs::of(const std::vector<Table>& tables) const {
    // A row's legs depend on the row and the journal alone: made on the
    // pool, every table's rows at once.
    std::vector<std::pair<const QString*, const QVariantMap*>> rows;
    // The pairs point into the caller's tables, which must not change until the legs are made. The
    // push order, table by table and row by row, is the order of the result.
    for (const Table& table : tables)
        for (const QVariantMap& row : *table.rows) rows.push_back({&table.name, &row});
    std::vector<Legs> made(rows.size());
    forEachIndexOnPool(made.size(), [&](size_t i) { made[i] = of(*rows[i].first, *rows[i].second); });
    return made;
}

QDateTime LedgerLocalLegs::pendingTime(const QVariantMap& row) const {
    for (const char* key : {"movement_event_at", "updated_at"}) {
        const QDateTime time = statisticsDate(row.value(QLatin1String(key)));
        if (time.isValid()) return time;
    }
    return m_context.now;
}

LedgerLocalLegs::Legs LedgerLocalLegs::of(const QString& table, const QVariantMap& row) const {
    Legs legs;
    const LedgerJournalSources& sources = m_context.sources;
    const QSet<QString>& pendingOperationIds = m_context.pendingOperationIds;
    const QString id = ledgerText(row, QStringLiteral("id"));
    const JournalSource* source = sources.find({table, id});
    // The journal may know the row by its document id instead of its local one, so that is tried
    // before the row counts as not covered.
    if (!source) {
        const QString docId = ledgerText(row, QStringLiteral("firebase_doc_id"));
        if (!docId.isEmpty()) source = sources.find({table, docId});
    }
    if (!source && table == LedgerBuild::kWarehouseStocks) {
        // A warehouse's stock of a product is one row on every device and on the server,
        // each side with an id of its own: the journal knows it by its account.
        if (const auto stock = MovementLedgerBuilder::account(table, row)) source = sources.find({table, stock->key});
    }
    // A settled row the journal covers adds nothing: most rows stop here, before their account is
    // read, and with nothing waiting for upload before their operation is.
    if (source && pendingOperationIds.isEmpty()) return legs;
    const QString operationId = ledgerText(row, QStringLiteral("operation_id"));
    const bool pending = pendingOperationIds.contains(operationId);
    if (source && !pending) return legs;
    std::optional<LedgerAccount> account = MovementLedgerBuilder::account(table, row);
    if (!account) return legs;
    // For these kinds the journal's key replaces the row's own, so a differing key is not read as
    // a move. With 50 booked under key A and a row now worth 70 under key B, this gives one leg of
    // 20 on A, not 70 on B and -50 on A.
    static const QStringList kept{QStringLiteral("stock"), QStringLiteral("wallet"), QStringLiteral("machine"),
                                  QStringLiteral("treasury")};
    if (source && source->last->account.kind == account->kind && kept.contains(account->kind))
        account->key = source->last->account.key;
    const bool balanceKind = account->isBalanceKind();
    // Without a source the whole contribution counts: 120 against a booked 100 gives 20, and 120
    // with no source gives 120.
    const double diff =
        MovementLedgerBuilder::contribution(table, row) - (source ? source->totals.value(account->key) : 0.0);
    QDateTime time;
    if (pending && (source || balanceKind)) {
        time = pendingTime(row);
    } else if (balanceKind) {
        // An uncovered settled balance opens when the journal starts, or at its creation if that
        // is later: with a start on 1 March, a wallet made on 10 February opens on 1 March and one
        // made on 5 March on 5 March.
        const QDateTime start = m_context.journalStartedAt.isValid() ? m_context.journalStartedAt : m_context.now;
        const QDateTime created = statisticsDate(row.value(QStringLiteral("created_at")));
        time = created.isValid() && created > start ? created : start;
    } else {
        time = ledgerDate(row);
    }
    // An uncovered balance row that is not deleted gets a leg even at zero, since the ledger lists
    // only accounts that have a leg.
    if (std::abs(diff) >= kLedgerTolerance || (!source && balanceKind && !statisticsDeleted(row))) {
        LedgerLeg leg;
        leg.key = QStringLiteral("local:") + table + QLatin1Char(':') + id;
        leg.account = *account;
        leg.delta = diff;
        leg.time = time;
        if (pending) {
            leg.description =
                (balanceKind && !source ? QStringLiteral("رصيد محلي مؤقت") : QStringLiteral("حركة محلية مؤقتة")) +
                QStringLiteral(" • ") + account->label;
        } else if (balanceKind) {
            leg.description = QStringLiteral("رصيد مرحّل محلي • ") + account->label;
        } else {
            leg.description = ledgerText(row, QStringLiteral("title"));
            if (leg.description.isEmpty()) leg.description = ledgerText(row, QStringLiteral("transaction_type"));
        }
        leg.sourceTable = table;
        leg.sourceId = id;
        leg.operationId = operationId;
        leg.action = pending ? QStringLiteral("pending") : QStringLiteral("legacy");
        leg.snapshot = LedgerSnapshot(row);
        leg.pending = pending;
        // A covered row gets this far only when pending, so this marks exactly the balance rows
        // without a source.
        leg.checkpoint = balanceKind && !(pending && source);
        legs.append(std::move(leg));
    }
    if (!pending || !source) return legs;
    // A pending row that left an account takes back what was booked there. With 100 booked on A
    // and the row now worth 100 on B, the leg above adds 100 to B and this one puts -100 on A.
    for (const auto& [accountKey, total] : source->totals) {
        if (accountKey == account->key || std::abs(total) <= kLedgerTolerance) continue;
        std::optional<LedgerAccount> old = MovementLedgerBuilder::account(table, source->last->snapshot.map());
        LedgerLeg leg;
        leg.key = QStringLiteral("local:") + table + QLatin1Char(':') + id + QLatin1Char(':') + accountKey;
        // The last booked snapshot describes the old account if it yields the same key. Otherwise
        // the last account stands in, and the key is set either way because running balances go by
        // key.
        leg.account = old && old->key == accountKey ? *old : source->last->account;
        leg.account.key = accountKey;
        leg.delta = -total;
        leg.time = time;
        leg.description = QStringLiteral("نقل حساب محلي مؤقت");
        leg.sourceTable = table;
        leg.sourceId = id;
        leg.operationId = operationId;
        leg.action = QStringLiteral("pending");
        leg.snapshot = LedgerSnapshot(row);
        leg.pending = true;
        legs.append(std::move(leg));
    }
    return legs;
}
