#pragma once

#include "ledger/movement_ledger_builder.h"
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
    // Reads everything of the shop, in the caller's transaction, as the builder takes it.
    static MovementLedgerBuilder::Inputs read(TavlemDatabaseExecutor& db, const QString& shopId, bool refreshed);
};
