/*
 * Checks that opening a database file from an earlier form brings it up to date without losing
 * rows that should stay. One test writes the old form with plain SQLite before the first open; the
 * others open a current file, add old rows or indexes, then close and open it again. The upgrade
 * happens inside the open, so whatever makes the file old must be written before it. The results
 * are read back with SQL, and in one test through LocalProductStore as well.
 */
#include "local_db/local_product_store.h"
#include "local_db/tavlem_local_database.h"
#include "support/temp_app_dir.h"

#include <sqlite3.h>
#include <QSet>

namespace {

// Writes statements into the database file before the application opens it.
void writeRaw(const QString& path, const char* sql) {
    // The assertions here return from this helper only, not from the test that calls it.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    char* error = nullptr;
    // Runs the statements one after another and stops at the first that fails; those before it
    // stay in the file.
    const int rc = sqlite3_exec(raw, sql, nullptr, nullptr, &error);
    // Copied before sqlite3_free releases the text. The result is asserted only after the close,
    // so a failing statement does not leave the file held open.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(raw);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// A set, because only the presence of an added column matters here and not its place. A missing
// table gives an empty set.
QSet<QString> columnSet(TavlemDatabaseExecutor& db, const QString& table) {
    QSet<QString> names;
    for (const DbRow& r : db.select(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
        names << r["name"].toString();
    return names;
}

// Takes the first value of each row, so queries should select a single column. Values are compared
// as text, and a NULL reads as an empty string.
QStringList column(TavlemDatabaseExecutor& db, const QString& sql) {
    QStringList out;
    for (const DbRow& r : db.select(sql)) out << r.first().toString();
    return out;
}

// An earlier form of the file: fewer columns, no keys on id, duplicate rows
// and the old unique index on invoice numbers.
const char* kOldFile = R"(
CREATE TABLE local_outbox_operations (
  id TEXT, shop_id TEXT NOT NULL, device_id TEXT NOT NULL, operation_id TEXT NOT NULL, entity TEXT NOT NULL,
  action TEXT NOT NULL, payload TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending',
  retry_count INTEGER NOT NULL DEFAULT 0, last_error TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
INSERT INTO local_outbox_operations (id, shop_id, device_id, operation_id, entity, action, payload, status, retry_count) VALUES
  ('o1', 's', 'd', 'op1', 'e', 'a', '{"n":1}', 'pending', 0),
  ('o2', 's', 'd', 'op1', 'e', 'a', '{"n":2}', 'pending', 0),
  ('o3', 's', 'd', 'op2', 'e', 'a', '{}', 'failed', 11),
  ('o4', 's', 'd', 'op3', 'e', 'a', '{}', 'failed', 12),
  ('o5', 's', 'd', 'op4', 'e', 'a', '{}', 'pending', 20);
CREATE TABLE v2_invoices (
  id TEXT, shop_id TEXT NOT NULL, firebase_doc_id TEXT, invoice_type TEXT NOT NULL DEFAULT 'SALE',
  invoice_number TEXT, total_amount REAL NOT NULL DEFAULT 0, note TEXT, happened_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  is_deleted INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX ux_v2_invoices_shop_invoice_number ON v2_invoices (shop_id, invoice_number);
INSERT INTO v2_invoices (id, shop_id, invoice_number, total_amount) VALUES
  ('i1', 's', 'S-1', 10), ('i1', 's', 'S-2', 20), ('i2', 's', 'S-3', 30), ('i1', 's', 'S-4', 40),
  ('', 's', 'S-5', 50), (NULL, 's', 'S-6', 60), (NULL, 's', 'S-7', 70), ('', 's', 'S-8', 80);
CREATE TABLE v2_products (
  id TEXT PRIMARY KEY, shop_id TEXT NOT NULL, firebase_doc_id TEXT, name TEXT NOT NULL, barcode TEXT,
  count REAL NOT NULL DEFAULT 0, is_active INTEGER NOT NULL DEFAULT 1, main_visible INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  is_deleted INTEGER NOT NULL DEFAULT 0);
INSERT INTO v2_products (id, shop_id, firebase_doc_id, name) VALUES
  ('p1', 's', 'doc', 'first'), ('p2', 's', 'doc', 'second'), ('p3', 's', NULL, 'x'), ('p4', 's', NULL, 'y'),
  ('p5', 't', 'doc', 'other shop');
CREATE TABLE v2_transactions (
  id TEXT PRIMARY KEY, shop_id TEXT NOT NULL, firebase_doc_id TEXT, amount REAL NOT NULL DEFAULT 0, happened_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  is_deleted INTEGER NOT NULL DEFAULT 0);
INSERT INTO v2_transactions (id, shop_id, amount) VALUES ('t1', 's', 5);
CREATE TABLE v2_shared_device_accounts (
  id TEXT PRIMARY KEY, shop_id TEXT NOT NULL, display_name TEXT NOT NULL, username TEXT NOT NULL,
  username_normalized TEXT NOT NULL, password_salt TEXT NOT NULL, password_hash TEXT NOT NULL,
  is_active INTEGER NOT NULL DEFAULT 1);
INSERT INTO v2_shared_device_accounts VALUES ('a1', 's', 'A', 'a', 'a', 'salt', 'hash', 1);
CREATE TABLE v2_warehouse_categories (
  id TEXT PRIMARY KEY, shop_id TEXT NOT NULL, warehouse_id TEXT NOT NULL, name TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at TEXT NOT NULL DEFAULT '2024-05-01T10:00:00.000');
INSERT INTO v2_warehouse_categories (id, shop_id, warehouse_id, name) VALUES ('wc1', 's', 'w', 'n');
)";

} // namespace

class LocalSchemaUpgradeTest : public TempAppDirTest {};

TEST_F(LocalSchemaUpgradeTest, OldFileGainsColumnsLosesDuplicatesAndKeepsTheRest) {
    auto& local = TavlemLocalDatabase::instance();
    // Must come before openedDatabase(): the first open then finds the old tables in place, and
    // CREATE TABLE IF NOT EXISTS alone would leave them without the newer columns.
    writeRaw(local.databasePath(), kOldFile);
    auto& db = local.openedDatabase();

    // Columns that kOldFile lacks, by table; the open has to add them to tables that already hold
    // rows.
    const struct {
        const char* table;
        QStringList added;
    } expectations[] = {
        {"local_outbox_operations", {"next_retry_at"}},
        {"v2_invoices", {"has_return"}},
        {"v2_products", {"price_wholesale", "classification_name", "group_name"}},
        {"v2_transactions", {"is_archived", "invoice_id"}},
        {"v2_shared_device_accounts", {"is_primary_manager", "permissions"}},
        {"v2_warehouse_categories", {"server_updated_at", "is_deleted", "deleted_at"}},
    };
    for (const auto& e : expectations)
        for (const QString& c : e.added)
            EXPECT_TRUE(columnSet(db, e.table).contains(c)) << e.table << " " << c.toStdString();

    // Earliest-inserted row of each key stays; rows without an id stay, and
    // empty ids become null so they cannot collide on the key.
    EXPECT_EQ(column(db, "SELECT invoice_number FROM v2_invoices ORDER BY rowid"),
              (QStringList{"S-1", "S-3", "S-5", "S-6", "S-7", "S-8"}));
    // Id i1 stood on S-1, S-2 and S-4 and keeps S-1, while the four rows without an id all stay,
    // so eight rows become six. A unique index lets NULL repeat but would refuse the second empty
    // id.
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM v2_invoices WHERE id = ''"), QStringList{"0"});
    // p1 and p2 share a document id within shop s, so the later p2 goes. p5 has the same document
    // id in shop t and stays, and p3 and p4 have none to clash on.
    EXPECT_EQ(column(db, "SELECT id FROM v2_products ORDER BY rowid"), (QStringList{"p1", "p3", "p4", "p5"}));
    // o1 and o2 carry the same operation, so o1 stays. A failed row with 11 retries stays failed
    // and one with 12 becomes dead_letter; o5 is pending and keeps its status even at 20.
    EXPECT_EQ(column(db, "SELECT id || ':' || status FROM local_outbox_operations ORDER BY rowid"),
              (QStringList{"o1:pending", "o3:failed", "o4:dead_letter", "o5:pending"}));
    // The new column takes the row's updated_at. The old table gives that a fixed default, so a
    // copy can be told from the time of the upgrade.
    EXPECT_EQ(column(db, "SELECT server_updated_at FROM v2_warehouse_categories"),
              QStringList{"2024-05-01T10:00:00.000"});
    EXPECT_EQ(column(db, "SELECT amount FROM v2_transactions"), QStringList{"5"});

    // The old unique index on invoice numbers is gone.
    EXPECT_TRUE(db.select("SELECT 1 FROM sqlite_master WHERE name = 'ux_v2_invoices_shop_invoice_number'").isEmpty());
    // S-1 already belongs to i1, so this insert would throw if the old unique index were still
    // there.
    db.execute("INSERT INTO v2_invoices (id, shop_id, invoice_number) VALUES ('i9', 's', 'S-1')");
    // Without a primary key on id, the unique index keeps the ids apart.
    EXPECT_ANY_THROW(db.execute("INSERT INTO v2_invoices (id, shop_id, invoice_number) VALUES ('i9', 's', 'S-9')"));
}

// Two live IN rows in the treasury for one live purchase return count as duplicates, and the row
// whose document id marks it as the cash refund is the one kept.
TEST_F(LocalSchemaUpgradeTest, DuplicateReturnCashRowsKeepTheRefundRowOnly) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    db.execute(
        "INSERT INTO v2_invoices (id, shop_id, invoice_type) VALUES ('r1', 's', 'RETURN_PURCHASE'), "
        "('r2', 's', 'RETURN_PURCHASE'), ('sale', 's', 'SALE')");
    // Makes r2 a deleted invoice, so that its two rows are left alone.
    db.execute("UPDATE v2_invoices SET is_deleted = 1 WHERE id = 'r2'");
    const QString treasury =
        "INSERT INTO v2_treasuries (id, shop_id, firebase_doc_id, note, type, happened_at, is_deleted) "
        "VALUES (?, 's', ?, ?, ?, ?, ?)";
    const QVariant none;
    // For r1, keep_refund wins through its document id r1_cash_refund although drop_earlier is a
    // day older, and type in lower case counts as IN. Every other row misses one condition: it is
    // deleted itself, is an OUT row, or belongs to a deleted invoice or to a sale.
    const QList<QVariantList> rows = {
        {"keep_refund", "r1_cash_refund", "مرتجع invoice_id: r1", "IN", "2025-01-02T00:00:00.000", 0},
        {"drop_earlier", none, "invoice_id: r1", "in", "2025-01-01T00:00:00.000", 0},
        {"keep_deleted", none, "invoice_id: r1", "IN", "2024-01-01T00:00:00.000", 1},
        {"keep_out", none, "invoice_id: r1", "OUT", "2024-01-01T00:00:00.000", 0},
        {"keep_deleted_invoice_a", none, "invoice_id: r2", "IN", "2024-01-01T00:00:00.000", 0},
        {"keep_deleted_invoice_b", none, "invoice_id: r2", "IN", "2024-01-02T00:00:00.000", 0},
        {"keep_sale_a", none, "invoice_id: sale", "IN", "2024-01-01T00:00:00.000", 0},
        {"keep_sale_b", none, "invoice_id: sale", "IN", "2024-01-02T00:00:00.000", 0},
    };
    for (const QVariantList& r : rows) db.execute(treasury, r);
    // Only rows were written since the first open and the schema was not altered, so this clean-up
    // must not depend on a schema change.
    TavlemLocalDatabase::instance().close();
    auto& again = TavlemLocalDatabase::instance().openedDatabase();
    const QStringList left = column(again, "SELECT id FROM v2_treasuries ORDER BY id");
    EXPECT_FALSE(left.contains("drop_earlier"));
    // Eight rows went in and seven must remain; with the check above, drop_earlier is the only one
    // lost.
    EXPECT_EQ(left.size(), rows.size() - 1);
}

// Every product written updates each index of the products: a file from before
// loses those that only repeated others or served no read, and reads its
// categories and its counts as before.
TEST_F(LocalSchemaUpgradeTest, AFileWithTheProductsRepeatedIndexesOpensWithoutThemAndListsCategoriesAsBefore) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    db.execute(
        "INSERT INTO v2_products (id, shop_id, name, category_name) VALUES ('p1', 's', 'a', 'شواحن'), "
        "('p2', 's', 'b', 'كابلات'), ('p3', 's', 'c', 'شواحن'), ('p4', 't', 'd', 'سماعات')");
    // Written without IF NOT EXISTS, so creating them would fail if the current schema still made
    // an index of the same name.
    const QStringList old = {
        "CREATE UNIQUE INDEX ux_v2_products_id ON v2_products (id)",
        "CREATE INDEX idx_v2_products_shop_category ON v2_products (shop_id, category_name)",
        "CREATE INDEX idx_v2_products_name ON v2_products (name)",
        "CREATE INDEX idx_v2_products_barcode ON v2_products (barcode)",
        "CREATE INDEX idx_v2_products_shop_active_created ON v2_products (shop_id, is_deleted, main_visible, "
        "is_active, created_at DESC)"};
    for (const QString& statement : old) db.execute(statement);
    TavlemLocalDatabase::instance().close();

    auto& again = TavlemLocalDatabase::instance().openedDatabase();
    EXPECT_EQ(column(again,
                     "SELECT count(*) FROM sqlite_master WHERE name IN ('ux_v2_products_id', "
                     "'idx_v2_products_shop_category', 'idx_v2_products_name', 'idx_v2_products_barcode', "
                     "'idx_v2_products_shop_active_created')"),
              QStringList{"0"});
    // p1 and p3 share a category, which is listed once; p4 belongs to shop t, so its category is
    // left out and the count below is 3.
    EXPECT_EQ(LocalProductStore::instance().categoryNames("s"), (QStringList{"شواحن", "كابلات"}));
    EXPECT_EQ(LocalProductStore::instance().countProducts("s"), 3);
    // Ids must stay unique with ux_v2_products_id gone, since that index only repeated what the
    // table's own key enforces.
    EXPECT_ANY_THROW(again.execute("INSERT INTO v2_products (id, shop_id, name) VALUES ('p1', 's', 'twin')"));
}

// Invoices and their lines are keyed by id: a file from before loses the
// unique indexes that repeated that key, and ids stay unique.
TEST_F(LocalSchemaUpgradeTest, AFileWithTheInvoicesRepeatedIdIndexesOpensWithoutThemAndKeepsIdsUnique) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // Both rows are in place before the old indexes are added, so the inserts at the end have ids
    // to collide with.
    db.execute("INSERT INTO v2_invoices (id, shop_id, invoice_number) VALUES ('i1', 's', 'S-1')");
    db.execute("INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_name) VALUES ('i1_0', 's', 'i1', 'a')");
    // These may go only because the table has its own key on id. The invoices table in kOldFile
    // has no such key, and there a unique index has to stay.
    db.execute("CREATE UNIQUE INDEX ux_v2_invoices_id ON v2_invoices (id)");
    db.execute("CREATE UNIQUE INDEX ux_v2_invoice_items_id ON v2_invoice_items (id)");
    TavlemLocalDatabase::instance().close();

    auto& again = TavlemLocalDatabase::instance().openedDatabase();
    EXPECT_EQ(
        column(again,
               "SELECT count(*) FROM sqlite_master WHERE name IN ('ux_v2_invoices_id', 'ux_v2_invoice_items_id')"),
        QStringList{"0"});
    // The number S-2 is new, so only the id can cause the refusal; the line insert below changes
    // the product name for the same reason.
    EXPECT_ANY_THROW(again.execute("INSERT INTO v2_invoices (id, shop_id, invoice_number) VALUES ('i1', 's', 'S-2')"));
    EXPECT_ANY_THROW(again.execute(
        "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_name) VALUES ('i1_0', 's', 'i1', 'b')"));
}
