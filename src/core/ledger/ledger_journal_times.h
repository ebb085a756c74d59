#pragma once

#include "ledger/ledger_journal_row.h"
#include "local_db/ledger_event_times.h"

#include <QList>

// The device's event times laid over the server's movement journal: each
// row's event goes into its snapshot as "movement_context" and, unless the row
// is a checkpoint, its own client time or else the event's time becomes its
// happening time (an update or deletion of a created row keeps its own).
namespace LedgerJournalTimes {
void applyTo(const LedgerEventTimes& times, QList<LedgerJournalRow>& journal);

// Journal rows as the server sends them: the times and the "after_row" written
// back onto the maps; the tables' rows as LedgerEventTimes::apply writes them.
void apply(const LedgerEventTimes::Sources& sources, DbRows& journal, const QList<LedgerEventTimes::TableRows>& tables);
} // namespace LedgerJournalTimes
