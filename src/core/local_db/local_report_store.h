#pragma once

#include "local_db/tavlem_database_executor.h"
#include "models/history_row.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A period of the reports: from `start`; up to the end of `end`'s local day.
// Either bound may be left open.
struct ReportPeriod {
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
};

// What a caller makes of a history read's rows: each invoice, then each of
// its live lines in their stored order (a line carries "returned_qty" when
// returns took some of it back). Called on the thread that reads them: what
// it keeps of a long history then takes the place of the rows let go,
// instead of piling up beside them.
struct HistoryRowsReader {
    std::function<void(const HistoryRow& invoice)> invoice;
    std::function<void(const HistoryRow& line)> line;
};

// Who takes the rows of a read that may be cut into parts read at once, each
// on a thread of its own and handed to a reader of its own: `part` makes one
// reader per part, on the calling thread, before any part is read. A part
// holds whole invoices; the parts together hold each once, in no given order.
struct HistoryRowsReaders {
    std::function<HistoryRowsReader()> part;
    // The fewest invoices a part is cut for: a part's thread and connection
    // cost more than one reader's few rows.
    qsizetype invoicesPerPart = 10000;
};

// The read-only queries of the history of operations and of the statistics.
// Holds no state: every call reads the database afresh. Rows come back as
// column -> value maps the caller may change.
class LocalReportStore {
public:
    static LocalReportStore& instance();

    // The shop's live invoices, newest event first, each with its live lines
    // under "v2_invoice_items". The operations' own event times are projected
    // onto the rows ("movement_context", "movement_event_at", `happened_at`)
    // before the period is applied; repair deliveries stored twice under one
    // document id come back once; lines of sales and purchases carry
    // "returned_qty" when returns among the result took some of them back.
    DbRows fetchInvoicesWithItems(const QString& shopId, const ReportPeriod& period = {});
    // The same read on a read-only connection of its own, off the calling
    // thread, so that a long history does not hold the screen.
    QCoro::Task<DbRows> fetchInvoicesWithItemsInBackground(QString shopId, ReportPeriod period = {});
    // The history's read, off the calling thread, handed to `take` there: the
    // same rows with only the columns the history shows and searches (the
    // whole history in parts read at once, in no given order), and the
    // lines of a period's sales and purchases carry what every return of the
    // shop took back, as in the whole history, whichever day the return fell on.
    QCoro::Task<void> fetchHistoryInBackground(QString shopId, ReportPeriod period, HistoryRowsReaders take);
    // The first `count` rows of the whole history's read, read without the
    // others and handed to `take` as above: the newest invoices, their lines
    // carrying what every return of the shop took back.
    QCoro::Task<void> fetchNewestHistoryInBackground(QString shopId, qsizetype count, HistoryRowsReader take);
    // The shop's live debt transactions of the period, newest first.
    DbRows fetchTransactions(const QString& shopId, const ReportPeriod& period = {});
    // The shop's live, active products by name, letter case ignored.
    DbRows fetchProducts(const QString& shopId);

    // The indexes the history reads through.
    static QStringList indexStatements();

private:
    LocalReportStore() = default;
};
