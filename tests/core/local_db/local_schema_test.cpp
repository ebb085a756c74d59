#include "local_db/local_schema.h"
#include "errors/tavlem_error.h"
#include "local_db/tavlem_local_database.h"
#include "support/temp_app_dir.h"

#include <sqlite3.h>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// Names beginning with sqlite_ are left out because the engine makes them itself, such as the
// automatic indexes behind primary keys. The exact totals below therefore count only what the
// schema creates by name.
QSet<QString> namesOf(TavlemDatabaseExecutor& db, const char* type) {
    QSet<QString> names;
    for (const DbRow& r : db.select("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'",
                                    {QString::fromLatin1(type)}))
        names.insert(r["name"].toString());
    return names;
}

QStringList columnsOf(TavlemDatabaseExecutor& db, const QString& table) {
    QStringList names;
    for (const DbRow& r : db.select(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
        names << r["name"].toString();
    return names;
}

// Takes the first word after IF NOT EXISTS, the same way for tables and indexes. A statement
// without that clause gives an empty name, which no set of names holds, so the caller's check
// fails.
QString createdName(const QString& statement) {
    static const QRegularExpression re(QStringLiteral("IF NOT EXISTS\\s+(\\w+)"));
    return re.match(statement).captured(1);
}

// The whole schema and every row, as text, to see that a reopen changed nothing.
QString snapshot(TavlemDatabaseExecutor& db) {
    QString out;
    for (const DbRow& r : db.select("SELECT type, name, sql FROM sqlite_master ORDER BY type, name")) {
        out += r["type"].toString() + ' ' + r["name"].toString() + ' ' + r["sql"].toString() + '\n';
        // Indexes and the engine's own tables add only their definition to the text; the rows of
        // every other table follow its definition.
        if (r["type"].toString() != "table" || r["name"].toString().startsWith("sqlite_")) continue;
        // A table without rowid reads in its key's order.
        const bool rowid = !r["sql"].toString().contains("WITHOUT ROWID");
        // Sorting by rowid is an error on a WITHOUT ROWID table, so the clause is added only where
        // a rowid exists. A fixed order keeps two snapshots of the same data equal.
        for (const DbRow& row :
             db.select(QStringLiteral("SELECT * FROM \"%1\"%2")
                           .arg(r["name"].toString(), rowid ? QStringLiteral(" ORDER BY rowid") : QString())))
            for (auto it = row.begin(); it != row.end(); ++it) out += it.key() + '=' + it.value().toString() + ';';
    }
    return out;
}

// Runs the open steps a second time on the same file. Callers ask the singleton for database()
// again afterwards.
void reopen() {
    TavlemLocalDatabase::instance().close();
    TavlemLocalDatabase::instance().open();
}

// Indexes expected beyond those in LocalSchema::statements(). The list's size enters the exact
// index total below, so adding an index here without creating it, or the reverse, fails the first
// test.
const QStringList kCompatibilityIndexes = {"ux_v2_customers_id",
                                           "ux_v2_machines_id",
                                           "ux_v2_wallets_id",
                                           "ux_v2_transactions_id",
                                           "ux_v2_maintenance_jobs_id",
                                           "ux_v2_treasury_links_id",
                                           "ux_v2_warehouses_id",
                                           "ux_v2_warehouse_categories_id",
                                           "ux_v2_warehouse_product_stocks_id",
                                           "ux_v2_stock_movements_id",
                                           "idx_v2_audit_logs_actor_member",
                                           "idx_v2_warehouse_categories_warehouse_name",
                                           "idx_v2_warehouse_stocks_warehouse_category",
                                           "idx_v2_warehouse_stocks_warehouse_product",
                                           "idx_v2_products_shop_category_list",
                                           "idx_v2_products_shop_category_classification",
                                           "idx_v2_products_shop_name_search",
                                           "idx_local_table_sync_state_target",
                                           "idx_v2_audit_logs_operation",
                                           "idx_v2_invoices_return_purchase",
                                           "idx_v2_stock_movements_warehouse_created",
                                           "idx_v2_stock_movements_source_created",
                                           "idx_v2_stock_movements_destination_created",
                                           "idx_v2_invoices_shop_number",
                                           "idx_v2_invoices_shop_maintenance",
                                           "idx_v2_audit_logs_shop_event_time",
                                           "idx_v2_invoices_shop_operation",
                                           "idx_v2_invoices_shop_unordered_time",
                                           "idx_v2_invoices_shop_untrimmed_keys",
                                           "idx_v2_invoices_shop_repair_delivery",
                                           "idx_v2_audit_logs_shop_entity_id",
                                           "idx_v2_audit_logs_shop_unordered_time",
                                           "idx_v2_audit_logs_shop_untrimmed_keys",
                                           "idx_local_outbox_shop_event_time",
                                           "idx_local_outbox_shop_unordered_time",
                                           "idx_local_outbox_shop_untrimmed_operation",
                                           "idx_v2_transactions_shop_customer",
                                           "idx_v2_transactions_shop_person",
                                           "idx_v2_transactions_shop_uneven_person",
                                           "idx_v2_invoices_shop_repair_time",
                                           "idx_v2_maintenance_jobs_serial",
                                           "idx_v2_invoices_shop_returns",
                                           "idx_v2_invoice_items_original_item"};

} // namespace

class LocalSchemaTest : public TempAppDirTest {};

TEST_F(LocalSchemaTest, FreshOpenCreatesEveryTableAndIndexAndReopenChangesNothing) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    const QStringList statements = LocalSchema::statements();
    ASSERT_EQ(statements.size(), 64);
    const QSet<QString> tables = namesOf(db, "table");
    const QSet<QString> indexes = namesOf(db, "index");
    int tableStatements = 0;
    for (const QString& s : statements) {
        // The prefix must match from the first character: a table statement with leading blanks
        // would be looked up among the indexes and fail.
        const bool isTable = s.startsWith("CREATE TABLE IF NOT EXISTS");
        tableStatements += isTable;
        EXPECT_TRUE((isTable ? tables : indexes).contains(createdName(s))) << createdName(s).toStdString();
    }
    EXPECT_EQ(tableStatements, 29);
    for (const char* t : {"local_table_sync_state", "local_app_state", "local_data_repair_backups",
                          "local_product_search_grams", "local_product_search_positions", "local_product_search_bulk",
                          "local_product_search_noted", "v2_invoice_serial_counters"})
        EXPECT_TRUE(tables.contains(t)) << t;
    // The statements make 29 tables, so nine more come from other steps of the open.
    EXPECT_EQ(tables.size(), 38);
    for (const QString& i : kCompatibilityIndexes) EXPECT_TRUE(indexes.contains(i)) << i.toStdString();
    EXPECT_TRUE(indexes.contains("idx_local_product_last_sales_stale"));
    // Of 64 statements 29 are tables, which leaves 35 indexes; with
    // idx_local_product_last_sales_stale that makes 36, and the 43 listed names bring the total to
    // 79.
    EXPECT_EQ(indexes.size(), 36 + kCompatibilityIndexes.size());
    for (const char* t : {"v2_warehouse_categories", "v2_warehouse_product_stocks", "v2_stock_movements"})
        EXPECT_EQ(columnsOf(db, t).mid(columnsOf(db, t).size() - 3),
                  (QStringList{"server_updated_at", "is_deleted", "deleted_at"}))
            << t;
    // Positions count from zero, so this is the 17th column; a missing column would give -1.
    EXPECT_EQ(columnsOf(db, "v2_shared_device_accounts").indexOf("permissions"), 16);

    db.execute(
        "INSERT INTO v2_warehouse_categories (id, shop_id, warehouse_id, name, server_updated_at) "
        "VALUES ('c1', 's', 'w', 'n', '2025-01-01T00:00:00.000')");
    db.execute(
        "INSERT INTO local_outbox_operations (id, shop_id, device_id, operation_id, entity, action, payload) "
        "VALUES ('o1', 's', 'd', 'op1', 'e', 'a', '{}')");
    // The text takes in the two rows just written and local_app_state, so a reopen that rewrites a
    // time, an outbox status or the stamp shows up as a difference.
    const QString before = snapshot(db);
    reopen();
    EXPECT_EQ(snapshot(TavlemLocalDatabase::instance().database()), before);
}

