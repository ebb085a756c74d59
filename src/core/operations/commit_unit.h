#pragma once

#include "local_db/local_db_change_bus.h"
#include "local_db/tavlem_database_executor.h"
#include "models/operation_context.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// One row for the upload queue.
struct OutboxEntry {
    QString action;
    QString entity;
    QVariantMap payload;
    QString operationId; // blank: the unit's own operation id
};

// What one audit entry records; the actor, shop, device and operation come from the unit.
struct AuditEntry {
    QString action;
    QString entity;
    QString entityId;
    std::optional<QString> summary;
    std::optional<QDateTime> happenedAt; // now when none
};

// Every local write runs in one of these: construction opens a change-bus
// batch and a transaction (a savepoint inside an open one), the writer applies
// its rows through the stores, queues its upload with enqueue() and its audit
// entry with audit(); commit() commits and starts a drain of the queue without
// waiting. Leaving the scope without commit() (an exception) rolls everything
// back, so no write is ever stored half or without its upload row.
class CommitUnit {
public:
    enum class AfterCommit { StartFlush, Nothing };

    // `operationId` blank: a new one.
    explicit CommitUnit(OperationContext context, QString operationId = {});
    ~CommitUnit();
    CommitUnit(const CommitUnit&) = delete;
    CommitUnit& operator=(const CommitUnit&) = delete;

    TavlemDatabaseExecutor& database() { return m_database; }
    const OperationContext& context() const { return m_context; }
    const QString& shopId() const { return m_context.shopId; }
    const QString& deviceId() const { return m_context.deviceId; }
    const QString& operationId() const { return m_operationId; }
    // A new random id (UUID version 4) for a row this write creates.
    static QString newId();

    // Queues the upload of `entry` for the signed-in user (a row queued again
    // under the same operation id is replaced and made due).
    void enqueue(const OutboxEntry& entry);
    // Writes the audit entry of the context's actor and queues its upload; no
    // actor, no entry. A failure undoes only the audit rows and is swallowed:
    // an audit entry never fails the write it records.
    void audit(const AuditEntry& entry);
    // Inside an enclosing transaction the drain waits for the outer commit.
    void commit(AfterCommit after = AfterCommit::StartFlush);

private:
    OperationContext m_context;
    QString m_operationId;
    TavlemDatabaseExecutor& m_database;
    std::optional<LocalDbChangeBus::Batch> m_batch;
    std::optional<TavlemDatabaseExecutor::Transaction> m_transaction;
};
