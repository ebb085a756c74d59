/*
 * Writes audit rows, each through a commit unit of its own. The actor is found first by a resolver
 * that must be set beforehand; without one, record writes nothing. The awaiting and best-effort
 * paths both end in recordInTransaction, which does the actual write. They swallow errors, while a
 * direct call to it passes them on.
 */
#include "services/audit_log_service.h"

#include "operations/commit_unit.h"

// One shared object, so a resolver set once serves all callers.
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

// The arguments are taken by value because the coroutine may outlive the caller's variables while
// it waits for the actor.
QCoro::Task<void> AuditLogService::record(QString action, QString deviceId, QString entity, QString entityId,
                                          QString operationId, QString shopId, std::optional<QString> summary,
                                          std::optional<QDateTime> happenedAt) {
    // Awaited before the commit unit exists, so no unit stays open while the coroutine is
    // suspended.
    const std::optional<AuditActor> actor = co_await resolveActor(shopId);
    if (!actor) co_return;
    try {
        recordInTransaction(*actor, action, deviceId, entity, entityId, operationId, shopId, summary, happenedAt);
    } catch (...) {
        // An audit entry never fails the operation it records.
    }
}

void AuditLogService::recordInTransaction(const AuditActor& actor, const QString& action, const QString& deviceId,
                                          const QString& entity, const QString& entityId, const QString& operationId,
                                          const QString& shopId, const std::optional<QString>& summary,
                                          const std::optional<QDateTime>& happenedAt) {
    // The caller has to handle a failure here, since nothing is caught.
    CommitUnit unit({shopId, deviceId, actor}, operationId);
    unit.audit({action, entity, entityId, summary, happenedAt});
    unit.commit(CommitUnit::AfterCommit::Nothing);
}

void AuditLogService::recordBestEffort(const QString& action, const QString& deviceId, const QString& entity,
                                       const QString& entityId, const QString& operationId, const QString& shopId,
                                       const std::optional<QString>& summary,
                                       const std::optional<QDateTime>& happenedAt) {
    // The coroutine starts at once and goes on after the task object is dropped. The caller learns
    // neither when the row is written nor whether it was.
    auto task = record(action, deviceId, entity, entityId, operationId, shopId, summary, happenedAt);
    Q_UNUSED(task);
}
