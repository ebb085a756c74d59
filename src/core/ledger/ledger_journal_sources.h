#pragma once

#include "ledger/flat_index.h"
#include "ledger/ledger_journal_row.h"
#include "ledger/movement_ledger.h"

#include <QHash>
#include <QString>
#include <QVarLengthArray>

#include <utility>

// The summed deltas of one source row per account key. A row nearly always
// moves one account, so a short list in place beats a hash per row.
class AccountTotals {
public:
    void add(const QString& key, double delta) {
        for (auto& [account, total] : m_totals)
            if (account == key) {
                total += delta;
                return;
            }
        m_totals.append({key, delta});
    }
    double value(const QString& key) const {
        for (const auto& [account, total] : m_totals)
            if (account == key) return total;
        return 0;
    }
    auto begin() const { return m_totals.begin(); }
    auto end() const { return m_totals.end(); }

private:
    QVarLengthArray<std::pair<QString, double>, 1> m_totals;
};

// A source row of the journal: its table and its id or document id.
struct SourceKey {
    QString table;
    QString id;
    bool operator==(const SourceKey&) const = default;
    size_t hash() const { return qHashMulti(QHashSeed::globalSeed(), table, id); }
};

struct JournalSource {
    SourceKey key;
    AccountTotals totals;
    const LedgerJournalRow* last = nullptr; // the source's latest journal row
};

// What the journal already booked of each source row, found by the row's
// table and id. Points into the journal rows, which must outlive it.
class LedgerJournalSources {
public:
    // Counts a journal row for its source under each name it is known by.
    void add(const LedgerJournalRow& row);
    const JournalSource* find(const SourceKey& key) const;

private:
    void addTo(const SourceKey& key, const LedgerJournalRow& row);

    LedgerStore<JournalSource> m_store;
    FlatIndex<JournalSource> m_index; // by source key
};
