#pragma once

#include "local_db/tavlem_database_executor.h"
#include "models/audit_actor.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// One audit entry to write: who did what to which record, on which device and when.
struct LocalAuditLogEntryInput {
    QString action;
    std::optional<QString> actorEmail;
    std::optional<QString> actorMemberId;
    std::optional<QString> actorName;
    std::optional<QString> actorRole;
    QString actorUserId;
    QString authUserId;
    QString deviceId;
    QString id; // blank: a new UUID
    QString entity;
    QString entityId;
    QDateTime happenedAt; // written in the zone it carries
    QString operationId;
    QString shopId;
    std::optional<QString> summary;
};

// What one audit entry records besides its actor.
struct AuditEvent {
    QString action;
    QString deviceId;
    QString entity;
    QString entityId;
    QString operationId;
    QString shopId;
    std::optional<QString> summary;
    std::optional<QDateTime> happenedAt; // now when none
};

// The audit entries of the shop (table v2_audit_logs).
class LocalAuditLogStore {
public:
    static LocalAuditLogStore& instance();

    // Upserts the entry on its id and returns that id.
    QString insertLocal(const LocalAuditLogEntryInput& entry);
    // The same write through the caller's executor (inside its transaction).
    QString insertInDatabase(TavlemDatabaseExecutor& database, const LocalAuditLogEntryInput& entry);
    // Writes the entry of `actor` through `database` and returns its upload
    // payload ("upsert_audit_log"); the commit unit queues it in the same transaction.
    QVariantMap recordInDatabase(TavlemDatabaseExecutor& database, const AuditActor& actor, const AuditEvent& event);
    // The shop's live entries, newest first; at most `limit` of them when given.
    DbRows fetchRows(const QString& shopId, std::optional<int> limit = std::nullopt);

private:
    LocalAuditLogStore() = default;
};
