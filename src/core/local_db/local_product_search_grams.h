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

// Fills the pieces of the products a bulk write left without them (one cut
// short when the application closed); costs one look when there are none.
void finishCutShortBulkWrite(TavlemDatabaseExecutor& db);

// A bulk write (a first pull of a whole shop): from begin() on, each product
// written is only noted; its pieces come later in one pass in key order,
// which costs a fraction of the scattered writes each row would make. Until
// that pass ends, searches walk the products in name order.
class BulkWrite {
public:
    static void begin(TavlemDatabaseExecutor& db);

    // The pass, a slice per call (each about `budgetMs`, inside the caller's
    // transaction): first the noted products' pieces are gathered in memory,
    // then written in key order. True once every piece is written.
    explicit BulkWrite(TavlemDatabaseExecutor& db);
    bool writeSlice(int budgetMs);

private:
    bool gatherSlice();
    bool storeSlice();

    TavlemDatabaseExecutor& m_db;
    bool m_started = false;
    bool m_gathered = false;
    qint64 m_lastGathered = 0;
};

// The piece of `search` held by the fewest products, when one is held by at
// most kMaxCandidates; none for a search shorter than three characters, and
// while a bulk write leaves products without their pieces.
std::optional<QString> narrowestGram(TavlemDatabaseExecutor& db, const QString& search);

} // namespace LocalProductSearchGrams
