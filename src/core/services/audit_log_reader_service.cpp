/*
 * Merges audit rows of the local store and the backend into one list. Both reads collect entries
 * in a hash keyed by row id, so a row found in both sources appears once and the later insert
 * wins. The order of the two loops therefore decides which source is preferred, and it differs
 * between the activity log and the history of one record. The hash has no order of its own, so
 * sorting and cutting come last.
 */
#include "services/audit_log_reader_service.h"

#include "local_db/local_audit_log_store.h"
#include "local_db/local_db_change_bus.h"
#include "remote/backend_client.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {
using EntriesById = QHash<QString, AuditLogEntry>;

// A missing id gives an empty key, so rows without an id would replace one another in the hash.
QString idOf(const QVariantMap& row) { return row.value(QStringLiteral("id")).toString(); }

// Newest first; an entry without a time counts as the start of the epoch.
QList<AuditLogEntry> newestFirst(const EntriesById& entries, int limit) {
    QList<AuditLogEntry> list = entries.values();
    const auto timeOf = [](const AuditLogEntry& e) {
        // Entries without a time sink below those dated after 1970 and are the first to be cut by
        // the limit.
        return e.happenedAt ? e.happenedAt->toMSecsSinceEpoch() : qint64(0);
    };
    std::stable_sort(list.begin(), list.end(),
                     [&](const AuditLogEntry& a, const AuditLogEntry& b) { return timeOf(a) > timeOf(b); });
    return list.mid(0, limit);
}

// Backend rows, or none when the backend cannot answer.
QCoro::Task<QList<QVariantMap>> backendRows(QString shopId, QString entity, QVariantList entityIds, int limit) {
    try {
        if (!BackendClient::isInitialized()) co_return QList<QVariantMap>{};
        TableQuery query = BackendClient::instance().from(QStringLiteral("v2_audit_logs"));
        query.select().eq(QStringLiteral("shop_id"), shopId).eq(QStringLiteral("is_deleted"), false);
        // An empty entity means the whole shop's activity, so neither filter is added.
        if (!entity.isEmpty()) {
            query.eq(QStringLiteral("entity"), entity).in(QStringLiteral("entity_id"), entityIds);
        }
        query.order(QStringLiteral("happened_at"), false).limit(limit);
        // Awaited inside the try block, so a failure during the request is caught here too and
        // becomes an empty list.
        co_return co_await query.rows();
    } catch (...) {
        co_return QList<QVariantMap>{};
    }
}
} // namespace

void AuditLogReaderService::watchActivity(QObject* context, std::function<void()> changed) {
    LocalDbChangeBus::instance().watchTable(QStringLiteral("v2_audit_logs"), context, std::move(changed));
}

QCoro::Task<QList<AuditLogEntry>> AuditLogReaderService::fetchActivity(QString shopId) {
    EntriesById entries;
    // The newest of both sources together are among the newest of each.
    for (const QVariantMap& row : LocalAuditLogStore::instance().fetchRows(shopId, kActivityLimit)) {
        // Inserted before the backend's rows, which may then overwrite them.
        entries.insert(idOf(row), AuditLogEntry::fromRow(row));
    }
    const QList<QVariantMap> remote = co_await backendRows(shopId, {}, {}, kActivityLimit);
    for (const QVariantMap& row : remote) entries.insert(idOf(row), AuditLogEntry::fromRow(row));
    co_return newestFirst(entries, kActivityLimit);
}

QCoro::Task<QList<AuditLogEntry>> AuditLogReaderService::fetchEntityHistory(QStringList entityIds, QString entity,
                                                                            QString entityId, QString shopId) {
    // Trimmed ids in a set: " a ", "a" and a blank one leave the single id "a".
    QSet<QString> ids;
    for (const QString& id : entityIds + QStringList{entityId}) {
        if (!id.trimmed().isEmpty()) ids.insert(id.trimmed());
    }
    // Without a shop or an id there is no record to look for, and neither source is asked.
    if (shopId.trimmed().isEmpty() || ids.isEmpty()) co_return QList<AuditLogEntry>{};

    QVariantList idList;
    for (const QString& id : ids) idList << id;
    EntriesById entries;
    const QList<QVariantMap> remote = co_await backendRows(shopId, entity, idList, kHistoryLimit);
    for (const QVariantMap& row : remote) entries.insert(idOf(row), AuditLogEntry::fromRow(row));
    // Read without a limit because the record's rows are picked out afterwards; a limited read
    // could fill up with other records' rows. Reading after the await also takes in rows written
    // during the request.
    for (const QVariantMap& row : LocalAuditLogStore::instance().fetchRows(shopId)) {
        if (row.value(QStringLiteral("entity")).toString() != entity) continue;
        if (!ids.contains(row.value(QStringLiteral("entity_id")).toString())) continue;
        entries.insert(idOf(row), AuditLogEntry::fromRow(row));
    }
    co_return newestFirst(entries, kHistoryLimit);
}
