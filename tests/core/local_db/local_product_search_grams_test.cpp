// The product search and the classification lookup read side structures (the
// products' three-letter pieces, an index by classification); they must
// answer exactly as the plain reads over the products table: same rows, same
// order, same matching of case, Arabic, blanks and wildcard characters, also
// after products are renamed, re-coded, deleted or added, and on a file
// written before the pieces existed.
#include "local_db/local_product_search_grams.h"
#include "local_db/local_product_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/local_warehouse_backend.h"
#include "support/temp_app_dir.h"

namespace {

const QString kSearchShop = QStringLiteral("shop-1");

// The search as a walk over the name index: the rule the pieces must keep.
QStringList searchByWalk(TavlemDatabaseExecutor& db, const QString& query, int limit) {
    // The query loses its outer blanks and is lowered by Qt, while the columns are lowered by
    // SQL's lower(). For letters outside ASCII the two foldings may differ, which the queries with
    // É, ü and Greek letters exercise.
    const QString search = query.trimmed().toLower();
    QString pattern = search;
    // The backslash has to be doubled first, or the ones put before % and _ would be doubled too
    // and stop escaping. For 50% the pattern becomes %50\%%, which matches a real percent sign;
    // likewise a_b does not match aXb.
    pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    pattern.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    pattern.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    pattern = QLatin1Char('%') + pattern + QLatin1Char('%');
    // Numbered placeholders let both reads take the same four arguments, even where one does not
    // mention ?2 or ?3. A null is_deleted counts as not deleted and a null is_active as active.
    const QString visible =
        QStringLiteral("shop_id = ?1 AND COALESCE(is_deleted, 0) = 0 AND COALESCE(is_active, 1) = 1 ");
    // First come the products whose whole barcode is the query or, for an empty query, those
    // without a barcode. The comparison on the untrimmed barcode keeps out one stored with blanks
    // around it; such a row can still match in the second read.
    const QString exact = search.isEmpty() ? QStringLiteral("AND COALESCE(barcode, '') = '' ")
                                           : QStringLiteral(
                                                 "AND barcode IS NOT NULL AND length(trim(barcode)) > 0 "
                                                 "AND lower(trim(barcode)) = ?2 AND lower(barcode) = ?2 ");
    // Leaves out what the first read covers, so no id is listed twice. An empty query takes the
    // visible products with a non-empty barcode here.
    const QString others = QStringLiteral(
        "AND lower(COALESCE(barcode, '')) <> ?2 AND "
        "(?2 = '' OR lower(name) LIKE ?3 ESCAPE '\\' OR lower(COALESCE(barcode, '')) LIKE ?3 ESCAPE '\\') ");
    // INDEXED BY makes SQLite use this index or fail, so the expected answer cannot quietly come
    // from another plan. Names equal under NOCASE come in index order, and the search has to give
    // that order too.
    const QString walk =
        QStringLiteral("SELECT id FROM v2_products INDEXED BY idx_v2_products_shop_name_search WHERE ");
    const QString byName = QStringLiteral("ORDER BY name COLLATE NOCASE LIMIT ?4");
    QStringList ids;
    for (const DbRow& row : db.select(walk + visible + exact + byName, {kSearchShop, search, pattern, limit}))
        ids << row.value(QStringLiteral("id")).toString();
    // A negative limit means no limit to SQLite and is passed on as it is. Otherwise the second
    // read fills what the first left: on the rows of SetUp, cable with limit 3 first gives g10,
    // whose barcode is cable, then rest is 2 and Adapter (barcode CABLE-9) and one of the Cable
    // USB twins follow.
    const int rest = limit < 0 ? limit : limit - int(ids.size());
    if (rest == 0) return ids;
    for (const DbRow& row : db.select(walk + visible + others + byName, {kSearchShop, search, pattern, rest}))
        ids << row.value(QStringLiteral("id")).toString();
    return ids;
}

// The classifications as every visible row of the categories numbered in list
// order (rows without one have nothing to offer and are left out).
QStringList classificationsByRows(TavlemDatabaseExecutor& db, const QStringList& categories) {
    QVariantList args{kSearchShop};
    for (const QString& name : categories) args << name;
    // One mark per name without the last comma: two names give ?,?. It needs at least one name,
    // since chopped(1) may not be called on an empty string.
    const QString marks = QStringLiteral("?,").repeated(categories.size()).chopped(1);
    QStringList values;
    // A value found in several rows takes the smallest position among them: Kind A is placed by
    // c06, not by the older c12. Hidden rows are filtered before the numbering, so they cannot
    // lend their position to a value.
    for (const DbRow& row : db.select(
             QStringLiteral("SELECT classification_name FROM (SELECT classification_name, row_number() OVER "
                            "(ORDER BY created_at DESC, name COLLATE NOCASE ASC, id ASC) AS position FROM v2_products "
                            "WHERE shop_id = ? AND category_name IN (%1) AND classification_name IS NOT NULL AND "
                            "COALESCE(is_deleted, 0) = 0 AND "
                            "COALESCE(main_visible, 1) = 1 AND COALESCE(is_active, 1) = 1) "
                            "GROUP BY classification_name ORDER BY min(position)")
                 .arg(marks),
             args))
        values << row.value(QStringLiteral("classification_name")).toString();
    return values;
}

// Starts each test with hand-picked products (g0 to g21), one name of over 1500 letters and 400
// numbered products (n0 to n399), and compares the real search with searchByWalk.
class ProductSearchPiecesTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        // Names and barcodes that differ only in case, blanks or wildcard
        // characters, in Arabic and other scripts, twins under one name, and
        // rows the search must leave out (deleted, inactive, another shop).
        const struct {
            const char* name;
            // A null pointer is stored as NULL and stays apart from the empty string, so both ways
            // of having no barcode are present.
            const char* barcode;
            const char* shop;
            int deleted;
            int active;
        } goods[] = {
            {"Cable USB", "ABC-1", "shop-1", 0, 1},
            {"cable usb", "abc-2", "shop-1", 0, 1},
            {"CABLE usb", nullptr, "shop-1", 0, 1},
            {"cable usb", "", "shop-1", 0, 1},
            {"Cable old", "old-1", "shop-1", 1, 1},
            {"cable off", nullptr, "shop-1", 0, 0},
            {"Cable USB", "shop2-1", "shop-2", 0, 1},
            {"شاحن سريع 20 وات", "6221", "shop-1", 0, 1},
            {"شاحن  سريع", "6222", "shop-1", 0, 1},
            {"  شاحن عادي  ", nullptr, "shop-1", 0, 1},
            {"كابل تايب سي", "cable", "shop-1", 0, 1},
            {"خصم 50%", "50%", "shop-1", 0, 1},
            {"a_b", nullptr, "shop-1", 0, 1},
            {"aXb", nullptr, "shop-1", 0, 1},
            {"back\\slash", nullptr, "shop-1", 0, 1},
            {"CAFÉ Ünïcödé", "ÉÉÉ", "shop-1", 0, 1},
            {"café ünïcödé", nullptr, "shop-1", 0, 1},
            {"ΑΒΓ δέλτα", nullptr, "shop-1", 0, 1},
            {"😀 box 😀", "😀😀😀", "shop-1", 0, 1},
            {"ab", "ab", "shop-1", 0, 1},
            {"x", nullptr, "shop-1", 0, 1},
            {"Adapter", "CABLE-9", "shop-1", 0, 1},
        };
        // The ids follow the order of the list: g0 is the first Cable USB, g13 is aXb. The tests
        // edit rows by these ids, so a product added in the middle would shift them.
        int i = 0;
        for (const auto& g : goods) {
            db().execute(
                QStringLiteral("INSERT INTO v2_products (id, shop_id, name, category_name, barcode, is_deleted, "
                               "is_active, created_at, updated_at) VALUES (?, ?, ?, 'عام', ?, ?, ?, ?, ?)"),
                {QStringLiteral("g%1").arg(i++), QString::fromUtf8(g.shop), QString::fromUtf8(g.name),
                 g.barcode ? QVariant(QString::fromUtf8(g.barcode)) : QVariant(), g.deleted, g.active,
                 QStringLiteral("2026-01-01T10:00:00.000"), QStringLiteral("2026-01-01T10:00:00.000")});
        }
        // Longer than any name before it.
        db().execute(
            QStringLiteral("INSERT INTO v2_products (id, shop_id, name, category_name, created_at, updated_at) "
                           "VALUES ('long', 'shop-1', replace(hex(zeroblob(1500)), '00', 'ب') || 'نهاية', 'عام', "
                           "'2026-01-01', '2026-01-01')"));
        // Many names sharing their pieces: some pieces are common, others rare.
        db().execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 399) "
            "INSERT INTO v2_products (id, shop_id, name, category_name, barcode, created_at, updated_at) "
            "SELECT 'n' || i, 'shop-1', 'Product ' || i, 'عام', '62' || printf('%05d', i), "
            "'2026-01-01', '2026-01-01' FROM n"));
    }
    // Asked for anew at each use, because one test closes the database halfway and goes on with
    // what this returns next.
    TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }

    // Every query at every limit answers as the walk does.
    void expectSameAsWalk(const char* when) {
        SCOPED_TRACE(when);
        // The same list serves every stage, so some queries find nothing at first: charger, hub,
        // bulk 12 and 7000 match only once a test has written such rows.
        static const char* const queries[] = {
            "cable",       "CABLE",   " Cable USB ", "able u", "ble",  "usb",     "abc",       "ABC-1",
            "abc-2",       "ab",      "a",           "",       "old",  "off",     "شاحن",      "شاحن سريع",
            "شاحن  سريع",  "  سريع ", "عادي",        "6221",   "622",  "50%",     "%",         "_",
            "a_b",         "\\",      "\\sl",        "café",   "CAFÉ", "ünïcödé", "ÉÉÉ",       "éé",
            "δέλτα",       "ΑΒΓ",     "αβγ",         "😀",      "😀😀",   "box 😀",   "product 1", "product 39",
            "PRODUCT 399", "t 2",     "ct 1",        "6200",   "0001", "zzz",     "charger",   "hub",
            "usb hub",     "بنهاية",  "ببب",         "axbقق",  "قآخر", "bulk 12", "bulk 299",  "charger bulk",
            "7000"};
        LocalWarehouseBackend backend;
        for (const char* raw : queries) {
            const QString query = QString::fromUtf8(raw);
            // product 1 matches 111 of the numbered products (1, 10 to 19, 100 to 199), so 8 and 3
            // cut its list, while -1 asks for all of it.
            for (const int limit : {8, 3, -1}) {
                QStringList found;
                for (const ProductModel& p : backend.searchProductsForWarehouse(kSearchShop, query, limit))
                    found << p.documentId.value_or(QString());
                EXPECT_EQ(found, searchByWalk(db(), query, limit)) << raw << " limit " << limit;
            }
        }
    }
};

