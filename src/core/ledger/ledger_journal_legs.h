#pragma once

#include "ledger/ledger_journal_row.h"
#include "ledger/movement_ledger.h"

#include <QList>

#include <vector>

class LedgerJournalSources;

// The journal's legs: one for each distinct journal row, in id order.
namespace LedgerJournalLegs {

// Appends the legs to `legs`, made in `store`, and counts every row for its
// source in `sources` meanwhile.
void make(const QList<LedgerJournalRow>& journal, LedgerJournalSources& sources, std::vector<LedgerLeg*>& legs,
          LedgerStore<LedgerLeg>& store);

} // namespace LedgerJournalLegs
