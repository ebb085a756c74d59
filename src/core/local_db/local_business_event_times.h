#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QString>
#include <QStringList>

// Gathers the event sources of invoice rows from the local database (audit
// rows and their cached server copies, cached movement contexts, every queued
// outbox operation whatever its state) and overlays the operations' own event
// times onto the rows, in place (see LedgerEventTimes). Only the sources that
// concern the given rows are read.
class LocalBusinessEventTimes {
public:
    LocalBusinessEventTimes() = delete;

    static void projectInvoices(TavlemDatabaseExecutor& database, DbRows& invoices, const QString& shopId);

    // An SQL condition: `expression` (a stored time) may fall between ?2 and
    // ?3 (ISO date texts, NULL: open), or cannot be compared as text.
    static QString mayFallWithin(const QString& expression);
    // An SQL condition without parameters: `expression` cannot be compared as
    // an ISO time text (absent, not text, or not starting with a date).
    static QString cannotCompare(const QString& expression);
    // The indexes the reads of audit rows here walk (created with the schema).
    static QStringList indexStatements();

    // Which invoices of the shop may take an event time between ?2 and ?3:
    // the operation ids and the invoice ids or document ids of the sources
    // whose time may fall there. A wide net; projectInvoices decides.
    struct NearbyEvents {
        QStringList operationIds;
        QStringList invoiceKeys;
    };
    static NearbyEvents eventsNear(TavlemDatabaseExecutor& database, const QString& shopId, const QVariant& from,
                                   const QVariant& to);
};
