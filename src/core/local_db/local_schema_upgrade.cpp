#include "local_db/local_schema_upgrade.h"

#include "local_db/invoice_period_candidates.h"
#include "local_db/invoice_serial_service.h"
#include "local_db/ledger_journal_table.h"
#include "local_db/local_business_event_times.h"
#include "local_db/local_maintenance_store.h"
#include "local_db/local_report_store.h"
#include "local_db/local_schema.h"
#include "local_db/local_transaction_store.h"
#include "local_db/tavlem_database_executor.h"

#include <QSet>

#include <QStringList>
#include <algorithm>
#include <utility>

namespace {

QString quoted(const QString& identifier) {
    QString escaped = identifier;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool tableExists(TavlemDatabaseExecutor& db, const QString& table) {
    return !db.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? LIMIT 1"), {table})
                .isEmpty();
}

QSet<QString> columnsOf(TavlemDatabaseExecutor& db, const QString& table) {
    QSet<QString> names;
    const DbRows rows = db.select(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
    for (const DbRow& row : rows) names.insert(row.value(QStringLiteral("name")).toString());
    return names;
}

// Whether `id` alone is the table's primary key.
bool keyedById(TavlemDatabaseExecutor& db, const QString& table) {
    bool id = false;
    int keyColumns = 0;
    for (const DbRow& row : db.select(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)))) {
        if (row.value(QStringLiteral("pk")).toInt() == 0) continue;
        ++keyColumns;
        id = id || row.value(QStringLiteral("name")).toString() == QLatin1String("id");
    }
    return id && keyColumns == 1;
}

void addColumn(TavlemDatabaseExecutor& db, const QString& table, const QString& column, const QString& definition) {
    db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;").arg(quoted(table), quoted(column), definition));
}

// Adds the column when missing and answers the column set after the change.
QSet<QString> addColumnIfMissing(TavlemDatabaseExecutor& db, const QString& table, const QString& column,
                                 const QString& definition) {
    const QSet<QString> columns = columnsOf(db, table);
    if (columns.contains(column)) return columns;
    addColumn(db, table, column, definition);
    return columnsOf(db, table);
}

struct ColumnDef {
    const char* column;
    const char* definition;
};

// Reads the column set once and adds each listed column that is not in it.
void addColumnsIfMissing(TavlemDatabaseExecutor& db, const QString& table, std::initializer_list<ColumnDef> defs) {
    const QSet<QString> columns = columnsOf(db, table);
    for (const ColumnDef& d : defs) {
        const QString column = QString::fromLatin1(d.column);
        if (!columns.contains(column)) addColumn(db, table, column, QString::fromLatin1(d.definition));
    }
}

void runListStatement(TavlemDatabaseExecutor& db, const char* name) {
    db.execute(LocalSchema::statementFor(QString::fromLatin1(name)));
}

const char* const kTableSyncState =
    "CREATE TABLE IF NOT EXISTS local_table_sync_state (\n"
    "  shop_id TEXT NOT NULL,\n"
    "  target TEXT NOT NULL,\n"
    "  last_cursor TEXT,\n"
    "  last_success_at TEXT,\n"
    "  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "  PRIMARY KEY (shop_id, target)\n"
    ");";

const char* const kAppState =
    "CREATE TABLE IF NOT EXISTS local_app_state (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");";

const char* const kRepairBackups =
    "CREATE TABLE IF NOT EXISTS local_data_repair_backups (\n"
    "  shop_id TEXT NOT NULL,\n"
    "  repair_key TEXT NOT NULL,\n"
    "  source_table TEXT NOT NULL,\n"
    "  source_row_id TEXT NOT NULL,\n"
    "  row_json TEXT NOT NULL,\n"
    "  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "  PRIMARY KEY (shop_id, repair_key, source_table, source_row_id)\n"
    ");";

