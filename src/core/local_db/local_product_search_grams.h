#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QString>

#include <optional>

// Every three-letter piece of each product's lower-cased name and barcode
// (lower() as SQLite has it), with the product's rowid, kept by triggers as
// products are written. A text containing a search contains each piece of
// it, so one piece's products are a superset of the matches: a search walks
// those instead of every product of the shop.
//
// Pieces are counted in characters as SQLite's substr() counts them; the
// search picks its pieces with the same function, so both sides agree.
namespace LocalProductSearchGrams {

// Above this many products a piece narrows too little to beat a walk in name order.
constexpr int kMaxCandidates = 25000;

// Creates the tables and the triggers; fills the pieces from the stored
// products when the table is new.
void install(TavlemDatabaseExecutor& db);

// The piece of `search` held by the fewest products, when one is held by at
// most kMaxCandidates; none for a search shorter than three characters.
std::optional<QString> narrowestGram(TavlemDatabaseExecutor& db, const QString& search);

} // namespace LocalProductSearchGrams
