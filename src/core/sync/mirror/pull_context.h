#pragma once

#include "sync/mirror/deferred_row_pulls.h"
#include "sync/mirror/local_server_identity_reconciler.h"
#include "sync/mirror/local_snapshot_reconciler.h"

// What the pullers of one mirror share: the rows they left for unsent work,
// and how a pulled row meets the local rows. The set of pullers owns it and
// hands it to each of them.
struct PullContext {
    DeferredRowPulls deferred;
    LocalServerIdentityReconciler identity;
    LocalSnapshotReconciler snapshots;
};
