#include "local_db/local_business_event_times.h"

#include "local_db/ledger_event_times.h"
#include "local_db/store_values.h"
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
    return QStringLiteral("(CASE WHEN json_valid(payload) THEN json_extract(payload, '$.%1') END)")
        .arg(QLatin1String(key));
}
// The texts of a query's one column, read in place (SQL NULL: an empty text).
QStringList column(TavlemDatabaseExecutor& database, const QString& sql, const QVariantList& args) {
    QStringList values;
    database.forEachRow(sql, args, [&values](const DbRowView& row) { values << row.text(0); });
    return values;
}

// The movement ledger creates its cache tables on its first refresh.
QSet<QString> existingCaches(TavlemDatabaseExecutor& database) {
    QSet<QString> names;
    for (const DbRow& row :
         database.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN (?, ?)"),
                         {kAuditCache, kContextCache}))
        names.insert(row.value(QStringLiteral("name")).toString());
    return names;
}

const QString kInvoiceEntity = QStringLiteral("IN ('v2_invoices', 'invoices')");

// The rows of `table` of shop ?1 whose key `column` is listed in the JSON
// list `list`: the list walked against the key's index (CROSS JOIN keeps it
// the outer loop, whatever the statistics say), with no lookup of the list
// built. The listed keys carry no blanks, so a stored key equal to one is its
// own TRIM: these rows meet the trimmed condition exactly. Rows whose keys
// carry blanks are found apart (untrimmedAuditRows, outboxRowsByOperation).
QString rowsByKey(const QString& table, const char* column, const char* list) {
    return QStringLiteral(
               "SELECT a.rowid FROM json_each(%3) AS j CROSS JOIN %1 AS a ON a.shop_id = ?1 AND a.%2 = j.value")
        .arg(table, QLatin1String(column), QLatin1String(list));
}
QString auditRowsByKey(const char* column, const char* list) {
    return rowsByKey(QStringLiteral("v2_audit_logs"), column, list);
}
// The audit rows of invoices of shop ?1 whose key is listed in `list` (see auditRowsByKey).
QString invoiceAuditRowsByKey(const char* list) {
    return auditRowsByKey("entity_id", list) + QStringLiteral(" WHERE a.entity ") + kInvoiceEntity;
}
// Audit rows whose keys or time carry blanks that TRIM removes.
QString untrimmedAuditKeys() {
    return QStringLiteral("(operation_id <> %1 OR entity_id <> %2 OR happened_at <> %3)")
        .arg(trimmed(QStringLiteral("operation_id")), trimmed(QStringLiteral("entity_id")),
             trimmed(QStringLiteral("happened_at")));
}
QString untrimmedAuditRows() {
    return QStringLiteral("SELECT rowid FROM v2_audit_logs WHERE shop_id = ?1 AND %1").arg(untrimmedAuditKeys());
}
// A row's trimmed `column` is listed in the JSON list `list`.
QString listedKey(const char* column, const char* list) {
    return QStringLiteral("%1 IN (SELECT value FROM json_each(%2))")
        .arg(trimmed(QLatin1String(column)), QLatin1String(list));
}
// An audit row is of an invoice whose trimmed key is listed in `list`.
QString listedInvoiceAuditKey(const char* list) {
    return QStringLiteral("(entity %1 AND %2)").arg(kInvoiceEntity, listedKey("entity_id", list));
}
QString auditTimeTrimmed() { return trimmed(QStringLiteral("happened_at")); }

