/*
 * Finds for each operation the time it happened and lays that time over business rows in memory.
 * The constructor indexes audit rows, then outbox rows, then contexts by operation id; later
 * sources replace earlier ones, so that order sets which wins. It also groups invoice audits by
 * entity id, because an invoice takes its time from its creation and not from the operation its
 * row names last. applyTo() then looks up each row and writes the event onto it.
 */
#include "local_db/ledger_event_times.h"

#include "models/client_operation_time.h"
#include "models/movement_event_time.h"
#include "utils/json_members.h"
#include "utils/time_text.h"

#include <QCborMap>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

using MovementEventTime::ledgerDate;
using MovementEventTime::ledgerMap;
using MovementEventTime::ledgerText;

const QString kHappenedAt = QStringLiteral("happened_at");
const QString kAction = QStringLiteral("action");
const QString kOperationId = QStringLiteral("operation_id");

using EventIndex = QHash<QString, QVariantMap>;

// Only audit times that name their zone ("Z", or "+hh:mm" / "-hh:mm" at the
// end) say when the operation happened. Checked by hand: one per audit row.
bool hasZoneDesignator(const QString& time) {
    if (time.endsWith(QLatin1Char('Z'))) return true;
    // The offset takes the last six characters. In "2024-05-01T10:00:00+03:00", 25 long, the sign
    // is at 19 and the colon at 22. "+0300" has no colon and is refused.
    const qsizetype at = time.size() - 6;
    if (at < 0 || (time[at] != QLatin1Char('+') && time[at] != QLatin1Char('-')) || time[at + 3] != QLatin1Char(':'))
        return false;
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    return digit(time[at + 1]) && digit(time[at + 2]) && digit(time[at + 4]) && digit(time[at + 5]);
}

// The first row with a zoned time wins for its operation. A row without a zone is passed over
// without taking the place, so a later one can still fill it.
void indexAudits(const DbRows& audits, EventIndex& index) {
    for (const QVariantMap& row : audits) {
        const QString operationId = ledgerText(row, kOperationId);
        if (operationId.isEmpty() || index.contains(operationId)) continue;
        const QString time = ledgerText(row, kHappenedAt);
        if (!hasZoneDesignator(time)) continue;
        index.insert(operationId, QVariantMap{{kHappenedAt, time},
                                              {kAction, row.value(kAction)},
                                              {QStringLiteral("details"), QVariantMap()}});
    }
}

// An outbox payload cut down to the keys its event time and details are read
// from, decoded as ledgerMap decodes them: the rest of a payload (its lines
// mostly) is neither parsed nor converted where the text is plain JSON.
QVariantMap eventPayload(const QVariant& payload) {
    if (payload.typeId() != QMetaType::QString) return ledgerMap(payload);
    const QString text = payload.toString();
    // When the members cannot be cut out of the text, the whole text is parsed instead. The key
    // filter below makes both ways give the same set of keys.
    const std::optional<QByteArray> members = JsonMembers::only(text, ClientOperationTime::eventKeys());
    const QJsonDocument document = QJsonDocument::fromJson(members ? *members : text.toUtf8());
    if (!document.isObject()) return {};
    static const QSet<QString> keys(ClientOperationTime::eventKeys().cbegin(), ClientOperationTime::eventKeys().cend());
    QVariantMap kept;
    // Through QCborMap, as QJsonObject::toVariantMap() converts each value.
    const QCborMap map = QCborMap::fromJsonObject(document.object());
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (QString key = it.key().toString(); keys.contains(key)) kept.insert(std::move(key), it.value().toVariant());
    return kept;
}

// Must run after indexAudits(), since the time already held for an operation is one of the inputs
// to its event.
void indexOutbox(const DbRows& outbox, EventIndex& index) {
    for (const QVariantMap& row : outbox) {
        const QString operationId = ledgerText(row, kOperationId);
        // A queued audit log is itself an outbox row; indexing it would replace the event of the
        // operation it reports on.
        if (operationId.isEmpty() || row.value(QStringLiteral("entity")).toString() == QLatin1String("v2_audit_logs"))
            continue;
        const auto parsed = [](const QString& text) { return TimeText::parse(text); };
        const auto held = index.constFind(operationId);
        // With several outbox rows for one operation, the held time is the one the previous row
        // left, because each insert replaces the entry. The last row's event stays.
        const std::optional<QDateTime> auditTime =
            held == index.constEnd() ? std::nullopt : parsed(ledgerText(*held, kHappenedAt));
        const ClientOperationTime::Event event =
            ClientOperationTime::event(eventPayload(row.value(QStringLiteral("payload"))), ledgerText(row, kAction),
                                       parsed(ledgerText(row, QStringLiteral("created_at"))), auditTime);
        index.insert(operationId, QVariantMap{{kHappenedAt, event.clientEventTime},
                                              {kAction, row.value(kAction)},
                                              {QStringLiteral("details"), event.details}});
    }
}

void indexContexts(const DbRows& contexts, EventIndex& index) {
    for (const QVariantMap& row : contexts) index.insert(ledgerText(row, kOperationId), row);
}

