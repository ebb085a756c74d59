#include "local_db/local_business_event_times.h"

#include "local_db/store_values.h"
#include "local_db/ledger_event_times.h"
#include "models/movement_event_time.h"

#include <QSet>

namespace {

using MovementEventTime::ledgerMap;
using MovementEventTime::ledgerText;

const QString kAuditCache = QStringLiteral("local_movement_audit_cache");
const QString kContextCache = QStringLiteral("local_movement_context_cache");

// A column trimmed as the event rules trim keys.
QString trimmed(const QString& expression) {
    return QStringLiteral("TRIM(%1, ' ' || char(9, 10, 11, 12, 13))").arg(expression);
}
QString payloadText(const char* key) {
    return QStringLiteral("(CASE WHEN json_valid(payload) THEN json_extract(payload, '$.%1') END)").arg(QLatin1String(key));
}
QStringList column(const DbRows& rows) {
    QStringList values;
    values.reserve(rows.size());
    for (const DbRow& row : rows) values << row.first().toString();
    return values;
}

// The movement ledger creates its cache tables on its first refresh.
QSet<QString> existingCaches(TavlemDatabaseExecutor& database) {
    QSet<QString> names;
    for (const DbRow& row : database.select(
             QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN (?, ?)"),
             {kAuditCache, kContextCache}))
        names.insert(row.value(QStringLiteral("name")).toString());
    return names;
}

const QString kInvoiceEntity = QStringLiteral("IN ('v2_invoices', 'invoices')");

// Audit rows by id, of the given operations or of the given invoices: cached
// server copies first, the local table's rows replace them.
DbRows auditRows(TavlemDatabaseExecutor& database, const QString& shopId, bool cached, const QString& operations,
                 const QString& invoiceKeys) {
    DbRows rows;
    QHash<QString, qsizetype> at;
    const auto put = [&](const QString& id, const QVariantMap& row) {
        const auto held = at.constFind(id);
        if (held != at.constEnd()) {
            rows[*held] = row;
            return;
        }
        at.insert(id, rows.size());
        rows << row;
    };
    if (cached)
        for (const DbRow& row : database.select(
                 QStringLiteral("SELECT id, payload FROM %1 WHERE shop_id = ?1 AND (%2 IN (SELECT value FROM json_each(?2)) "
                                "OR (%3 %4 AND %5 IN (SELECT value FROM json_each(?3))))")
                     .arg(kAuditCache, trimmed(payloadText("operation_id")), payloadText("entity"), kInvoiceEntity,
                          trimmed(payloadText("entity_id"))),
                 {shopId, operations, invoiceKeys}))
            put(row.value(QStringLiteral("id")).toString(), ledgerMap(row.value(QStringLiteral("payload"))));
    for (const DbRow& row : database.select(
             QStringLiteral("SELECT id, operation_id, happened_at, created_at, action, entity, entity_id "
                            "FROM v2_audit_logs WHERE shop_id = ?1 AND (%1 IN (SELECT value FROM json_each(?2)) "
                            "OR (entity %2 AND %3 IN (SELECT value FROM json_each(?3)))) ORDER BY rowid")
                 .arg(trimmed(QStringLiteral("operation_id")), kInvoiceEntity, trimmed(QStringLiteral("entity_id"))),
             {shopId, operations, invoiceKeys}))
        put(row.value(QStringLiteral("id")).toString(), row);
    return rows;
}

// The operations of the audit rows of the given invoices.
QStringList invoiceAuditOperations(TavlemDatabaseExecutor& database, const QString& shopId, bool cached,
                                   const QString& invoiceKeys) {
    QString sql = QStringLiteral("SELECT %1 FROM v2_audit_logs WHERE shop_id = ?1 AND entity %2 "
                                 "AND %3 IN (SELECT value FROM json_each(?2))")
                      .arg(trimmed(QStringLiteral("operation_id")), kInvoiceEntity, trimmed(QStringLiteral("entity_id")));
    if (cached)
        sql += QStringLiteral(" UNION SELECT %1 FROM %2 WHERE shop_id = ?1 AND %3 %4 AND %5 IN (SELECT value FROM json_each(?2))")
                   .arg(trimmed(payloadText("operation_id")), kAuditCache, payloadText("entity"), kInvoiceEntity,
                        trimmed(payloadText("entity_id")));
    return column(database.select(sql, {shopId, invoiceKeys}));
}

} // namespace