// The outbox keeps every operation the device made, uploaded or not: its reads
// here walk indexes instead of reading every row of the shop.
const QString kOutbox = QStringLiteral("local_outbox_operations");
QString outboxEventTime() { return payloadText("client_event_time"); }
QString untrimmedOutboxKey() {
    return QStringLiteral("operation_id <> %1").arg(trimmed(QStringLiteral("operation_id")));
}
// The outbox rows of shop ?1 whose trimmed operation id is listed in `list`
// (see rowsByKey).
QString outboxRowsByOperation(const char* list) {
    // Named, the partial index of such rows: without statistics SQLite walked the shop's operations.
    return rowsByKey(kOutbox, "operation_id", list) +
           QStringLiteral(
               " UNION ALL SELECT rowid FROM %1 INDEXED BY idx_local_outbox_shop_untrimmed_operation "
               "WHERE shop_id = ?1 AND %2 AND %3")
               .arg(kOutbox, untrimmedOutboxKey(), listedKey("operation_id", list));
}
// The rowids of the outbox rows whose event time may fall between ?2 and ?3
// (see mayFallWithin): the range on the time's index, and the times that
// cannot be compared. A time outside both fails the condition.
QString outboxRowsNear(bool from, bool to) {
    QString range = QStringLiteral("SELECT rowid FROM %1 WHERE shop_id = ?1").arg(kOutbox);
    if (from) range += QStringLiteral(" AND %1 >= ?2").arg(outboxEventTime());
    if (to) range += QStringLiteral(" AND %1 < ?3").arg(outboxEventTime());
    return range + QStringLiteral(" UNION ALL SELECT rowid FROM %1 WHERE shop_id = ?1 AND %2")
                       .arg(kOutbox, LocalBusinessEventTimes::cannotCompare(outboxEventTime()));
}
// The rowids (some twice) of the audit rows whose trimmed time may fall
// between ?2 and ?3 (see mayFallWithin): the stored-time range on the shop's
// time index, and the times that cannot be compared or carry blanks, checked.
// A time in the range that is its own TRIM passes the check as it is.
QString auditRowsNear(bool from, bool to) {
    QString range = QStringLiteral("SELECT rowid FROM v2_audit_logs WHERE shop_id = ?1");
    if (from) range += QStringLiteral(" AND happened_at >= ?2");
    if (to) range += QStringLiteral(" AND happened_at < ?3");
    // The app's file holds no statistics: the partial index is named, and the
    // rows found are read by rowid with the shop only checked (the unary +);
    // else SQLite walked the shop's whole time index for each.
    const QString others =
        QStringList{QStringLiteral("SELECT rowid FROM v2_audit_logs INDEXED BY idx_v2_audit_logs_shop_unordered_time "
                                   "WHERE shop_id = ?1 AND %1")
                        .arg(LocalBusinessEventTimes::cannotCompare(auditTimeTrimmed())),
                    untrimmedAuditRows()}
            .join(QStringLiteral(" UNION ALL "));
    return QStringLiteral(
               "%1 AND happened_at = %2 UNION ALL SELECT rowid FROM v2_audit_logs WHERE rowid IN (%3) "
               "AND +shop_id = ?1 AND %4")
        .arg(range, auditTimeTrimmed(), others, LocalBusinessEventTimes::mayFallWithin(auditTimeTrimmed()));
}

// The audit rows of the given invoices (`invoiceKeys`, a JSON list): their
// operations, and the rowids of the local ones, by which auditRows reads them
// instead of searching them again.
struct InvoiceAudits {
    QStringList operations;
    QString rowIds; // a JSON list
};
InvoiceAudits invoiceAudits(TavlemDatabaseExecutor& database, const QString& shopId, bool cached,
                            const QString& invoiceKeys) {
    InvoiceAudits audits;
    QStringList rowIds;
    database.forEachRow(QStringLiteral("SELECT rowid, %1 FROM v2_audit_logs WHERE rowid IN (%2 UNION ALL %3 AND %4)")
                            .arg(trimmed(QStringLiteral("operation_id")), invoiceAuditRowsByKey("?2"),
                                 untrimmedAuditRows(), listedInvoiceAuditKey("?2")),
                        {shopId, invoiceKeys}, [&](const DbRowView& row) {
                            rowIds << QString::number(row.integer(0));
                            audits.operations << row.text(1);
                        });
    audits.rowIds = QLatin1Char('[') + rowIds.join(QLatin1Char(',')) + QLatin1Char(']');
    if (cached)
        audits.operations += column(
            database,
            QStringLiteral("SELECT %1 FROM %2 WHERE shop_id = ?1 AND %3 %4 AND %5 IN (SELECT value FROM json_each(?2))")
                .arg(trimmed(payloadText("operation_id")), kAuditCache, payloadText("entity"), kInvoiceEntity,
                     trimmed(payloadText("entity_id"))),
            {shopId, invoiceKeys});
    return audits;
}

