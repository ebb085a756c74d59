#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QString>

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

// The shop's groups: product_id, firebase_product_doc_id, product_name and
// category_name of the group's latest sale line, and last_sale, the greatest
// COALESCE(happened_at, created_at) of its live sale invoices (text order).
DbRows read(TavlemDatabaseExecutor& db, const QString& shopId);

} // namespace LocalProductLastSales
