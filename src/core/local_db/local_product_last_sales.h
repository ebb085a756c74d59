#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QList>
#include <QString>
#include <QVariant>

// The latest sale of every product line group (product id, else document id,
// else name; and category), kept by triggers as invoices and their lines are
// written, so the statistics need not aggregate every line ever sold.
//
// Inserts only ever raise a group's time. When a line that may carry the
// group's latest time goes (deleted, no longer a live sale, moved in time),
// the row is marked stale: the true time is at most the kept one. A later
// sale at or after it makes the row exact again (an invoice saved again puts
// its lines back at the same time); groups still stale are aggregated afresh
// from the lines when read.
namespace LocalProductLastSales {

// Creates the table and its triggers; fills the table from the
// stored lines when it is new.
void install(TavlemDatabaseExecutor& db);

// One group: the columns of its latest sale line, read without a map per row.
struct Group {
    QVariant productId; // null where the line has none, as the columns below
    QVariant firebaseProductDocId;
    QVariant productName;
    QVariant categoryName;
    // The greatest COALESCE(happened_at, created_at) of the group's live sale invoices (text order).
    QVariant lastSale;
};

// The shop's groups.
QList<Group> read(TavlemDatabaseExecutor& db, const QString& shopId);

// A group as it is kept: its key (product group and category), and whether
// its kept time may have gone with its line.
struct KeptGroup {
    QString key;
    Group group;
    bool stale = false;
};

// Every kept group of the shop.
QList<KeptGroup> readKept(TavlemDatabaseExecutor& db, const QString& shopId);
// The kept groups that the lines of `invoiceIds`, and the lines `lineIds`, fall in now.
QList<KeptGroup> readKeptOfLines(TavlemDatabaseExecutor& db, const QString& shopId, const QStringList& invoiceIds,
                                 const QStringList& lineIds);
// The shop's stale groups, each aggregated afresh from its lines.
QList<KeptGroup> readStale(TavlemDatabaseExecutor& db, const QString& shopId);

} // namespace LocalProductLastSales

// Its values move as they are: a growing list of 100k groups moves them without copying.
Q_DECLARE_TYPEINFO(LocalProductLastSales::Group, Q_RELOCATABLE_TYPE);
