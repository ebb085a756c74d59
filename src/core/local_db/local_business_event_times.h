#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QString>

// Gathers the event sources of one shop from the local database (audit rows
// and their cached server copies, cached movement contexts, every queued
// outbox operation whatever its state) and overlays the operations' own event
// times onto invoice rows, in place (see LedgerEventTimes).
class LocalBusinessEventTimes {
public:
    LocalBusinessEventTimes() = delete;

    static void projectInvoices(TavlemDatabaseExecutor& database, DbRows& invoices, const QString& shopId);
};
