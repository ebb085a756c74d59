#pragma once

#include "models/audit_actor.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// Writes the audit row of a business write and queues its upload
// ("upsert_audit_log"), both in one transaction. Recording never fails
// towards the writer: any error leaves neither row and is swallowed.
class AuditLogService {
public:
    using ActorResolver = std::function<QCoro::Task<AuditActor>(QString shopId)>;

    static AuditLogService& instance();

    QCoro::Task<void> record(QString action, QString deviceId, QString entity, QString entityId, QString operationId,
                             QString shopId, std::optional<QString> summary = std::nullopt,
                             std::optional<QDateTime> happenedAt = std::nullopt);
    // The acting user of a shop; nothing when there is no resolver or it fails.
    QCoro::Task<std::optional<AuditActor>> resolveActor(QString shopId);
    // Writes the row and queues its upload in one commit unit: inside the
    // caller's open transaction, so the write and its audit share one commit.
    // A failure undoes only the audit rows and is swallowed.
    void recordInTransaction(const AuditActor& actor, const QString& action, const QString& deviceId,
                             const QString& entity, const QString& entityId, const QString& operationId,
                             const QString& shopId, const std::optional<QString>& summary = std::nullopt,
                             const std::optional<QDateTime>& happenedAt = std::nullopt);
    // Starts record and returns at once.
    void recordBestEffort(const QString& action, const QString& deviceId, const QString& entity,
                          const QString& entityId, const QString& operationId, const QString& shopId,
                          const std::optional<QString>& summary = std::nullopt,
                          const std::optional<QDateTime>& happenedAt = std::nullopt);

    // Where record finds the acting user of a shop.
    void setActorResolver(ActorResolver resolver);

private:
    AuditLogService() = default;

    ActorResolver m_resolveActor;
};
