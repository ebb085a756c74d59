#include "ledger/ledger_journal_legs.h"

#include "ledger/ledger_build_names.h"
#include "ledger/ledger_journal_sources.h"
#include "ledger/pool_blocks.h"

#include <QFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// An id's value, decided by its text alone. Whole numbers in digits ("12",
// "12.0"), the usual ids, are read here: a text to double conversion for
// each would cost more than the set it saves.
std::optional<double> idValue(const QString& id) {
    qint64 whole = 0;
    qsizetype digits = 0;
    for (; digits < id.size() && digits < 16; ++digits) {
        const char16_t c = id[digits].unicode();
        if (c < u'0' || c > u'9') break;
        whole = whole * 10 + (c - u'0');
    }
    if (digits > 0 && digits < 16 && (digits == id.size() || QStringView(id).sliced(digits) == u".0"))
        return double(whole);
    bool ok = false;
    const double value = id.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// The journal rows in id order, each id's first row only. Journal leg keys
// never meet local ones, so they need no entry in the seen-legs set.
std::vector<const LedgerJournalRow*> distinctJournalRows(const QList<LedgerJournalRow>& journal) {
    // Sorted by numbers kept beside the rows, not read through them; the
    // journal usually arrives in order already. The rows lie far apart:
    // their numbers and ids are read on the pool.
    std::vector<std::pair<double, const LedgerJournalRow*>> numbered(size_t(journal.size()));
    std::vector<char> blocksReadAsNumbers((numbered.size() + kPoolBlock - 1) / kPoolBlock);
    forEachBlockOnPool(numbered.size(), [&](size_t first, size_t last) {
        bool readAsNumbers = true;
        for (size_t i = first; i < last; ++i) {
            const LedgerJournalRow& row = journal[qsizetype(i)];
            numbered[i] = {row.number, &row};
            readAsNumbers = readAsNumbers && idValue(row.id) == row.number;
        }
        blocksReadAsNumbers[first / kPoolBlock] = readAsNumbers;
    });
    // Whether every journal id reads as its row's number, the journal's usual case.
    const bool idsReadAsTheirNumbers = std::all_of(blocksReadAsNumbers.begin(), blocksReadAsNumbers.end(),
                                                   [](char readAsNumbers) { return readAsNumbers != 0; });
    // In order when each number is at most the next; a NaN is never, so it gets sorted as before.
    const auto outOfOrder = [](const auto& a, const auto& b) { return !(a.first <= b.first); };
    if (std::adjacent_find(numbered.begin(), numbered.end(), outOfOrder) != numbered.end())
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const LedgerJournalRow*> distinct;
    distinct.reserve(numbered.size());
    if (!idsReadAsTheirNumbers) {
        QSet<QString> seen;
        seen.reserve(qsizetype(numbered.size()));
        for (const auto& [number, row] : numbered)
            if (LedgerBuild::insertNew(seen, row->id)) distinct.push_back(row);
        return distinct;
    }
    // Equal ids have equal numbers here, so a repeated id lies in the run
    // of its first row's number: only that run's kept rows are compared.
    size_t runStart = 0;
    for (size_t i = 0; i < numbered.size(); ++i) {
        if (i > 0 && numbered[i].first != numbered[i - 1].first) runStart = distinct.size();
        const QString& id = numbered[i].second->id;
        if (std::none_of(distinct.begin() + qsizetype(runStart), distinct.end(),
                         [&id](const LedgerJournalRow* kept) { return kept->id == id; }))
            distinct.push_back(numbered[i].second);
    }
    return distinct;
}

void fillJournalLeg(LedgerLeg& leg, const LedgerJournalRow& row) {
    leg.account = row.account;
    leg.delta = row.delta;
    leg.description = row.description;
    leg.sourceTable = row.sourceTable;
    leg.sourceId = row.sourceId;
    leg.operationId = row.operationId;
    leg.action = row.action;
    leg.snapshot = row.snapshot;
    leg.checkpoint = row.checkpoint;
}

} // namespace

void LedgerJournalLegs::make(const QList<LedgerJournalRow>& journal, LedgerJournalSources& sources,
                             std::vector<LedgerLeg*>& legs, LedgerStore<LedgerLeg>& store) {
    const std::vector<const LedgerJournalRow*> rows = distinctJournalRows(journal);
    // The sources read the rows alone: indexed beside the legs' making.
    QFuture<void> indexed = QtConcurrent::run([&sources, &rows] {
        for (const LedgerJournalRow* row : rows) sources.add(*row);
    });
    // A journal leg reads its row alone: made on the pool, each block of
    // rows in a store of its own, so that the legs' memory is first touched
    // by several threads.
    const size_t first = legs.size();
    legs.resize(first + rows.size());
    std::vector<LedgerStore<LedgerLeg>> stores((rows.size() + kPoolBlock - 1) / kPoolBlock);
    forEachBlockOnPool(rows.size(), [&](size_t begin, size_t end) {
        LedgerStore<LedgerLeg>& blockStore = stores[begin / kPoolBlock];
        for (size_t i = begin; i < end; ++i) {
            LedgerLeg* leg = blockStore.add();
            fillJournalLeg(*leg, *rows[i]);
            leg->key = QStringLiteral("journal:") + rows[i]->id;
            leg->time = rows[i]->time();
            legs[first + i] = leg;
        }
    });
    for (LedgerStore<LedgerLeg>& blockStore : stores) store.adopt(std::move(blockStore));
    indexed.waitForFinished();
}
