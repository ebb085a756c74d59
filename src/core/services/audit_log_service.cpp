#include "services/audit_log_service.h"

#include "local_db/local_audit_log_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"

using StoreValues::orNull;

AuditLogService& AuditLogService::instance() {
    static AuditLogService service;
    return service;
}

void AuditLogService::setActorResolver(ActorResolver resolver) { m_resolveActor = std::move(resolver); }

QCoro::Task<std::optional<AuditActor>> AuditLogService::resolveActor(QString shopId) {
    std::optional<AuditActor> actor;
    if (!m_resolveActor) co_return actor;
    try {
        actor = co_await m_resolveActor(shopId);
    } catch (...) {
        // No actor, no audit row: the write it records goes on.
    }
    co_return actor;
}

QCoro::Task<void> AuditLogService::record(QString action, QString deviceId, QString entity, QString entityId,
                                          QString operationId, QString shopId, std::optional<QString> summary,
                                          std::optional<QDateTime> happenedAt) {
    const std::optional<AuditActor> actor = co_await resolveActor(shopId);
    if (!actor) co_return;
    try {
        recordInTransaction(TavlemLocalDatabase::instance().openedDatabase(), *actor, action, deviceId, entity,
                            entityId, operationId, shopId, summary, happenedAt);
    } catch (...) {
        // An audit entry never fails the operation it records.
    }
}

void AuditLogService::recordInTransaction(TavlemDatabaseExecutor& database, const AuditActor& actor,
                                          const QString& action, const QString& deviceId, const QString& entity,
                                          const QString& entityId, const QString& operationId, const QString& shopId,
                                          const std::optional<QString>& summary,
                                          const std::optional<QDateTime>& happenedAt) {
    try {
        auto& outbox = LocalOutboxService::instance();
        LocalAuditLogEntryInput entry;
        entry.id = outbox.generateUuidV4();
        entry.shopId = shopId;
        entry.entity = entity;
        entry.entityId = entityId;
        entry.action = action;
        entry.summary = summary;
        entry.actorUserId = actor.userId;
        entry.authUserId = actor.userId;
        entry.actorMemberId = actor.memberId;
        entry.actorName = actor.name;
        entry.actorEmail = actor.email;
        entry.actorRole = actor.role;
        entry.deviceId = deviceId;
        entry.operationId = operationId;
        entry.happenedAt = happenedAt.value_or(QDateTime::currentDateTime()).toUTC();

        const QVariantMap audit{
            {QStringLiteral("id"), entry.id},
            {QStringLiteral("shop_id"), shopId},
            {QStringLiteral("entity"), entity},
            {QStringLiteral("entity_id"), entityId},
            {QStringLiteral("action"), action},
            {QStringLiteral("summary"), orNull(summary)},
            {QStringLiteral("actor_user_id"), actor.userId},
            {QStringLiteral("auth_user_id"), actor.userId},
            {QStringLiteral("actor_member_id"), orNull(actor.memberId)},
            {QStringLiteral("actor_name"), orNull(actor.name)},
            {QStringLiteral("actor_email"), orNull(actor.email)},
            {QStringLiteral("actor_role"), orNull(actor.role)},
            {QStringLiteral("device_id"), deviceId},
            {QStringLiteral("operation_id"), operationId},
            {QStringLiteral("happened_at"), StoreTime::text(entry.happenedAt)},
        };
        // The row and its upload commit together: an audit row that is never
        // uploaded, or an upload of a row that does not exist, is not left behind.
        // Inside a caller's transaction this is a savepoint, undone alone on failure.
        database.transaction([&] {
            LocalAuditLogStore::instance().insertInDatabase(database, entry);
            outbox.enqueueOperationInDatabase(QStringLiteral("upsert_audit_log"), outbox.signedInUserId(), database,
                                              deviceId, QStringLiteral("v2_audit_logs"), outbox.generateUuidV4(),
                                              {{QStringLiteral("docId"), entry.id}, {QStringLiteral("audit"), audit}},
                                              shopId);
        });
    } catch (...) {
        // An audit entry never fails the operation it records.
    }
}

void AuditLogService::recordBestEffort(const QString& action, const QString& deviceId, const QString& entity,
                                       const QString& entityId, const QString& operationId, const QString& shopId,
                                       const std::optional<QString>& summary,
                                       const std::optional<QDateTime>& happenedAt) {
    auto task = record(action, deviceId, entity, entityId, operationId, shopId, summary, happenedAt);
    Q_UNUSED(task);
}
