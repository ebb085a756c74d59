/*
 * Overlays locally held events on journal rows, matching them by operation id. The typed applyTo()
 * does the work in place; apply() wraps it for raw maps by decoding them, running it and writing
 * the results back by position, so both lists must keep the same order and length.
 */
#include "ledger/ledger_journal_times.h"

#include "models/model_converters.h"
#include "models/movement_event_time.h"

namespace {
const QString kHappenedAt = QStringLiteral("happened_at");
} // namespace

void LedgerJournalTimes::applyTo(const LedgerEventTimes& times, QList<LedgerJournalRow>& journal) {
    const QHash<QString, QVariantMap>& index = times.events();
    for (LedgerJournalRow& row : journal) {
        const auto held = index.constFind(row.operationId);
        const bool hasEvent = held != index.constEnd();
        if (hasEvent) row.snapshot.insert(QStringLiteral("movement_context"), *held);

        // A checkpoint has its event context by now, but its time must stay as it was.
        if (row.checkpoint) continue;
        if (row.clientHappenedAt) {
            row.happenedAt = row.clientHappenedAt;
        } else if (hasEvent) {
            const bool change = row.action == QLatin1String("update") || row.action == QLatin1String("delete");
            // For example, an "update" row whose event action is "create_sale" keeps its own time,
            // as that event tells when the row was made, not when it changed.
            if (!change ||
                !MovementEventTime::ledgerText(*held, QStringLiteral("action")).startsWith(QLatin1String("create_"))) {
                const QVariant time = held->value(kHappenedAt);
                // An event without a time clears happenedAt, which makes the row's time() fall
                // back to createdAt.
                row.happenedAt =
                    ModelConverters::isAbsent(time) ? std::nullopt : std::optional(ModelConverters::text(time));
            }
        }
    }
}

void LedgerJournalTimes::apply(const LedgerEventTimes::Sources& sources, DbRows& journal,
                               const QList<LedgerEventTimes::TableRows>& tables) {
    const LedgerEventTimes times(sources);
    times.applyTo(tables);
    QList<LedgerJournalRow> typed;
    typed.reserve(journal.size());
    for (const QVariantMap& row : journal) typed.append(LedgerJournalRow::fromMap(row));
    // Kept for comparison, so that only times that really changed are written to the maps.
    const QList<LedgerJournalRow> before = typed;
    applyTo(times, typed);
    for (qsizetype i = 0; i < typed.size(); ++i) {
        QVariantMap& row = journal[i];
        row.insert(QStringLiteral("after_row"), typed[i].snapshot.map());
        if (typed[i].happenedAt != before[i].happenedAt)
            row.insert(kHappenedAt, typed[i].happenedAt ? QVariant(*typed[i].happenedAt) : QVariant());
    }
}
