#pragma once

#include "ledger/ledger_journal_row.h"
#include "local_db/tavlem_database_executor.h"

#include <QList>
#include <QString>
#include <QVariantMap>

// The device's copy of the server's movement journal: each row's payload as
// the server sent it and, beside it, the values the ledger reads in columns of
// their own (its snapshot's fields included, the snapshot itself kept as text),
// so a load reads typed values instead of decoding every payload. Rows cached
// before those columns existed are read from their payload until the next
// refresh fills their columns.
class LedgerJournalCache {
public:
    LedgerJournalCache() = delete;

    static const QString kTable;

    struct Column {
        const char* name;
        const char* definition;
    };
    // The typed columns, in the order they are written and read.
    static const QList<Column>& typedColumns();

    static void prepare(TavlemDatabaseExecutor& db);
    // A row as the caches keep it: compact JSON.
    static QString encode(const QVariantMap& row);
    // Writes the rows whose payload is new or changed, or whose columns were never filled.
    static void store(TavlemDatabaseExecutor& db, const QString& shopId, const QList<QVariantMap>& rows);
    static QList<LedgerJournalRow> read(TavlemDatabaseExecutor& db, const QString& shopId);
};