TEST_F(ProductSearchPiecesTest, TheSearchAnswersAsTheWalkThroughEditsAndOnAFileWrittenBeforeThePieces) {
    // Without this check the comparisons would also pass if each search went by the walk. product
    // 39 is long enough to use the pieces; ab, checked next, is shorter than one piece.
    EXPECT_TRUE(LocalProductSearchGrams::narrowestGram(db(), QStringLiteral("product 39")))
        << "a search of three letters reads the pieces";
    EXPECT_FALSE(LocalProductSearchGrams::narrowestGram(db(), QStringLiteral("ab")));
    expectSameAsWalk("as written");

    // The edits cover the name alone, the barcode alone, both with the barcode removed, and a
    // count that changes neither. Old pieces have to go as new ones come: g0 must be found by
    // charger and no longer by cable usb.
    db().execute(QStringLiteral("UPDATE v2_products SET name = 'Charger' WHERE id = 'g0'"));
    db().execute(QStringLiteral("UPDATE v2_products SET barcode = 'usb-hub' WHERE id = 'g1'"));
    db().execute(QStringLiteral("UPDATE v2_products SET barcode = NULL, name = 'USB HUB' WHERE id = 'g10'"));
    db().execute(QStringLiteral("UPDATE v2_products SET count = 4 WHERE id = 'g2'"));
    // The name grows by 3000 letters, past the long one from SetUp, so its ending lies further in
    // than that of any name stored so far.
    db().execute(
        QStringLiteral("UPDATE v2_products SET name = name || replace(hex(zeroblob(3000)), '00', 'ق') || 'آخر' "
                       "WHERE id = 'g13'"));
    // This product is only flagged as deleted and keeps its row, while the next statement removes
    // two rows outright.
    db().execute(QStringLiteral("UPDATE v2_products SET is_deleted = 1 WHERE id = 'g7'"));
    db().execute(QStringLiteral("DELETE FROM v2_products WHERE id IN ('g3', 'n39')"));
    ProductModel added;
    added.name = QStringLiteral("Cable USB hub");
    added.categoryName = QStringLiteral("عام");
    added.barcode = QStringLiteral("ABC-3");
    LocalProductStore::instance().upsertLocal(kSearchShop, QStringLiteral("dev"), QStringLiteral("op-1"),
                                              QStringLiteral("added"), added);
    expectSameAsWalk("after edits");

    // A file from before the pieces: they are made from its products when it opens.
    for (const char* drop :
         {"DROP TRIGGER trg_product_search_positions_insert", "DROP TRIGGER trg_product_search_positions_update",
          "DROP TRIGGER trg_product_search_insert", "DROP TRIGGER trg_product_search_delete",
          "DROP TRIGGER trg_product_search_update", "DROP TRIGGER trg_product_search_insert_noted",
          "DROP TRIGGER trg_product_search_update_noted", "DROP TABLE local_product_search_grams",
          "DROP TABLE local_product_search_positions", "DROP TABLE local_product_search_bulk",
          "DROP TABLE local_product_search_noted"})
        db().execute(QString::fromUtf8(drop));
    // With the triggers gone these renames are recorded nowhere, so install() has to work from the
    // names as they now stand. g13 is then doubled around one more ق, to more than 6000 letters.
    db().execute(QStringLiteral("UPDATE v2_products SET name = 'Product ' || name WHERE id LIKE 'g%'"));
    db().execute(QStringLiteral("UPDATE v2_products SET name = name || 'ق' || name WHERE id = 'g13'"));
    LocalProductSearchGrams::install(db());
    expectSameAsWalk("on an older file");
}

