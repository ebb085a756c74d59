#pragma once

#include "local_db/local_report_store.h"
#include "local_db/tavlem_database_executor.h"

#include <QList>
#include <QString>

#include <optional>

// A live line of a report invoice: its stored row and what matching it with
// the lines of returns reads.
struct ReportInvoiceLine {
    DbRow row;                    // every stored column
    QString identity;             // "id:<product>", else "name:<name>|category:<category>"
    double quantity = 0;          // a number, else its text parsed, else 0
    double returnedQuantity = 0;  // what the returns among the same read took back
};

// A live invoice of a report: its stored row with the operation's own event
// time projected onto it ("movement_context", "movement_event_at",
// `happened_at`), and its live lines in their stored order.
struct ReportInvoice {
    QString id;
    QString type;                   // as stored
    std::optional<qint64> eventAt;  // ms since the epoch; none when no time column parses
    DbRow row;
    QList<ReportInvoiceLine> lines;
};

// The invoices of a shop for a report, read over any connection: those of the
// period (all of them without one), newest event first, repair deliveries
// stored twice under one document id read once, the lines of sales and
// purchases with what returns of the same read took back. The rules are
// decided on typed rows; the stored rows are read only for what is kept.
namespace ReportInvoiceRead {

QList<ReportInvoice> read(TavlemDatabaseExecutor& database, const QString& shopId, const ReportPeriod& period);

// The map form: each invoice's row with its lines' rows under
// "v2_invoice_items", and "returned_qty" on the lines returns took back.
DbRows toRows(QList<ReportInvoice> invoices);

} // namespace ReportInvoiceRead