TEST_F(LocalSchemaTest, UniqueKeysFollowTheirRules) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // All inserts but the last must succeed; lastFails tells whether the last one must be refused.
    struct Case {
        const char* name;
        QStringList inserts;
        bool lastFails;
    };
    // Barcode and document id go in unquoted, so a case passes either a quoted text or NULL. Shop
    // and name are the same in each row, which must not count as a clash.
    const QString product =
        "INSERT INTO v2_products (id, shop_id, name, barcode, firebase_doc_id) VALUES ('%1', 's', 'n', %2, %3)";
    const QString link =
        "INSERT INTO v2_treasury_links (id, shop_id, treasury_id, source_type, source_name, is_deleted) "
        "VALUES ('%1', 's', 't', 'wallet', '%2', %3)";
    // The one argument fills id, username and normalized username, so a1 and a2 differ in all
    // three and the shared manager flag is what the case puts to the test.
    const QString account =
        "INSERT INTO v2_shared_device_accounts (id, shop_id, display_name, username, "
        "username_normalized, password_salt, password_hash, is_primary_manager) "
        "VALUES ('%1', 's', 'd', '%1', '%1', 'x', 'y', 1)";
    // 'AbC' and ' abc ' both come to abc once trimmed and lowered, so the second is refused. Two
    // blanks trim to nothing, which counts as having no barcode and may repeat.
    const QList<Case> cases = {
        {"barcode differs only in case and blanks",
         {product.arg("p1", "'AbC'", "NULL"), product.arg("p2", "' abc '", "NULL")},
         true},
        {"blank and null barcodes are free",
         {product.arg("p1", "'  '", "NULL"), product.arg("p2", "'  '", "NULL"), product.arg("p3", "NULL", "NULL")},
         false},
        {"same document id", {product.arg("p1", "NULL", "'d'"), product.arg("p2", "NULL", "'d'")}, true},
        {"live link name differs only in case", {link.arg("l1", "Cash", "0"), link.arg("l2", " cash", "0")}, true},
        {"deleted link does not block", {link.arg("l1", "Cash", "1"), link.arg("l2", "cash", "0")}, false},
        {"two primary managers", {account.arg("a1"), account.arg("a2")}, true},
        {"invoice numbers may repeat",
         {"INSERT INTO v2_invoices (id, shop_id, invoice_number) VALUES ('i1', 's', 'S-1')",
          "INSERT INTO v2_invoices (id, shop_id, invoice_number) VALUES ('i2', 's', 'S-1')"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(db.transaction([&] {
            // Runs all but the last insert. An unexpected failure here leaves as DatabaseError,
            // which the outer check for BusinessError reports.
            for (int i = 0; i < c.inserts.size() - 1; ++i) db.execute(c.inserts[i]);
            if (c.lastFails)
                EXPECT_THROW(db.execute(c.inserts.last()), DatabaseError);
            else
                db.execute(c.inserts.last());
            // Thrown in every case to roll the transaction back. The cases use the same ids again,
            // such as p1, so rows left from one would break the next.
            throw BusinessError("undo");
        }),
                     BusinessError);
    }
    db.execute("INSERT INTO v2_categories (id, shop_id, name) VALUES ('c', 's', 'n')");
    const DbRow row = db.selectOne("SELECT created_at, updated_at, server_updated_at FROM v2_categories");
    // The form of SQLite's CURRENT_TIMESTAMP, such as 2025-01-01 10:00:00: a blank between date
    // and time and no fraction, unlike the T form written elsewhere in these tests.
    const QRegularExpression engineTime("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$");
    for (const char* col : {"created_at", "updated_at", "server_updated_at"})
        EXPECT_TRUE(engineTime.match(row[col].toString()).hasMatch()) << col;
}

TEST_F(LocalSchemaTest, FailingStatementIsLoggedAndFailsTheOpenUntilARetry) {
    QStringList broken = LocalSchema::statements();
    // Index 5 is the #5 expected in the log. The leading blanks and the line breaks check that the
    // log shows only the first line with text, trimmed, and not the column line after it.
    broken[5] = "  \n  CREATE TABLE broken_here (\n  x NOT A VALID (((\n);";
    // The override outlives the open and applies until it is cleared with an empty list, which
    // brings the built-in statements back for the retry.
    LocalSchema::setStatementsOverrideForTesting(broken);
    LogCapture log;
    EXPECT_THROW(TavlemLocalDatabase::instance().open(), DatabaseError);
    EXPECT_TRUE(log.contains("[LocalDB] Generated schema statement #5 failed: CREATE TABLE broken_here ( — "));
    EXPECT_FALSE(TavlemLocalDatabase::instance().isOpen());
    try {
        // database() does not open anything by itself: after the failed open it must throw, where
        // openedDatabase() would try to open.
        TavlemLocalDatabase::instance().database();
        FAIL() << "expected StateError";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "TavlemLocalDatabase is not initialized yet.");
    }
    LocalSchema::setStatementsOverrideForTesting({});
    TavlemLocalDatabase::instance().open();
    EXPECT_TRUE(namesOf(TavlemLocalDatabase::instance().database(), "table").contains("v2_warehouses"));
}

