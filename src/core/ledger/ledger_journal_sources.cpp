/*
 * Keeps running totals per source row: add() files a journal row under up to three keys, and
 * addTo() finds or makes each key's entry with the same hash and equality that find() uses.
 */
#include "ledger/ledger_journal_sources.h"

#include "ledger/ledger_build_names.h"

namespace {

auto sameSource(const SourceKey& key) {
    return [&key](const JournalSource& source) { return source.key == key; };
}

} // namespace

void LedgerJournalSources::add(const LedgerJournalRow& row) {
    addTo({row.sourceTable, row.sourceId}, row);
    const QString& docId = row.snapshot.fields().documentId;
    // Without the second test, a document id equal to the source id would count the delta twice
    // under one key.
    if (!docId.isEmpty() && docId != row.sourceId) addTo({row.sourceTable, docId}, row);
    if (row.sourceTable == LedgerBuild::kWarehouseStocks) addTo({row.sourceTable, row.account.key}, row);
}

const JournalSource* LedgerJournalSources::find(const SourceKey& key) const {
    return m_index.find(key.hash(), sameSource(key));
}

void LedgerJournalSources::addTo(const SourceKey& key, const LedgerJournalRow& row) {
    const auto made = [this, &key] {
        JournalSource* source = m_store.add();
        source->key = key;
        return source;
    };
    JournalSource* source = m_index.findOrAdd(key.hash(), sameSource(key), made);
    source->totals.add(row.account.key, row.delta);
    // The last row added wins, so callers must add rows in journal order.
    source->last = &row;
}
