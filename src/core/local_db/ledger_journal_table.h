#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QList>
#include <QString>

// The table of the device's copy of the server's movement journal: each row's
// payload as the server sent it and, beside it, typed columns the ledger reads
// (LedgerJournalCache fills and reads them).
class LedgerJournalTable {
public:
    LedgerJournalTable() = delete;

    static const QString kName;

    struct Column {
        const char* name;
        const char* definition;
    };
    // The typed columns, in the order they are written and read.
    static const QList<Column>& typedColumns();

    static void prepare(TavlemDatabaseExecutor& db);
};