// The invoice's creation event: the earliest audit row of an action that
// creates an invoice of its type, by its id or document id.
std::optional<QVariantMap> invoiceEvent(const QVariantMap& row, const QHash<QString, DbRows>& auditsByInvoice,
                                        const EventIndex& index, const std::optional<QVariantMap>& own) {
    const QString type = ledgerText(row, QStringLiteral("invoice_type"));
    const QString id = ledgerText(row, QStringLiteral("id"));
    const QString documentId = ledgerText(row, QStringLiteral("firebase_doc_id"));
    // These point into auditsByInvoice, which must not change while they are in use.
    QList<const QVariantMap*> creations;
    // A document id equal to the id becomes empty and is skipped, so the same audit rows are not
    // collected twice.
    for (const QString& key : {id, documentId == id ? QString() : documentId}) {
        const auto group = key.isEmpty() ? auditsByInvoice.constEnd() : auditsByInvoice.constFind(key);
        if (group == auditsByInvoice.constEnd()) continue;
        for (const QVariantMap& audit : *group)
            if (MovementEventTime::ledgerInvoiceCreation(type, ledgerText(audit, kAction))) creations << &audit;
    }
    if (!creations.isEmpty()) {
        // The first of the earliest: rows under the id come before those under the document id.
        const QVariantMap* earliest = creations.first();
        // Dates are read only when there is something to compare; a single creation needs none.
        QDateTime earliestAt = creations.size() > 1 ? ledgerDate(*earliest) : QDateTime();
        // The strict comparison keeps the first of equal times: with 10:05, 10:02 and 10:02 the
        // second row is taken.
        for (qsizetype i = 1; i < creations.size(); ++i)
            if (const QDateTime at = ledgerDate(*creations.at(i)); at < earliestAt) {
                earliest = creations.at(i);
                earliestAt = at;
            }
        // The indexed event is preferred because an outbox row or context may have replaced the
        // audit's. If the operation is not indexed, as when its audit time names no zone, the
        // audit row itself serves as the event.
        return index.value(ledgerText(*earliest, kOperationId), *earliest);
    }
    // Without a creation audit the row's own event is used only if its action creates this type of
    // invoice. Otherwise a later edit would pass its time off as the invoice's.
    if (own && !MovementEventTime::ledgerInvoiceCreation(type, ledgerText(*own, kAction))) return std::nullopt;
    return own;
}

// Rows without an event are left untouched. The others get the context and event time, but
// happened_at is replaced only for invoices, treasuries and actions starting with "create_".
// Elsewhere another action, such as an update, leaves the row's happened_at as it was.
void applyToTable(const LedgerEventTimes::TableRows& table, const QHash<QString, DbRows>& auditsByInvoice,
                  const EventIndex& index) {
    const bool invoices = table.table == QLatin1String("v2_invoices");
    const bool drawer = table.table == QLatin1String("v2_treasuries");
    for (QVariantMap& row : *table.rows) {
        const auto held = index.constFind(ledgerText(row, kOperationId));
        std::optional<QVariantMap> event;
        if (held != index.constEnd()) event = *held;
        if (invoices) event = invoiceEvent(row, auditsByInvoice, index, event);
        if (!event) continue;
        const QVariant time = event->value(kHappenedAt);
        row.insert(QStringLiteral("movement_context"), *event);
        row.insert(QStringLiteral("movement_event_at"), time);
        if (invoices || drawer || ledgerText(*event, kAction).startsWith(QLatin1String("create_")))
            row.insert(kHappenedAt, time);
    }
}

} // namespace

LedgerEventTimes::LedgerEventTimes(const Sources& sources) {
    // An upper bound: operations found in more than one source share an entry.
    m_events.reserve(sources.audits.size() + sources.outbox.size() + sources.contexts.size());
    indexAudits(sources.audits, m_events);
    indexOutbox(sources.outbox, m_events);
    indexContexts(sources.contexts, m_events);

    // Audits with no zone in their time are grouped here too, though the event index leaves them
    // out. The entity id may be the invoice's id or its document id, so invoiceEvent() looks under
    // both.
    m_auditsByInvoice.reserve(sources.audits.size());
    for (const QVariantMap& audit : sources.audits) {
        const QString entity = audit.value(QStringLiteral("entity")).toString();
        if (entity == QLatin1String("v2_invoices") || entity == QLatin1String("invoices"))
            m_auditsByInvoice[ledgerText(audit, QStringLiteral("entity_id"))] << audit;
    }
}

// The index is only read here, so one object can serve several sets of tables.
void LedgerEventTimes::applyTo(const QList<TableRows>& tables) const {
    for (const TableRows& table : tables) applyToTable(table, m_auditsByInvoice, m_events);
}

// For a single use: the index is built, applied and dropped. Keep an object instead when its
// events are needed afterwards.
void LedgerEventTimes::apply(const Sources& sources, const QList<TableRows>& tables) {
    LedgerEventTimes(sources).applyTo(tables);
}