// The shared-device accounts table as older files knew it: the list's own
// statement without the `permissions` column, which is added after it.
QString sharedDeviceAccountsWithoutPermissions() {
    QString statement = LocalSchema::statementFor(QStringLiteral("v2_shared_device_accounts"));
    statement.remove(QStringLiteral("  permissions TEXT NOT NULL DEFAULT '{}',\n"));
    return statement;
}

// True when a full (not partial) unique index or key already covers exactly
// these columns: then no duplicates can exist and the scan is skipped.
bool uniqueKeyExists(TavlemDatabaseExecutor& db, const QString& table, const QStringList& key) {
    const DbRows indexes = db.select(QStringLiteral("PRAGMA index_list(%1)").arg(quoted(table)));
    for (const DbRow& index : indexes) {
        if (index.value(QStringLiteral("unique")).toLongLong() != 1) continue;
        if (index.value(QStringLiteral("partial")).toLongLong() != 0) continue;
        const DbRows columns = db.select(
            QStringLiteral("PRAGMA index_info(%1)").arg(quoted(index.value(QStringLiteral("name")).toString())));
        QStringList names;
        for (const DbRow& c : columns) names << c.value(QStringLiteral("name")).toString();
        if (names == key) return true;
    }
    return false;
}

struct DuplicateRule {
    const char* table;
    QStringList key;
    const char* filter;
};

const QList<DuplicateRule>& duplicateRules() {
    static const QList<DuplicateRule> rules = [] {
        QList<DuplicateRule> out;
        for (const char* table :
             {"v2_categories", "v2_customers", "v2_machines", "v2_wallets", "v2_transactions", "v2_maintenance_jobs",
              "v2_invoices", "v2_invoice_items", "v2_treasury_links", "v2_warehouses", "v2_warehouse_categories",
              "v2_warehouse_product_stocks", "v2_stock_movements", "v2_audit_logs", "v2_shared_device_accounts"})
            out.append({table, {QStringLiteral("id")}, "id IS NOT NULL AND id <> ''"});
        out.append({"v2_products",
                    {QStringLiteral("shop_id"), QStringLiteral("firebase_doc_id")},
                    "shop_id IS NOT NULL AND firebase_doc_id IS NOT NULL AND firebase_doc_id <> ''"});
        out.append({"local_outbox_operations",
                    {QStringLiteral("shop_id"), QStringLiteral("operation_id")},
                    "shop_id IS NOT NULL AND operation_id IS NOT NULL AND operation_id <> ''"});
        return out;
    }();
    return rules;
}

// Keeps the earliest-inserted row of each key and deletes the others, so the
// unique indexes on those keys can be created. Tables (or key columns) that do
// not exist yet are skipped.
void removeDuplicateRows(TavlemDatabaseExecutor& db) {
    for (const DuplicateRule& rule : duplicateRules()) {
        const QString table = QString::fromLatin1(rule.table);
        if (!tableExists(db, table)) continue;
        const QSet<QString> columns = columnsOf(db, table);
        if (!std::all_of(rule.key.begin(), rule.key.end(), [&](const QString& c) { return columns.contains(c); }))
            continue;
        if (uniqueKeyExists(db, table, rule.key)) continue;
        db.execute(QStringLiteral("DELETE FROM %1 WHERE %2 AND rowid NOT IN ("
                                  "SELECT MIN(rowid) FROM %1 WHERE %2 GROUP BY %3)")
                       .arg(quoted(table), QString::fromLatin1(rule.filter), rule.key.join(QStringLiteral(", "))));
        // Rows without an id are kept, but two empty ids would collide on the
        // unique key and the file could never open again; a null id does not.
        if (rule.key == QStringList{QStringLiteral("id")})
            db.execute(QStringLiteral("UPDATE %1 SET id = NULL WHERE id = ''").arg(quoted(table)));
    }
}

