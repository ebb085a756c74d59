#include "local_db/local_business_event_times.h"

#include "models/ledger_event_times.h"
#include "models/movement_event_time.h"

#include <QSet>

namespace {

// The movement ledger creates its cache tables on its first refresh.
QSet<QString> existingCaches(TavlemDatabaseExecutor& database) {
    QSet<QString> names;
    for (const DbRow& row : database.select(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'table' "
             "AND name IN ('local_movement_context_cache', 'local_movement_audit_cache')")))
        names.insert(row.value(QStringLiteral("name")).toString());
    return names;
}

DbRows cachedPayloads(TavlemDatabaseExecutor& database, const QString& table, const QString& shopId) {
    DbRows payloads;
    for (const DbRow& row : database.select(QStringLiteral("SELECT * FROM %1 WHERE shop_id = ?").arg(table), {shopId}))
        payloads << MovementEventTime::ledgerMap(row.value(QStringLiteral("payload")));
    return payloads;
}

// Audit rows by id: cached server copies first, the local table's rows replace them.
DbRows auditRows(TavlemDatabaseExecutor& database, const QString& shopId, bool cached) {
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
                 QStringLiteral("SELECT id, payload FROM local_movement_audit_cache WHERE shop_id = ?"), {shopId}))
            put(row.value(QStringLiteral("id")).toString(), MovementEventTime::ledgerMap(row.value(QStringLiteral("payload"))));
    for (const DbRow& row : database.select(
             QStringLiteral("SELECT id, operation_id, happened_at, created_at, action, entity, entity_id "
                            "FROM v2_audit_logs WHERE shop_id = ?"),
             {shopId}))
        put(row.value(QStringLiteral("id")).toString(), row);
    return rows;
}

} // namespace

void LocalBusinessEventTimes::projectInvoices(TavlemDatabaseExecutor& database, DbRows& invoices,
                                              const QString& shopId) {
    const QSet<QString> caches = existingCaches(database);
    LedgerEventTimes::Sources sources;
    sources.audits = auditRows(database, shopId, caches.contains(QStringLiteral("local_movement_audit_cache")));
    if (caches.contains(QStringLiteral("local_movement_context_cache")))
        sources.contexts = cachedPayloads(database, QStringLiteral("local_movement_context_cache"), shopId);
    sources.outbox = database.select(
        QStringLiteral("SELECT operation_id, entity, action, payload, created_at FROM local_outbox_operations "
                       "WHERE shop_id = ?"),
        {shopId});
    LedgerEventTimes::apply(sources, nullptr, {{QStringLiteral("v2_invoices"), &invoices}});
}
