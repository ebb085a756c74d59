#pragma once

#include "ledger/movement_ledger_builder.h"
#include "local_db/local_snapshot_reader.h"
#include "local_db/tavlem_database_executor.h"

#include <QCoroTask>
#include <QString>

#include <memory>

// Loads the movement ledger of the saved shop: optionally refreshes the device's
// caches of the server's movement journal, audit log and operation contexts,
// then reads the caches and the shop's tables in one snapshot and builds.
// Offline, the ledger is built from the caches (`refreshed` false).
class StatisticsLedgerSource {
public:
    static constexpr int kPageSize = 500;
    static constexpr int kRequestTimeoutMs = 12000;

    static QCoro::Task<std::shared_ptr<const MovementLedger>> load(bool remote = true);
    // True when all three caches were refreshed. One refresh per shop at a time.
    static QCoro::Task<bool> refresh(QString shopId);

    // Creates the cache tables when missing.
    static void prepare(TavlemDatabaseExecutor& db);
    // The journal cache is read in parts at once, one on each sibling connection
    // of the job's snapshot, while the job reads the shop's tables. The journal
    // is most of the read: on eight cores five parts end sooner than three.
    static constexpr int kJournalParts = LocalSnapshotReader::kSiblings;

    // Reads everything of the shop, in the caller's transaction, as the builder takes it.
    static MovementLedgerBuilder::Inputs read(TavlemDatabaseExecutor& db, const QString& shopId, bool refreshed);
    // The same over a job's snapshot, the journal cache read beside on its siblings.
    static MovementLedgerBuilder::Inputs read(LocalSnapshot& snapshot, const QString& shopId, bool refreshed);
};