// Indexes created only by the compatibility step (the others come from the list).
const char* const kCompatibilityOnlyIndexes[][2] = {
    {"ux_v2_customers_id", "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_customers_id ON v2_customers (id);"},
    {"ux_v2_machines_id", "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_machines_id ON v2_machines (id);"},
    {"ux_v2_wallets_id", "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_wallets_id ON v2_wallets (id);"},
    {"ux_v2_transactions_id", "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_transactions_id ON v2_transactions (id);"},
    {"ux_v2_maintenance_jobs_id",
     "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_maintenance_jobs_id ON v2_maintenance_jobs (id);"},
    {"ux_v2_invoices_id", "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_invoices_id ON v2_invoices (id);"},
    {"ux_v2_invoice_items_id", "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_invoice_items_id ON v2_invoice_items (id);"},
    {"ux_v2_treasury_links_id", "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_treasury_links_id ON v2_treasury_links (id);"},
    {"ux_v2_warehouses_id", "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_warehouses_id ON v2_warehouses (id);"},
    {"ux_v2_warehouse_categories_id",
     "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_warehouse_categories_id ON v2_warehouse_categories (id);"},
    {"ux_v2_warehouse_product_stocks_id",
     "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_warehouse_product_stocks_id ON v2_warehouse_product_stocks (id);"},
    {"ux_v2_stock_movements_id",
     "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_stock_movements_id ON v2_stock_movements (id);"},
    {"idx_v2_audit_logs_actor_member",
     "CREATE INDEX IF NOT EXISTS idx_v2_audit_logs_actor_member ON v2_audit_logs (shop_id, actor_member_id, "
     "happened_at);"},
    {"idx_v2_warehouse_categories_warehouse_name",
     "CREATE INDEX IF NOT EXISTS idx_v2_warehouse_categories_warehouse_name ON v2_warehouse_categories "
     "(warehouse_id, name);"},
    {"idx_v2_warehouse_stocks_warehouse_category",
     "CREATE INDEX IF NOT EXISTS idx_v2_warehouse_stocks_warehouse_category ON v2_warehouse_product_stocks "
     "(warehouse_id, warehouse_category_name);"},
    {"idx_v2_warehouse_stocks_warehouse_product",
     "CREATE INDEX IF NOT EXISTS idx_v2_warehouse_stocks_warehouse_product ON v2_warehouse_product_stocks "
     "(warehouse_id, product_id);"},
    // The inventory's category names and their totals are read from this index
    // alone; lookups within one category read only its rows.
    {"idx_v2_products_shop_category_list",
     "CREATE INDEX IF NOT EXISTS idx_v2_products_shop_category_list ON v2_products "
     "(shop_id, category_name, is_deleted, main_visible, is_active, count, price_buy);"},
    // A category's classifications, each with its rows in list order (newest first) and their filters.
    {"idx_v2_products_shop_category_classification",
     "CREATE INDEX IF NOT EXISTS idx_v2_products_shop_category_classification ON v2_products "
     "(shop_id, category_name, classification_name, created_at DESC, name COLLATE NOCASE, id, is_deleted, "
     "main_visible, is_active);"},
    // The product search walks the shop's products in name order and reads its filters from the index.
    {"idx_v2_products_shop_name_search",
     "CREATE INDEX IF NOT EXISTS idx_v2_products_shop_name_search ON v2_products "
     "(shop_id, name COLLATE NOCASE, barcode, is_deleted, is_active);"},
    {"idx_local_table_sync_state_target",
     "CREATE INDEX IF NOT EXISTS idx_local_table_sync_state_target ON local_table_sync_state (shop_id, target);"},
    // A warehouse's movement log reads the newest rows of each of its three roles.
    {"idx_v2_stock_movements_warehouse_created",
     "CREATE INDEX IF NOT EXISTS idx_v2_stock_movements_warehouse_created ON v2_stock_movements "
     "(warehouse_id, created_at);"},
    {"idx_v2_stock_movements_source_created",
     "CREATE INDEX IF NOT EXISTS idx_v2_stock_movements_source_created ON v2_stock_movements "
     "(source_warehouse_id, created_at);"},
    {"idx_v2_stock_movements_destination_created",
     "CREATE INDEX IF NOT EXISTS idx_v2_stock_movements_destination_created ON v2_stock_movements "
     "(destination_warehouse_id, created_at);"},
    // The upload reads an operation's audit time by its operation id.
    {"idx_v2_audit_logs_operation",
     "CREATE INDEX IF NOT EXISTS idx_v2_audit_logs_operation ON v2_audit_logs (shop_id, operation_id);"},
    // The activity log lists a shop's newest entries by their event time.
    {"idx_v2_audit_logs_shop_event_time",
     "CREATE INDEX IF NOT EXISTS idx_v2_audit_logs_shop_event_time ON v2_audit_logs "
     "(shop_id, datetime(COALESCE(happened_at, created_at, updated_at)));"},
    // A job's delivery invoice "M-<serial>" is found by its number.
    {"idx_v2_invoices_shop_number",
     "CREATE INDEX IF NOT EXISTS idx_v2_invoices_shop_number ON v2_invoices (shop_id, invoice_number);"},
    // The repair archive reads the shop's live delivery invoices (a few among
    // many sales) from this index alone, without visiting the invoice rows.
    {"idx_v2_invoices_shop_maintenance",
     "CREATE INDEX IF NOT EXISTS idx_v2_invoices_shop_maintenance ON v2_invoices "
     "(shop_id, firebase_doc_id, invoice_number, happened_at, created_at) "
     "WHERE UPPER(COALESCE(invoice_type, '')) = 'MAINTENANCE' AND COALESCE(is_deleted, 0) = 0;"},
    // Few rows: the open-time repair below finds its invoices here instead of
    // reading every invoice of the file.
    {"idx_v2_invoices_return_purchase",
     "CREATE INDEX IF NOT EXISTS idx_v2_invoices_return_purchase ON v2_invoices (shop_id, id) "
     "WHERE invoice_type = 'RETURN_PURCHASE';"},
    // What the returns took back of one sold or bought line, read inside every return.
    {"idx_v2_invoice_items_original_item",
     "CREATE INDEX IF NOT EXISTS idx_v2_invoice_items_original_item ON v2_invoice_items (shop_id, original_item_id) "
     "WHERE original_item_id IS NOT NULL;"},
};

