#include "local_db/local_product_search_grams.h"

#include <QElapsedTimer>
#include <QSet>

namespace {

const QString kGrams = QStringLiteral("local_product_search_grams");
// 1, 2, 3 … up to the length of the longest text stored: substr() positions.
const QString kPositions = QStringLiteral("local_product_search_positions");
constexpr int kFirstPositions = 1024;
// One row while a bulk write runs; the products it wrote wait in kNoted.
const QString kBulk = QStringLiteral("local_product_search_bulk");
const QString kNoted = QStringLiteral("local_product_search_noted");
// The noted products' pieces, gathered in memory before they are stored in key order.
const QString kGathered = QStringLiteral("temp.local_product_search_gathered");
// Units of the bulk pass: products gathered, pieces stored, per statement.
constexpr int kProductsPerGather = 64;
constexpr int kPiecesPerStore = 2048;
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
    return QStringLiteral(
               "INSERT INTO %1 (i) SELECT i + (SELECT max(i) FROM %1) FROM %1 "
               "WHERE i <= %2 - 2 - (SELECT max(i) FROM %1);")
        .arg(kPositions, length);
}

// Before a row is written, the positions reach its longest text. A trigger has
// no loops: it carries kDoublings of the step above, and runs only for a text
// longer than any before.
QString positionsTrigger(const QString& name, const QString& event) {
    return QStringLiteral(
               "CREATE TRIGGER IF NOT EXISTS %1 BEFORE %2 ON v2_products FOR EACH ROW "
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

QString whileBulk(bool running) {
    return QStringLiteral("%1EXISTS (SELECT 1 FROM %2)").arg(running ? QString() : QStringLiteral("NOT "), kBulk);
}

QString note(const QString& row) {
    return QStringLiteral("INSERT OR IGNORE INTO %1 (product_rowid) VALUES (%2.rowid);").arg(kNoted, row);
}

const QStringList kTriggerNames{
    QStringLiteral("trg_product_search_positions_insert"), QStringLiteral("trg_product_search_positions_update"),
    QStringLiteral("trg_product_search_insert"),           QStringLiteral("trg_product_search_insert_noted"),
    QStringLiteral("trg_product_search_delete"),           QStringLiteral("trg_product_search_update"),
    QStringLiteral("trg_product_search_update_noted")};

QStringList triggers() {
    const QString fresh = QStringLiteral("NEW");
    const QString old = QStringLiteral("OLD");
    const QString renamed = QStringLiteral("(OLD.name IS NOT NEW.name OR OLD.barcode IS NOT NEW.barcode)");
    return {
        positionsTrigger(kTriggerNames[0], QStringLiteral("INSERT")),
        positionsTrigger(kTriggerNames[1], QStringLiteral("UPDATE OF name, barcode")),
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON v2_products FOR EACH ROW WHEN %2 BEGIN %3 END;")
            .arg(kTriggerNames[2], whileBulk(false), addPieces(fresh)),
        QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON v2_products FOR EACH ROW WHEN %2 BEGIN %3 END;")
            .arg(kTriggerNames[3], whileBulk(true), note(fresh)),
        QStringLiteral(
            "CREATE TRIGGER %1 AFTER DELETE ON v2_products BEGIN %2 DELETE FROM %3 WHERE product_rowid = OLD.rowid; END;")
            .arg(kTriggerNames[4], dropPieces(old), kNoted),
        QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF name, barcode ON v2_products FOR EACH ROW WHEN %2 AND %3 "
                       "BEGIN %4 %5 END;")
            .arg(kTriggerNames[5], renamed, whileBulk(false), dropPieces(old), addPieces(fresh)),
        QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF name, barcode ON v2_products FOR EACH ROW WHEN %2 AND %3 "
                       "BEGIN %4 %5 END;")
            .arg(kTriggerNames[6], renamed, whileBulk(true), dropPieces(old), note(fresh)),
    };
}

bool tableExists(TavlemDatabaseExecutor& db) {
    return !db.selectOne(QStringLiteral("SELECT 1 AS found FROM sqlite_master WHERE type = 'table' AND name = ?"),
                         {kGrams})
                .isEmpty();
}

// The stored products' pieces, in key order (a b-tree filled in order is filled fast).
void fill(TavlemDatabaseExecutor& db) {
    const QString longest = QStringLiteral("(SELECT max(%1) FROM v2_products p)").arg(longestText(QStringLiteral("p")));
    for (int i = 0; i < kDoublings; ++i) db.execute(growPositionsTo(longest));
    const QString pieces = QStringLiteral(
        "SELECT substr(%1, s.i, 3) AS gram, p.rowid AS product_rowid FROM v2_products p "
        "JOIN %2 s ON s.i <= length(%1) - 2");
    db.execute(QStringLiteral(
                   "INSERT OR IGNORE INTO %1 (gram, product_rowid) SELECT gram, product_rowid FROM (%2 UNION ALL %3) "
                   "ORDER BY gram, product_rowid")
                   .arg(kGrams, pieces.arg(lowerName(QStringLiteral("p")), kPositions),
                        pieces.arg(lowerBarcode(QStringLiteral("p")), kPositions)));
}