// A file brought up to date is stamped: opened again its schema is read as it
// is, not one statement run. A file whose schema changed since (an older build
// or another program), or stamped by another build, or by none, runs every
// step again and is stamped anew.
TEST_F(LocalSchemaTest, OnlyAFileNotStampedByThisBuildRunsTheSchemaSteps) {
    auto& local = TavlemLocalDatabase::instance();
    // SQLite raises this counter whenever the schema is altered. The last two cases leave the
    // schema whole and still expect it to move, so a run of the steps must alter the schema even
    // when nothing is missing.
    const auto schemaChanges = [&] {
        return local.database().selectOne("PRAGMA schema_version").value("schema_version").toLongLong();
    };
    const auto stamp = [&] {
        return local.database()
            .selectOne("SELECT value FROM local_app_state WHERE key = 'local_schema_stamp'")
            .value("value");
    };
    local.open();
    const QVariant stamped = stamp();
    ASSERT_FALSE(stamped.isNull());
    const struct {
        const char* name;
        const char* change;
        bool stepsRun;
    } cases[] = {
        {"unchanged", "SELECT 1", false},
        {"an index dropped", "DROP INDEX idx_v2_products_shop_name_search", true},
        {"another build's stamp", "UPDATE local_app_state SET value = '1:' || value WHERE key = 'local_schema_stamp'",
         true},
        {"no stamp", "DELETE FROM local_app_state WHERE key = 'local_schema_stamp'", true},
    };
    // The cases share one file and run in order. The unchanged case has to come first: once the
    // steps have run, the stamp no longer equals the one from the first open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        local.database().execute(c.change);
        // Read after the change, so that the DROP INDEX itself is not taken for a run of the
        // steps.
        const qint64 before = schemaChanges();
        reopen();
        EXPECT_EQ(schemaChanges() != before, c.stepsRun);
        EXPECT_TRUE(namesOf(local.database(), "index").contains("idx_v2_products_shop_name_search"));
        EXPECT_FALSE(stamp().isNull());
        EXPECT_EQ(stamp() == stamped, !c.stepsRun);
    }
}