// What the audit rows of a projection are read by: JSON lists.
struct AuditKeys {
    QString operations;
    QString invoiceKeys;
    QString invoiceAuditRowIds; // of the local audit rows of those invoices (see invoiceAudits)
};

// Audit rows by id, of the given operations or of the given invoices: cached
// server copies first, the local table's rows replace them.
DbRows auditRows(TavlemDatabaseExecutor& database, const QString& shopId, bool cached, const AuditKeys& keys) {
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
                 QStringLiteral(
                     "SELECT id, payload FROM %1 WHERE shop_id = ?1 AND (%2 IN (SELECT value FROM json_each(?2)) "
                     "OR (%3 %4 AND %5 IN (SELECT value FROM json_each(?3))))")
                     .arg(kAuditCache, trimmed(payloadText("operation_id")), payloadText("entity"), kInvoiceEntity,
                          trimmed(payloadText("entity_id"))),
                 {shopId, keys.operations, keys.invoiceKeys}))
            put(row.value(QStringLiteral("id")).toString(), ledgerMap(row.value(QStringLiteral("payload"))));
    // The rows found by their operations meet the condition already; the untrimmed ones are checked.
    const QString candidates =
        QStringList{auditRowsByKey("operation_id", "?2"), QStringLiteral("SELECT value FROM json_each(?3)"),
                    untrimmedAuditRows() + QStringLiteral(" AND ") + listedKey("operation_id", "?2")}
            .join(QStringLiteral(" UNION ALL "));
    for (const DbRow& row :
         database.select(QStringLiteral("SELECT id, operation_id, happened_at, created_at, action, entity, entity_id "
                                        "FROM v2_audit_logs WHERE rowid IN (%1) ORDER BY rowid")
                             .arg(candidates),
                         {shopId, keys.operations, keys.invoiceAuditRowIds}))
        put(row.value(QStringLiteral("id")).toString(), row);
    return rows;
}

} // namespace

void LocalBusinessEventTimes::projectInvoices(TavlemDatabaseExecutor& database, DbRows& invoices,
                                              const QString& shopId) {
    // Each key listed once: SQLite builds a lookup of every list it is given, and
    // an invoice's document id is mostly its id.
    QStringList keys;
    QStringList operations;
    for (const DbRow& row : std::as_const(invoices)) {
        const QString id = ledgerText(row, QStringLiteral("id"));
        const QString documentId = ledgerText(row, QStringLiteral("firebase_doc_id"));
        if (!id.isEmpty()) keys << id;
        if (!documentId.isEmpty() && documentId != id) keys << documentId;
        if (const QString value = ledgerText(row, QStringLiteral("operation_id")); !value.isEmpty())
            operations << value;
    }
    const QSet<QString> caches = existingCaches(database);
    const bool auditCache = caches.contains(kAuditCache);
    const QString invoiceKeys = StoreValues::jsonList(keys);
    // The rows' own operations and those of their invoices' audit rows.
    const InvoiceAudits invoiceAuditRows = invoiceAudits(database, shopId, auditCache, invoiceKeys);
    operations += invoiceAuditRows.operations;
    operations.removeDuplicates();
    const QString related = StoreValues::jsonList(operations);

    LedgerEventTimes::Sources sources;
    sources.audits = auditRows(database, shopId, auditCache, {related, invoiceKeys, invoiceAuditRows.rowIds});
    if (caches.contains(kContextCache))
        for (const DbRow& row : database.select(
                 QStringLiteral("SELECT payload FROM %1 WHERE shop_id = ?1 AND %2 IN (SELECT value FROM json_each(?2))")
                     .arg(kContextCache, trimmed(payloadText("operation_id"))),
                 {shopId, related}))
            sources.contexts << ledgerMap(row.value(QStringLiteral("payload")));
    sources.outbox = database.select(
        QStringLiteral(
            "SELECT operation_id, entity, action, payload, created_at FROM %1 WHERE rowid IN (%2) ORDER BY rowid")
            .arg(kOutbox, outboxRowsByOperation("?2")),
        {shopId, related});
    LedgerEventTimes::apply(sources, {{QStringLiteral("v2_invoices"), &invoices}});
}