void LocalBusinessEventTimes::projectInvoices(TavlemDatabaseExecutor& database, DbRows& invoices,
                                              const QString& shopId) {
    QStringList keys;
    QStringList operations;
    for (const DbRow& row : std::as_const(invoices)) {
        for (const char* key : {"id", "firebase_doc_id"})
            if (const QString value = ledgerText(row, QLatin1String(key)); !value.isEmpty()) keys << value;
        if (const QString value = ledgerText(row, QStringLiteral("operation_id")); !value.isEmpty()) operations << value;
    }
    const QSet<QString> caches = existingCaches(database);
    const bool auditCache = caches.contains(kAuditCache);
    const QString invoiceKeys = StoreValues::jsonList(keys);
    // The rows' own operations and those of their invoices' audit rows.
    const QString related =
        StoreValues::jsonList(operations + invoiceAuditOperations(database, shopId, auditCache, invoiceKeys));

    LedgerEventTimes::Sources sources;
    sources.audits = auditRows(database, shopId, auditCache, related, invoiceKeys);
    if (caches.contains(kContextCache))
        for (const DbRow& row : database.select(
                 QStringLiteral("SELECT payload FROM %1 WHERE shop_id = ?1 AND %2 IN (SELECT value FROM json_each(?2))")
                     .arg(kContextCache, trimmed(payloadText("operation_id"))),
                 {shopId, related}))
            sources.contexts << ledgerMap(row.value(QStringLiteral("payload")));
    sources.outbox = database.select(
        QStringLiteral("SELECT operation_id, entity, action, payload, created_at FROM local_outbox_operations "
                       "WHERE shop_id = ?1 AND %1 IN (SELECT value FROM json_each(?2)) ORDER BY rowid")
            .arg(trimmed(QStringLiteral("operation_id"))),
        {shopId, related});
    LedgerEventTimes::apply(sources, nullptr, {{QStringLiteral("v2_invoices"), &invoices}});
}

QString LocalBusinessEventTimes::mayFallWithin(const QString& expression) {
    return QStringLiteral("(%1 OR ((?2 IS NULL OR %2 >= ?2) AND (?3 IS NULL OR %2 < ?3)))")
        .arg(cannotCompare(expression), expression);
}

QString LocalBusinessEventTimes::cannotCompare(const QString& expression) {
    return QStringLiteral("(%1 IS NULL OR typeof(%1) <> 'text' OR %1 NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*')")
        .arg(expression);
}

LocalBusinessEventTimes::NearbyEvents LocalBusinessEventTimes::eventsNear(TavlemDatabaseExecutor& database,
                                                                          const QString& shopId, const QVariant& from,
                                                                          const QVariant& to) {
    const QSet<QString> caches = existingCaches(database);
    const QString auditTime = mayFallWithin(trimmed(QStringLiteral("happened_at")));
    QString operations =
        QStringLiteral("SELECT %1 FROM local_outbox_operations WHERE shop_id = ?1 AND %2 "
                       "UNION SELECT %1 FROM v2_audit_logs WHERE shop_id = ?1 AND %3")
            .arg(trimmed(QStringLiteral("operation_id")), mayFallWithin(payloadText("client_event_time")), auditTime);
    for (const QString& cache : {kContextCache, kAuditCache})
        if (caches.contains(cache))
            operations += QStringLiteral(" UNION SELECT %1 FROM %2 WHERE shop_id = ?1 AND %3")
                              .arg(trimmed(payloadText("operation_id")), cache, mayFallWithin(payloadText("happened_at")));
    QString invoices = QStringLiteral("WITH ops(op) AS (%1) SELECT %2 FROM v2_audit_logs WHERE shop_id = ?1 "
                                      "AND entity %3 AND (%4 OR %5 IN (SELECT op FROM ops))")
                           .arg(operations, trimmed(QStringLiteral("entity_id")), kInvoiceEntity, auditTime,
                                trimmed(QStringLiteral("operation_id")));
    if (caches.contains(kAuditCache))
        invoices += QStringLiteral(" UNION SELECT %1 FROM %2 WHERE shop_id = ?1 AND %3 %4 AND (%5 OR %6 IN (SELECT op FROM ops))")
                        .arg(trimmed(payloadText("entity_id")), kAuditCache, payloadText("entity"), kInvoiceEntity,
                             mayFallWithin(payloadText("happened_at")), trimmed(payloadText("operation_id")));
    return {column(database.select(operations, {shopId, from, to})),
            column(database.select(invoices, {shopId, from, to}))};
}