// Both rounds run on one database, so the second meets the pieces left by the first. During the
// bulk write narrowestGram gives nothing and the search has to answer without it; afterwards the
// pieces must be in use again with the same answers.
TEST_F(ProductSearchPiecesTest, ABulkWriteIsSearchedByWalkUntilItsPassAndByPiecesAfterItEvenWhenCutShort) {
    for (const bool cutShort : {false, true}) {
        SCOPED_TRACE(cutShort ? "cut short" : "whole");
        // Clears the bulk products of the previous round, whose ids the insert below uses again.
        // In the first round there are none.
        db().execute(QStringLiteral("DELETE FROM v2_products WHERE id LIKE 'b%'"));
        LocalProductSearchGrams::BulkWrite::begin(db());
        // Makes b0 to b299 with barcodes 7000000 to 7000299, so the queries bulk 299 and 7000 find
        // rows from here on.
        db().execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299) "
            "INSERT INTO v2_products (id, shop_id, name, category_name, barcode, created_at, updated_at) "
            "SELECT 'b' || i, 'shop-1', 'Bulk ' || i, 'عام', '70' || printf('%05d', i), "
            "'2026-01-02', '2026-01-02' FROM n"));
        // This edit and the deletion after it are each aimed at one bulk product and one older
        // product, and fall before the pass, which has to take them into account.
        db().execute(QStringLiteral("UPDATE v2_products SET name = 'Charger bulk' WHERE id IN ('g0', 'b7')"));
        db().execute(QStringLiteral("DELETE FROM v2_products WHERE id IN ('b12', 'n5')"));
        EXPECT_FALSE(LocalProductSearchGrams::narrowestGram(db(), QStringLiteral("bulk 29")));
        expectSameAsWalk("during the bulk write");
        if (cutShort) {
            // Closes the database with the pass not run. The next db() call carries on, and by
            // then the pieces have to cover the bulk rows without the test calling writeSlice.
            TavlemLocalDatabase::instance().close();
        } else {
            // One unit of work per slice: the pass goes through many.
            LocalProductSearchGrams::BulkWrite pass(db());
            // Starts at one to count the last call, the one that returns true. Five false results
            // and a true make six slices, the fewest that satisfy the check below.
            int slices = 1;
            while (!pass.writeSlice(0)) ++slices;
            EXPECT_GT(slices, 5);
        }
        EXPECT_TRUE(LocalProductSearchGrams::narrowestGram(db(), QStringLiteral("bulk 29")));
        expectSameAsWalk("after the pass");
        // Edited after the pass and outside a bulk write, so the new name has to reach the pieces
        // from the plain UPDATE alone.
        db().execute(QStringLiteral("UPDATE v2_products SET name = 'Bulk renamed' WHERE id = 'b20'"));
        expectSameAsWalk("after an edit that follows the pass");
    }
}