QString LocalBusinessEventTimes::mayFallWithin(const QString& expression) {
    return QStringLiteral("(%1 OR ((?2 IS NULL OR %2 >= ?2) AND (?3 IS NULL OR %2 < ?3)))")
        .arg(cannotCompare(expression), expression);
}

QString LocalBusinessEventTimes::cannotCompare(const QString& expression) {
    return QStringLiteral(
               "(%1 IS NULL OR typeof(%1) <> 'text' OR %1 NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*')")
        .arg(expression);
}

QStringList LocalBusinessEventTimes::indexStatements() {
    return {
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_v2_audit_logs_shop_entity_id ON v2_audit_logs (shop_id, entity_id)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_v2_audit_logs_shop_unordered_time ON v2_audit_logs (shop_id) WHERE %1")
            .arg(cannotCompare(auditTimeTrimmed())),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_v2_audit_logs_shop_untrimmed_keys ON v2_audit_logs (shop_id) WHERE %1")
            .arg(untrimmedAuditKeys()),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_local_outbox_shop_event_time ON %1 (shop_id, %2)")
            .arg(kOutbox, outboxEventTime()),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_local_outbox_shop_unordered_time ON %1 (shop_id) WHERE %2")
            .arg(kOutbox, cannotCompare(outboxEventTime())),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_local_outbox_shop_untrimmed_operation ON %1 (shop_id) WHERE %2")
            .arg(kOutbox, untrimmedOutboxKey()),
    };
}

LocalBusinessEventTimes::NearbyEvents LocalBusinessEventTimes::eventsNear(TavlemDatabaseExecutor& database,
                                                                          const QString& shopId, const QVariant& from,
                                                                          const QVariant& to) {
    const QSet<QString> caches = existingCaches(database);
    const QString auditNear = auditRowsNear(!from.isNull(), !to.isNull());
    QString operations = QStringLiteral(
                             "SELECT %1 FROM %2 WHERE rowid IN (%3) "
                             "UNION SELECT %1 FROM v2_audit_logs WHERE rowid IN (%4)")
                             .arg(trimmed(QStringLiteral("operation_id")), kOutbox,
                                  outboxRowsNear(!from.isNull(), !to.isNull()), auditNear);
    for (const QString& cache : {kContextCache, kAuditCache})
        if (caches.contains(cache))
            operations +=
                QStringLiteral(" UNION SELECT %1 FROM %2 WHERE shop_id = ?1 AND %3")
                    .arg(trimmed(payloadText("operation_id")), cache, mayFallWithin(payloadText("happened_at")));
    NearbyEvents nearby;
    QStringList listed; // the operations as keys: an absent one names nothing
    database.forEachRow(operations, {shopId, from, to}, [&](const DbRowView& row) {
        nearby.operationIds << row.text(0);
        if (!row.isNull(0)) listed << nearby.operationIds.last();
    });
    const QString operationList = StoreValues::jsonList(listed);

    // An invoice's audit rows near the period, or of one of those operations.
    const QString candidates =
        QStringList{auditNear, auditRowsByKey("operation_id", "?4"),
                    untrimmedAuditRows() + QStringLiteral(" AND ") + listedKey("operation_id", "?4")}
            .join(QStringLiteral(" UNION ALL "));
    QString invoices = QStringLiteral("SELECT %1 FROM v2_audit_logs WHERE rowid IN (%2) AND entity %3")
                           .arg(trimmed(QStringLiteral("entity_id")), candidates, kInvoiceEntity);
    if (caches.contains(kAuditCache))
        invoices +=
            QStringLiteral(
                " UNION SELECT %1 FROM %2 WHERE shop_id = ?1 AND %3 %4 AND (%5 OR %6 IN (SELECT value FROM json_each(?4)))")
                .arg(trimmed(payloadText("entity_id")), kAuditCache, payloadText("entity"), kInvoiceEntity,
                     mayFallWithin(payloadText("happened_at")), trimmed(payloadText("operation_id")));
    nearby.invoiceKeys = column(database, invoices, {shopId, from, to, operationList});
    return nearby;
}
