/*
 * Ties a local write, its upload row and its audit entry to one transaction. The constructor opens
 * the batch and then the transaction, enqueue() and audit() write through the same database, and
 * commit() closes both before it may start the upload. The destructor closes whatever commit() has
 * not, in the same order.
 */
#include "operations/commit_unit.h"

#include "local_db/local_audit_log_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "local_db/tavlem_local_database.h"
#include "models/client_operation_time.h"
#include "utils/time_text.h"

CommitUnit::CommitUnit(OperationContext context, QString operationId)
    : m_context(std::move(context)), m_operationId(operationId.isEmpty() ? newId() : std::move(operationId)),
      m_database(TavlemLocalDatabase::instance().openedDatabase()) {
    // The batch opens before the transaction and closes after it, so it is still open while rows
    // can be rolled back.
    m_batch.emplace(LocalDbChangeBus::instance());
    m_transaction.emplace(m_database);
}

CommitUnit::~CommitUnit() {
    m_transaction.reset();
    m_batch.reset();
}

QString CommitUnit::newId() { return LocalOutboxService::instance().generateUuidV4(); }

void CommitUnit::enqueue(const OutboxEntry& entry) {
    auto& outbox = LocalOutboxService::instance();
    const QString at = StoreTime::utcNow();
    QVariantMap payload = ClientOperationTime::prepare(entry.payload, entry.action, TimeText::parse(at));
    // An actor already in the payload is kept. Otherwise the signed-in user is written, or a null
    // value when there is none, so the key is present either way.
    if (!payload.contains(QStringLiteral("actorUserId"))) {
        const QVariant actor = outbox.signedInUserId();
        payload.insert(QStringLiteral("actorUserId"), actor.isValid() ? actor : QVariant());
    }
    // Queuing again under the same shop and operation id resets the retry state but keeps the
    // first row's id and created_at. Two different entries of one unit therefore need different
    // operation ids, or the second replaces the first.
    m_database.execute(
        QStringLiteral("INSERT INTO local_outbox_operations (id, shop_id, device_id, operation_id, entity, action, "
                       "payload, status, retry_count, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', 0, ?, ?) "
                       "ON CONFLICT(shop_id, operation_id) DO UPDATE SET device_id = excluded.device_id, "
                       "entity = excluded.entity, action = excluded.action, payload = excluded.payload, "
                       "status = 'pending', retry_count = 0, next_retry_at = NULL, last_error = NULL, "
                       "updated_at = excluded.updated_at"),
        {newId(), shopId(), deviceId(), entry.operationId.isEmpty() ? m_operationId : entry.operationId, entry.entity,
         entry.action, LocalOutboxService::encodePayload(payload), at, at});
}

void CommitUnit::audit(const AuditEntry& entry) {
    if (!m_context.actor) return;
    try {
        // The row and its upload commit together: an audit row that is never
        // uploaded, or an upload of a row that does not exist, is not left behind.
        TavlemDatabaseExecutor::Transaction savepoint(m_database);
        const QVariantMap payload =
            LocalAuditLogStore::instance().recordInDatabase(m_database, *m_context.actor,
                                                            {entry.action, deviceId(), entry.entity, entry.entityId,
                                                             m_operationId, shopId(), entry.summary, entry.happenedAt});
        // The fresh operation id keeps this row from colliding with the unit's main upload, which
        // it would otherwise overwrite through the conflict clause.
        enqueue({QStringLiteral("upsert_audit_log"), QStringLiteral("v2_audit_logs"), payload, newId()});
        savepoint.commit();
    } catch (...) {
        // An audit entry never fails the write it records.
    }
}

// Call it once at most: the transaction is gone afterwards, and later writes through the unit
// would fall outside it.
void CommitUnit::commit(AfterCommit after) {
    m_transaction->commit();
    m_transaction.reset();
    m_batch.reset();
    // Checked after this unit's own transaction has ended, so a transaction still open here is an
    // enclosing one, whose rows may yet be rolled back.
    if (after == AfterCommit::StartFlush && !m_database.inTransaction()) LocalOutboxService::instance().startFlush(10);
}
