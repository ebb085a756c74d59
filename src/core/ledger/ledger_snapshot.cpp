#include "ledger/ledger_snapshot.h"

#include "models/model_converters.h"
#include "models/movement_event_time.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <mutex>

using MovementEventTime::ledgerMap;
using MovementEventTime::ledgerText;

namespace {

// As ledgerText reads a row's value.
QString trimmedText(const QVariant& value) { return ModelConverters::text(value).trimmed(); }

// The rule of each key that feeds a field.
struct FieldRule {
    QString key;
    void (*take)(LedgerSnapshotFields&, const QVariant&);
};

template <QString LedgerSnapshotFields::*member>
void takeText(LedgerSnapshotFields& fields, const QVariant& value) {
    fields.*member = trimmedText(value);
}

void takeNote(LedgerSnapshotFields& fields, const QVariant& value) {
    static const QRegularExpression pattern(QStringLiteral("invoice_id:\\s*([^\\s|]+)"));
    const QString note = trimmedText(value);
    // Most notes name no invoice: the literal is found far faster than the pattern runs.
    const QRegularExpressionMatch match =
        note.contains(QLatin1String("invoice_id:")) ? pattern.match(note) : QRegularExpressionMatch();
    fields.noteInvoiceId = match.hasMatch() ? match.captured(1) : QString();
}

void takeContext(LedgerSnapshotFields& fields, const QVariant& value) {
    const QVariantMap details = ledgerMap(ledgerMap(value).value(QStringLiteral("details")));
    fields.linkedOperationId = ledgerText(details, QStringLiteral("linked_operation_id"));
    fields.transferId = ledgerText(details, QStringLiteral("transfer_id"));
}

const FieldRule kRules[] = {
    {QStringLiteral("id"), &takeText<&LedgerSnapshotFields::id>},
    {QStringLiteral("firebase_doc_id"), &takeText<&LedgerSnapshotFields::documentId>},
    {QStringLiteral("invoice_id"), &takeText<&LedgerSnapshotFields::invoiceId>},
    {QStringLiteral("note"), &takeNote},
    {QStringLiteral("person_name"), &takeText<&LedgerSnapshotFields::personName>},
    {QStringLiteral("device_id"), &takeText<&LedgerSnapshotFields::deviceId>},
    {QStringLiteral("actor_name"), &takeText<&LedgerSnapshotFields::actorName>},
    {QStringLiteral("movement_context"), &takeContext},
    {QStringLiteral("warehouse_id"), &takeText<&LedgerSnapshotFields::warehouseId>},
    {QStringLiteral("product_id"), &takeText<&LedgerSnapshotFields::productId>},
};

} // namespace

LedgerSnapshotFields LedgerSnapshotFields::of(const QVariantMap& row) {
    LedgerSnapshotFields fields;
    for (const FieldRule& rule : kRules) {
        const auto it = row.constFind(rule.key);
        if (it != row.constEnd()) rule.take(fields, *it);
    }
    return fields;
}

void LedgerSnapshotFields::read(const QString& key, const QVariant& value) {
    for (const FieldRule& rule : kRules)
        if (key == rule.key) rule.take(*this, value);
}

struct LedgerSnapshot::Shared {
    LedgerSnapshotFields fields;
    QByteArray json; // UTF-8; null once the row is held decoded
    // Set on the row before it was decoded, in order. Loads set one or two per
    // row (the actor, the context): kept in place, not in a map of their own.
    QVarLengthArray<std::pair<QString, QVariant>, 2> changes;
    std::once_flag decoding;
    QVariantMap row;
};

LedgerSnapshot::LedgerSnapshot(QVariantMap row) {
    if (row.isEmpty()) return;  // reads as no row: nothing to share
    m_shared = std::make_shared<Shared>();
    m_shared->fields = LedgerSnapshotFields::of(row);
    m_shared->row = std::move(row);
}

LedgerSnapshot LedgerSnapshot::fromJson(QByteArray json, LedgerSnapshotFields fields) {
    auto shared = std::make_shared<Shared>();
    shared->fields = std::move(fields);
    shared->json = std::move(json);
    return LedgerSnapshot(std::move(shared));
}

const LedgerSnapshotFields& LedgerSnapshot::fields() const {
    static const LedgerSnapshotFields none;
    return m_shared ? m_shared->fields : none;
}

const QVariantMap& LedgerSnapshot::map() const {
    static const QVariantMap none;
    if (!m_shared) return none;
    Shared& shared = *m_shared;
    std::call_once(shared.decoding, [&shared] {
        if (shared.json.isNull()) return;
        const QJsonDocument document = QJsonDocument::fromJson(shared.json);
        if (document.isObject()) shared.row = document.object().toVariantMap();
        for (const auto& [key, value] : shared.changes) shared.row.insert(key, value);
        shared.json = QByteArray();
        shared.changes.clear();
    });
    return shared.row;
}

void LedgerSnapshot::insert(const QString& key, const QVariant& value) {
    if (!m_shared) {
        m_shared = std::make_shared<Shared>();
    } else if (m_shared.use_count() > 1) {
        // Copies keep the row as it was.
        auto own = std::make_shared<Shared>();
        own->fields = m_shared->fields;
        own->row = map();
        m_shared = std::move(own);
    }
    m_shared->fields.read(key, value);
    if (m_shared->json.isNull())
        m_shared->row.insert(key, value);
    else
        m_shared->changes.append({key, value});
}
