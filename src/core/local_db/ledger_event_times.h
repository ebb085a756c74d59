#pragma once

#include "ledger/ledger_journal_row.h"
#include "local_db/tavlem_database_executor.h"

#include <QHash>
#include <QList>
#include <QString>

// Overlays the moment an operation happened on the device that made it onto
// rows that carry only the time they were written or pulled. Events come from
// audit rows, queued outbox operations and server movement contexts, indexed
// by operation id (a context beats an outbox row, which beats an audit row).
// Writes "movement_context", "movement_event_at" and, where the rules say so,
// `happened_at` onto the rows, in memory only.
class LedgerEventTimes {
public:
    // The rows events are read from.
    struct Sources {
        DbRows audits;
        DbRows contexts;
        DbRows outbox;
    };
    // Business rows of one table, changed in place. "v2_invoices" and
    // "v2_treasuries" have rules of their own; every other table is alike.
    struct TableRows {
        QString table;
        DbRows* rows = nullptr;
    };

    // Indexes the sources' events.
    explicit LedgerEventTimes(const Sources& sources);
    // The two halves of apply(), in either order: neither reads what the other writes.
    void applyTo(const QList<TableRows>& tables) const;
    void applyTo(QList<LedgerJournalRow>& journal) const;

    // Journal rows as the server sends them: the times and the "after_row" written back onto the maps.
    static void apply(const Sources& sources, DbRows* journal, const QList<TableRows>& tables);

private:
    QHash<QString, QVariantMap> m_events;         // by operation id
    QHash<QString, DbRows> m_auditsByInvoice;     // by invoice id or document id
};
