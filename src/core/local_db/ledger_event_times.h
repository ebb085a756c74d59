#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QHash>
#include <QList>
#include <QString>

// Overlays the moment an operation happened on the device that made it onto
// rows that carry only the time they were written or pulled. Events come from
// audit rows, queued outbox operations and server movement contexts, indexed
// by operation id (a context beats an outbox row, which beats an audit row).
// Writes "movement_context", "movement_event_at" and, where the rules say so,
// `happened_at` onto the rows, in memory only. The ledger lays the same events
// over its journal rows (LedgerJournalTimes).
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
    void applyTo(const QList<TableRows>& tables) const;
    // The indexed events by operation id.
    const QHash<QString, QVariantMap>& events() const { return m_events; }

    static void apply(const Sources& sources, const QList<TableRows>& tables);

private:
    QHash<QString, QVariantMap> m_events;     // by operation id
    QHash<QString, DbRows> m_auditsByInvoice; // by invoice id or document id
};