TEST_F(ProductSearchPiecesTest, ClassificationsComeOnceEachInTheOrderTheirFirstRowIsListed) {
    // Two spellings of one category, blank and missing values, values apart
    // only by case or blanks, hidden rows, rows of one time ordered by name
    // then id, and another shop.
    const struct {
        const char* id;
        const char* category;
        // A null pointer is stored as NULL and offers nothing, while an empty string is a value of
        // its own and is listed.
        const char* classification;
        const char* created;
        const char* name;
        int deleted;
        // Zero hides the product. c09 is the newest visible-looking Stock row but has zero here,
        // so Stock is placed by c10 and comes last for Big, not first.
        int mainVisible;
    } rows[] = {
        {"c01", "Big", "شواحن", "2026-01-03", "b", 0, 1},   {"c02", "Big", " شواحن ", "2026-01-03", "a", 0, 1},
        {"c03", "big ", "كابلات", "2026-01-05", "z", 0, 1}, {"c04", "Big", nullptr, "2026-01-09", "a", 0, 1},
        {"c05", "Big", "", "2026-01-08", "a", 0, 1},        {"c06", "Big", "Kind A", "2026-01-02", "B", 0, 1},
        {"c07", "Big", "kind a", "2026-01-02", "a", 0, 1},  {"c08", "Big", "Hidden", "2026-01-10", "a", 1, 1},
        {"c09", "Big", "Stock", "2026-01-10", "a", 0, 0},   {"c10", "Big", "Stock", "2026-01-01", "a", 0, 1},
        {"c11", "big ", "شواحن", "2026-01-04", "a", 0, 1},  {"c12", "Big", "Kind A", "2025-12-31", "a", 0, 1},
        {"c13", "Big", "Tie", "2026-01-02", "a", 0, 1},     {"c14", "Other", "Elsewhere", "2026-01-11", "a", 0, 1},
    };
    for (const auto& r : rows)
        db().execute(
            QStringLiteral("INSERT INTO v2_products (id, shop_id, name, category_name, classification_name, "
                           "is_deleted, main_visible, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {QString::fromUtf8(r.id), kSearchShop, QString::fromUtf8(r.name), QString::fromUtf8(r.category),
             r.classification ? QVariant(QString::fromUtf8(r.classification)) : QVariant(), r.deleted, r.mainVisible,
             QString::fromUtf8(r.created), QStringLiteral("2026-01-01")});
    // Big alone places شواحن by c01, after the spelling with blanks in c02. With the second
    // spelling of the category, c11 of 2026-01-04 counts too and moves it ahead. The last list
    // names a category without rows and must give an empty answer.
    const QList<QStringList> asked{{QStringLiteral("Big")},
                                   {QStringLiteral("Big"), QStringLiteral("big ")},
                                   {QStringLiteral("big ")},
                                   {QStringLiteral("Other"), QStringLiteral("Big")},
                                   {QStringLiteral("none")}};
    for (const QStringList& categories : asked) {
        EXPECT_EQ(LocalProductStore::instance().classificationsInCategories(kSearchShop, categories),
                  classificationsByRows(db(), categories))
            << categories.join('|').toStdString();
    }
    // Written out by hand, so it does not lean on the comparison query. After the empty value of
    // c05 come c02 and c01 of 2026-01-03 in name order, then c07, c13 and c06 of 2026-01-02: a
    // before B, and c07 before c13 by id. QString() compares equal to the stored empty text.
    EXPECT_EQ(LocalProductStore::instance().classificationsInCategories(kSearchShop, {QStringLiteral("Big")}),
              (QStringList{QString(), QStringLiteral(" شواحن "), QStringLiteral("شواحن"), QStringLiteral("kind a"),
                           QStringLiteral("Tie"), QStringLiteral("Kind A"), QStringLiteral("Stock")}))
        << "newest first, then by name regardless of case, then by id; hidden rows and missing values left out";
}

} // namespace
