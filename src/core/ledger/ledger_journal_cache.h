#pragma once

#include "ledger/ledger_journal_row.h"
#include "local_db/ledger_journal_table.h"
#include "local_db/local_snapshot_reader.h"
#include "local_db/tavlem_database_executor.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <span>
#include <vector>

// The device's copy of the server's movement journal: each row's payload as
// the server sent it and, beside it, the values the ledger reads in columns of
// their own (its snapshot's fields included, the snapshot itself kept as text),
// so a load reads typed values instead of decoding every payload. Rows cached
// before those columns existed are read from their payload until the next
// refresh fills their columns. The table is LedgerJournalTable.
class LedgerJournalCache {
public:
    LedgerJournalCache() = delete;

    // A row as the caches keep it: compact JSON.
    static QString encode(const QVariantMap& row);
    // Writes the rows whose payload is new or changed, or whose columns were never filled.
    static void store(TavlemDatabaseExecutor& db, const QString& shopId, const QList<QVariantMap>& rows);
    // The shop's rows in key order.
    static QList<LedgerJournalRow> read(TavlemDatabaseExecutor& db, const QString& shopId);
};

// The cache's rows of a shop read in stretches of its key order at once, each
// on a sibling connection of the job's snapshot while the job reads on. take()
// gives the same list, in the same order, as LedgerJournalCache::read.
class LedgerJournalParts {
public:
    using Rows = QList<LedgerJournalRow>;
    // Runs on each part's rows where the part was read, possibly on several threads at once.
    using PartStep = std::function<void(std::span<LedgerJournalRow>)>;

    LedgerJournalParts(LocalSnapshot& snapshot, const QString& shopId, int parts, PartStep eachPart = {});
    ~LedgerJournalParts();
    LedgerJournalParts(const LedgerJournalParts&) = delete;
    LedgerJournalParts& operator=(const LedgerJournalParts&) = delete;

    // Waits for every part; rethrows the first part's error.
    Rows take();

private:
    struct Part {
        std::span<LedgerJournalRow> slice;
        qsizetype made = 0; // the slice's first rows made so far (on the part's thread)
        std::unique_ptr<LocalSiblingTask> task;
    };

    // The list's storage, allocated before the parts start and its rows made
    // by the parts: each makes and fills its own slice, so none is copied to
    // join them, and the fresh pages are first touched on the parts' threads,
    // not all on the job's. (Qt 6.4's list cannot grow over rows made in place.)
    using Block = QArrayDataPointer<LedgerJournalRow>;
    Block m_rows;
    qsizetype m_count = 0;
    std::vector<Part> m_parts;
    bool m_taken = false;
};