// Older files hold two conflict tables that nothing uses: an empty one goes at
// the next open, one holding rows stays as it is.
TEST_F(LocalSchemaTest, AnOlderFileLosesItsUnusedConflictTablesOnlyWhenEmpty) {
    auto& local = TavlemLocalDatabase::instance();
    auto& db = local.openedDatabase();
    // Creating these tables alters the schema after the stamp was written, so the reopen runs its
    // steps instead of skipping them.
    db.execute("CREATE TABLE local_sync_conflicts (id TEXT PRIMARY KEY NOT NULL, shop_id TEXT NOT NULL)");
    db.execute("CREATE TABLE v2_sync_conflicts (id TEXT PRIMARY KEY, shop_id TEXT NOT NULL)");
    db.execute("INSERT INTO v2_sync_conflicts (id, shop_id) VALUES ('k', 's')");
    reopen();
    const QSet<QString> tables = namesOf(local.database(), "table");
    EXPECT_FALSE(tables.contains("local_sync_conflicts"));
    // Stops here if the table is gone, since the select below would then throw.
    ASSERT_TRUE(tables.contains("v2_sync_conflicts"));
    EXPECT_EQ(local.database().select("SELECT id FROM v2_sync_conflicts").size(), 1);
}

TEST_F(LocalSchemaTest, ResetDeletesTheThreeFilesAndOpensFresh) {
    auto& local = TavlemLocalDatabase::instance();
    local.openedDatabase().execute("INSERT INTO v2_categories (id, shop_id, name) VALUES ('c', 's', 'n')");
    const QString path = local.databasePath();
    local.close();
    // SQLite normally removes these two files when the last connection closes, so empty ones are
    // put in place to give the reset all three files to deal with.
    for (const char* suffix : {"-wal", "-shm"}) {
        QFile f(path + suffix);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Called while closed; the reset opens the new file itself, as the next check shows without
    // any call to open().
    local.resetLocalDatabase();
    EXPECT_TRUE(local.isOpen());
    EXPECT_TRUE(local.database().select("SELECT * FROM v2_categories").isEmpty());
    EXPECT_EQ(namesOf(local.database(), "table").size(), 38);
}