void createIndex(TavlemDatabaseExecutor& db, const char* name) {
    for (const auto& entry : kCompatibilityOnlyIndexes) {
        if (qstrcmp(entry[0], name) == 0) {
            db.execute(QString::fromUtf8(entry[1]));
            return;
        }
    }
    runListStatement(db, name);
}

// Conflict tables older files were created with; nothing writes or reads them.
// One that holds rows is left as it is.
void dropUnusedEmptyTables(TavlemDatabaseExecutor& db) {
    for (const char* name : {"local_sync_conflicts", "v2_sync_conflicts"}) {
        const QString table = QString::fromLatin1(name);
        if (!tableExists(db, table)) continue;
        if (db.select(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(quoted(table))).isEmpty())
            db.execute(QStringLiteral("DROP TABLE %1;").arg(quoted(table)));
    }
}

} // namespace

namespace LocalSchemaUpgrade {

void prepareExistingLocalSchemaForUpgrade(TavlemDatabaseExecutor& db) {
    struct Triple {
        const char* table;
        const char* column;
        const char* definition;
    };
    static const Triple kTriples[] = {
        {"local_outbox_operations", "next_retry_at", "TEXT"},
        {"v2_shared_device_accounts", "is_primary_manager", "INTEGER NOT NULL DEFAULT 0"},
        {"v2_transactions", "is_archived", "INTEGER NOT NULL DEFAULT 0"},
    };
    for (const Triple& t : kTriples) {
        const QString table = QString::fromLatin1(t.table);
        if (!tableExists(db, table)) continue;
        addColumnIfMissing(db, table, QString::fromLatin1(t.column), QString::fromLatin1(t.definition));
    }
    // The list's unique indexes come before the compatibility step; an older
    // file holding duplicates would otherwise fail to open at every start.
    removeDuplicateRows(db);
    dropUnusedEmptyTables(db);
}

void applyCompatibilityColumns(TavlemDatabaseExecutor& db) {
    runListStatement(db, "local_sync_diagnostics");
    db.execute(QString::fromLatin1(kTableSyncState));
    db.execute(QString::fromLatin1(kAppState));
    db.execute(QString::fromLatin1(kRepairBackups));
    InvoiceSerialService::createCounterTable(db);

    addColumnIfMissing(db, QStringLiteral("v2_products"), QStringLiteral("price_wholesale"), QStringLiteral("REAL"));
    addColumnIfMissing(db, QStringLiteral("local_outbox_operations"), QStringLiteral("next_retry_at"),
                       QStringLiteral("TEXT"));

    for (const char* name : {"v2_warehouse_categories", "v2_warehouse_product_stocks", "v2_stock_movements"}) {
        const QString table = QString::fromLatin1(name);
        addColumnIfMissing(db, table, QStringLiteral("server_updated_at"), QStringLiteral("TEXT"));
        addColumnIfMissing(db, table, QStringLiteral("is_deleted"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
        const QSet<QString> columns =
            addColumnIfMissing(db, table, QStringLiteral("deleted_at"), QStringLiteral("TEXT"));
        QStringList fallbacks;
        if (columns.contains(QStringLiteral("updated_at"))) fallbacks << QStringLiteral("updated_at");
        if (columns.contains(QStringLiteral("created_at"))) fallbacks << QStringLiteral("created_at");
        fallbacks << QStringLiteral("CURRENT_TIMESTAMP");
        db.execute(QStringLiteral("UPDATE %1 SET server_updated_at = COALESCE(%2) "
                                  "WHERE server_updated_at IS NULL OR TRIM(server_updated_at) = ''")
                       .arg(quoted(table), fallbacks.join(QStringLiteral(", "))));
    }

    addColumnsIfMissing(db, QStringLiteral("v2_invoices"), {{"has_return", "INTEGER NOT NULL DEFAULT 0"}});
    addColumnsIfMissing(db, QStringLiteral("v2_transactions"),
                        {{"invoice_id", "TEXT"}, {"is_archived", "INTEGER NOT NULL DEFAULT 0"}});
    addColumnsIfMissing(db, QStringLiteral("v2_app_updates"),
                        {{"android_download_url", "TEXT NOT NULL DEFAULT ''"},
                         {"windows_download_url", "TEXT NOT NULL DEFAULT ''"},
                         {"android_file_size_mb", "REAL NOT NULL DEFAULT 0"},
                         {"windows_file_size_mb", "REAL NOT NULL DEFAULT 0"}});
    addColumnIfMissing(db, QStringLiteral("v2_devices"), QStringLiteral("shared_login_enabled"),
                       QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    addColumnsIfMissing(db, QStringLiteral("v2_products"), {{"classification_name", "TEXT"}, {"group_name", "TEXT"}});
    addColumnsIfMissing(db, QStringLiteral("v2_installments"),
                        {{"interest_enabled", "INTEGER NOT NULL DEFAULT 0"},
                         {"interest_rate", "REAL NOT NULL DEFAULT 0"},
                         {"interest_amount", "REAL NOT NULL DEFAULT 0"},
                         {"financed_amount", "REAL NOT NULL DEFAULT 0"}});

    runListStatement(db, "v2_treasury_links");
    runListStatement(db, "v2_audit_logs");

    addColumnIfMissing(db, QStringLiteral("v2_invoice_items"), QStringLiteral("pricing_tier"), QStringLiteral("TEXT"));
    addColumnIfMissing(db, QStringLiteral("v2_invoice_items"), QStringLiteral("action_type"), QStringLiteral("TEXT"));
    addColumnIfMissing(db, QStringLiteral("v2_invoice_items"), QStringLiteral("original_item_id"),
                       QStringLiteral("TEXT"));
    addColumnsIfMissing(db, QStringLiteral("v2_audit_logs"), {{"auth_user_id", "TEXT"}, {"actor_member_id", "TEXT"}});
    // The journal cache is created on the ledger's first load; one written before its typed columns gains them.
    if (tableExists(db, LedgerJournalTable::kName))
        for (const LedgerJournalTable::Column& column : LedgerJournalTable::typedColumns())
            addColumnIfMissing(db, LedgerJournalTable::kName, QString::fromLatin1(column.name),
                               QString::fromLatin1(column.definition));

    db.execute(sharedDeviceAccountsWithoutPermissions());
    addColumnIfMissing(db, QStringLiteral("v2_shared_device_accounts"), QStringLiteral("permissions"),
                       QStringLiteral("TEXT NOT NULL DEFAULT '{}'"));
    addColumnIfMissing(db, QStringLiteral("v2_shared_device_accounts"), QStringLiteral("is_primary_manager"),
                       QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
}

void applyCompatibilityIndexes(TavlemDatabaseExecutor& db) {
    removeDuplicateRows(db);

    for (const char* name : {"ux_v2_categories_id", "ux_v2_customers_id", "ux_v2_machines_id", "ux_v2_wallets_id",
                             "ux_v2_transactions_id", "ux_v2_maintenance_jobs_id", "ux_v2_treasury_links_id"})
        createIndex(db, name);
    // Every pulled or sold invoice writes each index of its row and lines: a
    // unique index on id only repeats the key of a table keyed by id.
    for (const auto& [table, index] :
         {std::pair{"v2_invoices", "ux_v2_invoices_id"}, std::pair{"v2_invoice_items", "ux_v2_invoice_items_id"}}) {
        if (keyedById(db, QString::fromLatin1(table)))
            db.execute(QStringLiteral("DROP INDEX IF EXISTS %1;").arg(QLatin1String(index)));
        else
            createIndex(db, index);
    }
    db.execute(QStringLiteral("DROP INDEX IF EXISTS \"v2_treasury_links_unique_source\""));
    for (const char* name : {"v2_treasury_links_unique_source",
                             "v2_products_shop_id_firebase_doc_id_key",
                             "ux_local_outbox_operation",
                             "idx_local_outbox_ready",
                             "ux_v2_warehouses_id",
                             "ux_v2_warehouse_categories_id",
                             "ux_v2_warehouse_product_stocks_id",
                             "ux_v2_stock_movements_id",
                             "ux_v2_audit_logs_id",
                             "v2_shared_device_accounts_shop_username_key",
                             "v2_shared_device_accounts_one_primary_manager",
                             "idx_v2_shared_device_accounts_shop_active",
                             "idx_v2_audit_logs_actor_member",
                             "idx_v2_warehouse_categories_warehouse_name",
                             "idx_v2_warehouse_stocks_warehouse_category",
                             "idx_v2_warehouse_stocks_warehouse_product",
                             "idx_v2_audit_logs_shop_happened",
                             "idx_local_sync_diagnostics_target",
                             "idx_local_table_sync_state_target",
                             "idx_v2_invoices_shop_active_happened",
                             "idx_v2_invoice_items_shop_invoice_active_created",
                             "idx_v2_transactions_shop_active_happened",
                             "idx_v2_audit_logs_operation",
                             "idx_v2_audit_logs_shop_event_time",
                             "idx_v2_invoices_return_purchase",
                             "idx_v2_invoices_shop_number",
                             "idx_v2_invoices_shop_maintenance",
                             "idx_v2_stock_movements_warehouse_created",
                             "idx_v2_stock_movements_source_created",
                             "idx_v2_stock_movements_destination_created",
                             "idx_v2_invoice_items_original_item"})
        createIndex(db, name);

    // Each row a pull or a sale writes updates every index of the products: these
    // repeat the key or a prefix of the category list's index, or serve no query
    // (the others read by shop first).
    for (const char* index : {"ux_v2_products_id", "idx_v2_products_shop_category", "idx_v2_products_name",
                              "idx_v2_products_barcode", "idx_v2_products_shop_active_created"})
        db.execute(QStringLiteral("DROP INDEX IF EXISTS %1;").arg(QLatin1String(index)));
    const QSet<QString> productColumns = columnsOf(db, QStringLiteral("v2_products"));
    const QSet<QString> listed{QStringLiteral("category_name"), QStringLiteral("is_deleted"),
                               QStringLiteral("main_visible"),  QStringLiteral("is_active"),
                               QStringLiteral("count"),         QStringLiteral("price_buy")};
    if (productColumns.contains(listed)) createIndex(db, "idx_v2_products_shop_category_list");
    if (productColumns.contains(listed) && productColumns.contains(QStringLiteral("classification_name")))
        createIndex(db, "idx_v2_products_shop_category_classification");
    createIndex(db, "idx_v2_products_shop_name_search");

    // An old file's invoices may lack the keys these indexes cover.
    const QSet<QString> invoiceColumns = columnsOf(db, QStringLiteral("v2_invoices"));
    const QSet<QString> covered{QStringLiteral("operation_id"), QStringLiteral("firebase_doc_id"),
                                QStringLiteral("invoice_type"), QStringLiteral("happened_at"),
                                QStringLiteral("created_at"),   QStringLiteral("updated_at")};
    if (invoiceColumns.contains(covered)) {
        for (const QString& statement : InvoicePeriodCandidates::indexStatements()) db.execute(statement);
        for (const QString& statement : LocalReportStore::indexStatements()) db.execute(statement);
    }
    for (const QString& statement : LocalBusinessEventTimes::indexStatements()) db.execute(statement);
    for (const QString& statement : LocalMaintenanceStore::indexStatements()) db.execute(statement);
    // An old file's entries may lack the keys a person's read walks.
    if (columnsOf(db, QStringLiteral("v2_transactions"))
            .contains({QStringLiteral("customer_id"), QStringLiteral("person_name")}))
        for (const QString& statement : LocalTransactionStore::indexStatements()) db.execute(statement);

    db.execute(QStringLiteral("DROP INDEX IF EXISTS \"ux_v2_invoices_shop_invoice_number\";"));
    db.execute(
        QStringLiteral("UPDATE local_outbox_operations SET status = 'dead_letter' "
                       "WHERE status = 'failed' AND retry_count >= 12"));
}

void repairDuplicateReturnTreasuryMovements(TavlemDatabaseExecutor& db) {
    // The purchase returns are read first (through their small index), so a
    // file without any costs next to nothing at each open.
    db.execute(QStringLiteral(R"(
DELETE FROM v2_treasuries WHERE id IN (
  WITH returns AS MATERIALIZED (
    SELECT id, shop_id FROM v2_invoices
     WHERE invoice_type = 'RETURN_PURCHASE' AND COALESCE(is_deleted, 0) = 0
  )
  SELECT id FROM (
    SELECT t.id AS id,
           ROW_NUMBER() OVER (
             PARTITION BY i.id
             ORDER BY CASE WHEN t.firebase_doc_id = i.id || '_cash_refund' THEN 0 ELSE 1 END,
                      COALESCE(t.happened_at, t.created_at, t.updated_at) ASC,
                      t.id ASC
           ) AS rank_in_invoice
    FROM returns i
    JOIN v2_treasuries t
      ON t.shop_id = i.shop_id
     AND COALESCE(t.is_deleted, 0) = 0
     AND UPPER(COALESCE(t.type, '')) = 'IN'
     AND instr(COALESCE(t.note, ''), 'invoice_id: ' || i.id) > 0
  )
  GROUP BY id
  HAVING MIN(rank_in_invoice) > 1
))"));
}

} // namespace LocalSchemaUpgrade
