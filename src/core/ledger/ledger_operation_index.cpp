/*
 * Makes the ledger's operations inside the shard chosen by their key's hash, counts them over all
 * shards and finally passes their stores to the ledger.
 */
#include "ledger/ledger_operation_index.h"

#include "ledger/ledger_audit_index.h"

LedgerOperationIndex::LedgerOperationIndex(const LedgerAuditIndex& audits, const QSet<QString>& pendingOperationIds)
    : m_audits(audits), m_pendingOperationIds(pendingOperationIds) {}

void LedgerOperationIndex::reserve(size_t count) {
    for (Shard& shard : m_shards) shard.index.reserve(count / kShards);
}

size_t LedgerOperationIndex::size() const {
    size_t count = 0;
    for (const Shard& shard : m_shards) count += shard.index.size();
    return count;
}

void LedgerOperationIndex::moveInto(MovementLedger& ledger) {
    // Call this after the last operation is added: the stores are moved out, while the indexes
    // still point at their operations.
    for (Shard& shard : m_shards) ledger.operationStore.adopt(std::move(shard.store));
}

// Writes only to the given shard, so threads working on different shards do not meet here.
LedgerOperation* LedgerOperationIndex::make(Shard& shard, const QString& key, const Opening& opening,
                                            const QString& title) const {
    LedgerOperation* op = shard.store.add();
    op->key = key;
    op->operationId = opening.operationId;
    op->time = opening.time;
    op->title = title;
    op->kind = opening.kind;
    // An empty id is never pending, whatever the set holds.
    op->pending = !opening.operationId.isEmpty() && m_pendingOperationIds.contains(opening.operationId);
    op->actor = m_audits.actorFor(opening.operationId, opening.time);
    return op;
}
