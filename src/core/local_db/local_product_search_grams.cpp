#include "local_db/local_product_search_grams.h"

#include <QSet>

namespace {

const QString kGrams = QStringLiteral("local_product_search_grams");
// 1, 2, 3 … up to the length of the longest text stored: substr() positions.
const QString kPositions = QStringLiteral("local_product_search_positions");
constexpr int kFirstPositions = 1024;
// Doublings from kFirstPositions that reach SQLite's longest text (a billion bytes).
constexpr int kDoublings = 20;

// The pieces of the text expression `text`.
QString piecesOf(const QString& text) {
    return QStringLiteral("SELECT substr(%1, i, 3) AS gram FROM %2 WHERE i <= length(%1) - 2").arg(text, kPositions);
}

QString lowerName(const QString& row) { return QStringLiteral("lower(%1.name)").arg(row); }
QString lowerBarcode(const QString& row) { return QStringLiteral("lower(%1.barcode)").arg(row); }

// The longest text of `row` (a trigger's NEW, or a product).
QString longestText(const QString& row) {
    return QStringLiteral("max(length(%1.name), COALESCE(length(%1.barcode), 0))").arg(row);
}

// Adds positions up to `length` - 2, at most doubling them; the range is empty
// (one seek) when there are enough.
QString growPositionsTo(const QString& length) {
    return QStringLiteral("INSERT INTO %1 (i) SELECT i + (SELECT max(i) FROM %1) FROM %1 "
                          "WHERE i <= %2 - 2 - (SELECT max(i) FROM %1);")
        .arg(kPositions, length);
}

// Before a row is written, the positions reach its longest text. A trigger has
// no loops: it carries kDoublings of the step above, and runs only for a text
// longer than any before.
QString positionsTrigger(const QString& name, const QString& event) {
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 BEFORE %2 ON v2_products FOR EACH ROW "
                          "WHEN %3 - 2 > (SELECT max(i) FROM %4) BEGIN %5 END;")
        .arg(name, event, longestText(QStringLiteral("NEW")), kPositions,
             growPositionsTo(longestText(QStringLiteral("NEW"))).repeated(kDoublings));
}

QString addPieces(const QString& row) {
    QString statements;
    for (const QString& text : {lowerName(row), lowerBarcode(row)})
        statements += QStringLiteral("INSERT OR IGNORE INTO %1 (gram, product_rowid) SELECT gram, %2.rowid FROM (%3);")
                          .arg(kGrams, row, piecesOf(text));
    return statements;
}

QString dropPieces(const QString& row) {
    return QStringLiteral("DELETE FROM %1 WHERE product_rowid = %2.rowid AND gram IN (%3 UNION ALL %4);")
        .arg(kGrams, row, piecesOf(lowerName(row)), piecesOf(lowerBarcode(row)));
}

QStringList triggers() {
    const QString fresh = QStringLiteral("NEW");
    const QString old = QStringLiteral("OLD");
    return {
        positionsTrigger(QStringLiteral("trg_product_search_positions_insert"), QStringLiteral("INSERT")),
        positionsTrigger(QStringLiteral("trg_product_search_positions_update"), QStringLiteral("UPDATE OF name, barcode")),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_product_search_insert AFTER INSERT ON v2_products BEGIN %1 END;")
            .arg(addPieces(fresh)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_product_search_delete AFTER DELETE ON v2_products BEGIN %1 END;")
            .arg(dropPieces(old)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_product_search_update AFTER UPDATE OF name, barcode ON v2_products "
                       "FOR EACH ROW WHEN OLD.name IS NOT NEW.name OR OLD.barcode IS NOT NEW.barcode BEGIN %1 %2 END;")
            .arg(dropPieces(old), addPieces(fresh)),
    };
}

bool tableExists(TavlemDatabaseExecutor& db) {
    return !db.selectOne(QStringLiteral("SELECT 1 AS found FROM sqlite_master WHERE type = 'table' AND name = ?"), {kGrams})
                .isEmpty();
}

// The stored products' pieces, in key order (a b-tree filled in order is filled fast).
void fill(TavlemDatabaseExecutor& db) {
    const QString longest = QStringLiteral("(SELECT max(%1) FROM v2_products p)").arg(longestText(QStringLiteral("p")));
    for (int i = 0; i < kDoublings; ++i) db.execute(growPositionsTo(longest));
    const QString pieces = QStringLiteral("SELECT substr(%1, s.i, 3) AS gram, p.rowid AS product_rowid FROM v2_products p "
                                          "JOIN %2 s ON s.i <= length(%1) - 2");
    db.execute(QStringLiteral("INSERT OR IGNORE INTO %1 (gram, product_rowid) SELECT gram, product_rowid FROM (%2 UNION ALL %3) "
                              "ORDER BY gram, product_rowid")
                   .arg(kGrams, pieces.arg(lowerName(QStringLiteral("p")), kPositions),
                        pieces.arg(lowerBarcode(QStringLiteral("p")), kPositions)));
}

} // namespace

namespace LocalProductSearchGrams {

void install(TavlemDatabaseExecutor& db) {
    const bool fresh = !tableExists(db);
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (i INTEGER PRIMARY KEY);").arg(kPositions));
    db.execute(QStringLiteral("INSERT OR IGNORE INTO %1 (i) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                              "SELECT i + 1 FROM n WHERE i < ?) SELECT i FROM n")
                   .arg(kPositions),
               {kFirstPositions});
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n"
                              "  gram TEXT NOT NULL,\n"
                              "  product_rowid INTEGER NOT NULL,\n"
                              "  PRIMARY KEY (gram, product_rowid)\n"
                              ") WITHOUT ROWID;")
                   .arg(kGrams));
    if (fresh) fill(db);
    for (const QString& statement : triggers()) db.execute(statement);
}

std::optional<QString> narrowestGram(TavlemDatabaseExecutor& db, const QString& search) {
    const DbRows pieces = db.select(piecesOf(QStringLiteral("?1")) + QStringLiteral(" ORDER BY i DESC"), {search});
    // From the end: the last letters typed tend to narrow most, and each count
    // stops at the fewest found so far.
    std::optional<QString> narrowest;
    int fewest = kMaxCandidates + 1;
    QSet<QString> counted;
    for (const DbRow& piece : pieces) {
        const QString gram = piece.value(QStringLiteral("gram")).toString();
        if (counted.contains(gram)) continue;
        counted.insert(gram);
        const int count = db.selectOne(QStringLiteral("SELECT count(*) AS n FROM (SELECT 1 FROM %1 WHERE gram = ? LIMIT ?)")
                                           .arg(kGrams),
                                       {gram, fewest})
                              .value(QStringLiteral("n"))
                              .toInt();
        if (count >= fewest) continue;
        narrowest = gram;
        fewest = count;
        if (count == 0) break;
    }
    return narrowest;
}

} // namespace LocalProductSearchGrams
