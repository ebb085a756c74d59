#pragma once

#include "operations/commit_unit.h"

// Queues one outbox row as a committed local write does, without starting a drain.
inline void queueOperation(const OperationContext& context, const OutboxEntry& entry) {
    CommitUnit unit(context, entry.operationId);
    unit.enqueue(entry);
    unit.commit(CommitUnit::AfterCommit::Nothing);
}
