/*
 * Converts one raw journal map into the typed row the ledger reads, and resolves later which of
 * its texts gives the row's moment. Times are kept as optional texts, so an absent value stays
 * distinct from an empty one. Since time() parses on each call, a happening time replaced after
 * decoding is the one it uses.
 */
#include "ledger/ledger_journal_row.h"

#include "models/model_converters.h"
#include "models/movement_event_time.h"
#include "statistics/statistics_period.h"

using MovementEventTime::ledgerMap;
using MovementEventTime::ledgerText;

namespace {

std::optional<QString> presentText(const QVariant& value) {
    if (ModelConverters::isAbsent(value)) return std::nullopt;
    return ModelConverters::text(value);
}

// Compares the text form, so a boolean true, the number 1 and " TRUE " all count, while 2, "yes"
// and null do not.
bool truthy(const QVariant& value) {
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

} // namespace

LedgerJournalRow LedgerJournalRow::fromMap(const QVariantMap& row) {
    LedgerJournalRow r;
    r.number = statisticsNumber(row.value(QStringLiteral("id")));
    r.id = ledgerText(row, QStringLiteral("id"));
    r.sourceTable = ledgerText(row, QStringLiteral("source_table"));
    r.sourceId = ledgerText(row, QStringLiteral("source_id"));
    r.account = {ledgerText(row, QStringLiteral("account_key")), ledgerText(row, QStringLiteral("account_label")),
                 ledgerText(row, QStringLiteral("account_kind")), ledgerText(row, QStringLiteral("unit"))};
    r.delta = statisticsNumber(row.value(QStringLiteral("delta")));
    r.action = ledgerText(row, QStringLiteral("action"));
    r.description = ledgerText(row, QStringLiteral("description"));
    r.operationId = ledgerText(row, QStringLiteral("operation_id"));
    r.actorUserId = ledgerText(row, QStringLiteral("actor_user_id"));
    r.happenedAt = presentText(row.value(QStringLiteral("happened_at")));
    r.createdAt = presentText(row.value(QStringLiteral("created_at")));
    r.clientHappenedAt = presentText(row.value(QStringLiteral("client_happened_at")));
    r.checkpoint = truthy(row.value(QStringLiteral("is_checkpoint")));
    QVariantMap snapshot = ledgerMap(row.value(QStringLiteral("after_row")));
    // An empty map counts as no snapshot here, so an after_row without fields falls back too; with
    // both empty, the row keeps an empty snapshot.
    if (snapshot.isEmpty()) snapshot = ledgerMap(row.value(QStringLiteral("before_row")));
    r.snapshot = LedgerSnapshot(std::move(snapshot));
    return r;
}

QDateTime LedgerJournalRow::time() const {
    // The choice goes by presence: createdAt is used when happenedAt is disengaged.
    const std::optional<QString>& text = happenedAt ? happenedAt : createdAt;
    return MovementEventTime::ledgerTime(text ? *text : QString());
}