// A bulk write runs, or left products without their pieces.
bool bulkWritePending(TavlemDatabaseExecutor& db) {
    return !db.selectOne(
                  QStringLiteral("SELECT 1 AS pending WHERE EXISTS (SELECT 1 FROM %1) OR EXISTS (SELECT 1 FROM %2)")
                      .arg(kNoted, kBulk))
                .isEmpty();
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
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (started INTEGER);").arg(kBulk));
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (product_rowid INTEGER PRIMARY KEY);").arg(kNoted));
    if (fresh) fill(db);
    // Made anew at each open: a file written by an older version has other bodies under these names.
    for (const QString& name : kTriggerNames) db.execute(QStringLiteral("DROP TRIGGER IF EXISTS %1;").arg(name));
    for (const QString& statement : triggers()) db.execute(statement);
}

void finishCutShortBulkWrite(TavlemDatabaseExecutor& db) {
    if (!bulkWritePending(db)) return;
    BulkWrite pass(db);
    while (!pass.writeSlice(1000)) {}
}

void BulkWrite::begin(TavlemDatabaseExecutor& db) {
    db.execute(QStringLiteral("INSERT INTO %1 (started) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM %1)").arg(kBulk));
}

BulkWrite::BulkWrite(TavlemDatabaseExecutor& db) : m_db(db) {}

bool BulkWrite::writeSlice(int budgetMs) {
    if (!m_started) {
        // Products written from here on get their pieces from the triggers again.
        m_db.execute(QStringLiteral("DELETE FROM %1").arg(kBulk));
        m_db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (gram TEXT NOT NULL, product_rowid INTEGER "
                                    "NOT NULL, PRIMARY KEY (gram, product_rowid)) WITHOUT ROWID;")
                         .arg(kGathered));
        m_db.execute(QStringLiteral("DELETE FROM %1").arg(kGathered));
        m_started = true;
    }
    QElapsedTimer clock;
    clock.start();
    do {
        if (!m_gathered) {
            m_gathered = gatherSlice();
        } else if (storeSlice()) {
            m_db.execute(QStringLiteral("DELETE FROM %1").arg(kNoted));
            return true;
        }
    } while (clock.elapsed() < budgetMs);
    return false;
}

// The pieces of the next few noted products; true when none is left.
bool BulkWrite::gatherSlice() {
    const QVariant last =
        m_db.selectOne(QStringLiteral("SELECT max(product_rowid) AS last FROM (SELECT product_rowid "
                                      "FROM %1 WHERE product_rowid > ? ORDER BY product_rowid LIMIT ?)")
                           .arg(kNoted),
                       {m_lastGathered, kProductsPerGather})
            .value(QStringLiteral("last"));
    if (last.isNull()) return true;
    const QString pieces = QStringLiteral(
        "SELECT substr(%1, s.i, 3) AS gram, p.rowid AS product_rowid FROM v2_products p JOIN %2 s "
        "ON s.i <= length(%1) - 2 WHERE p.rowid IN (SELECT product_rowid FROM %3 WHERE product_rowid > ?1 AND "
        "product_rowid <= ?2)");
    m_db.execute(QStringLiteral("INSERT OR IGNORE INTO %1 (gram, product_rowid) %2 UNION ALL %3")
                     .arg(kGathered, pieces.arg(lowerName(QStringLiteral("p")), kPositions, kNoted),
                          pieces.arg(lowerBarcode(QStringLiteral("p")), kPositions, kNoted)),
                 {m_lastGathered, last});
    m_lastGathered = last.toLongLong();
    return false;
}

// Stores the next run of gathered pieces in key order; true when none is left.
bool BulkWrite::storeSlice() {
    const DbRow upper = m_db.selectOne(
        QStringLiteral("SELECT gram, product_rowid FROM %1 ORDER BY gram, product_rowid LIMIT 1 OFFSET ?")
            .arg(kGathered),
        {kPiecesPerStore - 1});
    const QString upTo = upper.isEmpty() ? QString() : QStringLiteral(" WHERE (gram, product_rowid) <= (?, ?)");
    const QVariantList bound = upper.isEmpty() ? QVariantList()
                                               : QVariantList{upper.value(QStringLiteral("gram")),
                                                              upper.value(QStringLiteral("product_rowid"))};
    m_db.execute(QStringLiteral("INSERT OR IGNORE INTO %1 (gram, product_rowid) SELECT gram, product_rowid FROM %2%3 "
                                "ORDER BY gram, product_rowid")
                     .arg(kGrams, kGathered, upTo),
                 bound);
    m_db.execute(QStringLiteral("DELETE FROM %1%2").arg(kGathered, upTo), bound);
    return upper.isEmpty();
}

std::optional<QString> narrowestGram(TavlemDatabaseExecutor& db, const QString& search) {
    if (bulkWritePending(db)) return std::nullopt;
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
        const int count =
            db.selectOne(
                  QStringLiteral("SELECT count(*) AS n FROM (SELECT 1 FROM %1 WHERE gram = ? LIMIT ?)").arg(kGrams),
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
