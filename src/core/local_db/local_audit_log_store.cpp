/*
 * Writes audit entries to the local table and reads them back for a shop. Both write paths end in
 * insertInDatabase, which upserts the row and then announces the change: insertLocal passes it the
 * opened database, recordInDatabase the caller's executor together with an entry built from actor
 * and event. recordInDatabase also returns the same values as a map, so the stored row and the
 * upload payload carry one id and one event time.
 */
#include "local_db/local_audit_log_store.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"

using StoreValues::orNull;

LocalAuditLogStore& LocalAuditLogStore::instance() {
    static LocalAuditLogStore store;
    return store;
}

QString LocalAuditLogStore::insertLocal(const LocalAuditLogEntryInput& entry) {
    return insertInDatabase(TavlemLocalDatabase::instance().openedDatabase(), entry);
}

QString LocalAuditLogStore::insertInDatabase(TavlemDatabaseExecutor& database, const LocalAuditLogEntryInput& entry) {
    const QString now = StoreTime::localNow();
    // Blanks around a given id are dropped, so " a1 " and "a1" address the same row.
    const QString id =
        entry.id.trimmed().isEmpty() ? LocalOutboxService::instance().generateUuidV4() : entry.id.trimmed();
    // On a known id created_at and sync_version keep their stored values, while a deleted entry
    // becomes live again. The last three arguments fill created_at, updated_at and
    // server_updated_at; the literal 0 for sync_version stands between them, so placeholders and
    // arguments must be changed together. An invalid event time is stored as NULL.
    database.execute(
        QStringLiteral(
            "INSERT INTO v2_audit_logs (id, shop_id, entity, entity_id, action, summary, actor_user_id, "
            "auth_user_id, actor_member_id, actor_name, actor_email, actor_role, device_id, operation_id, "
            "happened_at, created_at, updated_at, sync_version, server_updated_at, is_deleted, deleted_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, NULL) "
            "ON CONFLICT(id) DO UPDATE SET shop_id = excluded.shop_id, entity = excluded.entity, "
            "entity_id = excluded.entity_id, action = excluded.action, summary = excluded.summary, "
            "actor_user_id = excluded.actor_user_id, auth_user_id = excluded.auth_user_id, "
            "actor_member_id = excluded.actor_member_id, actor_name = excluded.actor_name, "
            "actor_email = excluded.actor_email, actor_role = excluded.actor_role, device_id = excluded.device_id, "
            "operation_id = excluded.operation_id, happened_at = excluded.happened_at, "
            "updated_at = excluded.updated_at, server_updated_at = excluded.server_updated_at, "
            "is_deleted = 0, deleted_at = NULL"),
        {id, entry.shopId, entry.entity, entry.entityId, entry.action, orNull(entry.summary), entry.actorUserId,
         entry.authUserId, orNull(entry.actorMemberId), orNull(entry.actorName), orNull(entry.actorEmail),
         orNull(entry.actorRole), entry.deviceId, entry.operationId,
         entry.happenedAt.isValid() ? QVariant(StoreTime::text(entry.happenedAt)) : QVariant(), now, now, now});
    // Sent before a transaction of the caller has committed. LiveQuery only queues its refresh on
    // this notice, so its reread comes in a later event-loop turn.
    LocalDbChangeBus::instance().notify(QStringLiteral("v2_audit_logs"));
    return id;
}

DbRows LocalAuditLogStore::fetchRows(const QString& shopId, std::optional<int> limit) {
    // datetime() converts times with an offset to UTC before they are compared: 10:00+03:00 counts
    // as 07:00 and sorts as older than 08:00Z. It drops fractions of a second, so entries of the
    // same second have no fixed order. Times it cannot parse become NULL and come last.
    const QString newest = QStringLiteral(
        "SELECT * FROM v2_audit_logs WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0 "
        "ORDER BY datetime(COALESCE(happened_at, created_at, updated_at)) DESC");
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    if (!limit) return database.select(newest, {shopId});
    // A limit of 0 returns no rows; SQLite reads a negative one as no limit.
    return database.select(newest + QStringLiteral(" LIMIT ?"), {shopId, *limit});
}

QVariantMap LocalAuditLogStore::recordInDatabase(TavlemDatabaseExecutor& database, const AuditActor& actor,
                                                 const AuditEvent& event) {
    LocalAuditLogEntryInput entry;
    // Made here and not left to insertInDatabase, because the payload and docId below need the
    // same id.
    entry.id = LocalOutboxService::instance().generateUuidV4();
    entry.shopId = event.shopId;
    entry.entity = event.entity;
    entry.entityId = event.entityId;
    entry.action = event.action;
    entry.summary = event.summary;
    entry.actorUserId = actor.userId;
    entry.authUserId = actor.userId;
    entry.actorMemberId = actor.memberId;
    entry.actorName = actor.name;
    entry.actorEmail = actor.email;
    entry.actorRole = actor.role;
    entry.deviceId = event.deviceId;
    entry.operationId = event.operationId;
    // Converted once, before both uses: an event at 10:00 in a +03:00 zone goes into row and
    // payload as 07:00 UTC.
    entry.happenedAt = event.happenedAt.value_or(QDateTime::currentDateTime()).toUTC();

    const QVariantMap audit{
        {QStringLiteral("id"), entry.id},
        {QStringLiteral("shop_id"), event.shopId},
        {QStringLiteral("entity"), event.entity},
        {QStringLiteral("entity_id"), event.entityId},
        {QStringLiteral("action"), event.action},
        {QStringLiteral("summary"), orNull(event.summary)},
        {QStringLiteral("actor_user_id"), actor.userId},
        {QStringLiteral("auth_user_id"), actor.userId},
        {QStringLiteral("actor_member_id"), orNull(actor.memberId)},
        {QStringLiteral("actor_name"), orNull(actor.name)},
        {QStringLiteral("actor_email"), orNull(actor.email)},
        {QStringLiteral("actor_role"), orNull(actor.role)},
        {QStringLiteral("device_id"), event.deviceId},
        {QStringLiteral("operation_id"), event.operationId},
        {QStringLiteral("happened_at"), StoreTime::text(entry.happenedAt)},
    };
    insertInDatabase(database, entry);
    return {{QStringLiteral("docId"), entry.id}, {QStringLiteral("audit"), audit}};
}
