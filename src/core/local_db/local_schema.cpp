/*
 * Holds the local SQLite schema as a table of SQL literals and serves it in two forms: the whole
 * list in run order, and one statement looked up by the table or index it creates. The literals
 * are turned into Qt strings once, and the lookup map takes its names from the SQL text itself, so
 * there is no second list of names to keep in step. The schema upgrade code uses the lookup to run
 * single statements again, for instance to create an index after the columns it covers have been
 * added. A test override replaces only the whole list; lookups by name keep answering from the
 * built-in statements.
 */
#include "local_db/local_schema.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// Process-wide state shared by setStatementsOverrideForTesting(), which writes it, and
// statements(), which reads it. Empty means that no override is in force, so an override with no
// statements at all cannot be expressed. No lock guards it: set it while no other thread is asking
// for the statements.
QStringList g_override;

// The six columns every synced business row carries, always in this order.
#define SYNC_BLOCK                                                   \
    "  operation_id TEXT,\n"                                         \
    "  device_id TEXT,\n"                                            \
    "  sync_version INTEGER NOT NULL DEFAULT 0,\n"                   \
    "  server_updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n" \
    "  is_deleted INTEGER NOT NULL DEFAULT 0,\n"                     \
    "  deleted_at TEXT"

// Like SYNC_BLOCK, this is pasted between string literals that the compiler joins, and it ends
// without a comma or line break. Each use supplies its own separator: entry 9 writes STAMPS, a
// comma, SYNC_BLOCK and then the closing bracket, while entry 11 closes right after STAMPS. A
// trailing comma inside the macro would break the tables where it comes last, because SQLite
// rejects a comma before the closing bracket. Tables that carry only one of the two columns, such
// as v2_invoice_items, spell it out instead. CURRENT_TIMESTAMP fills in UTC text of the form
// YYYY-MM-DD HH:MM:SS.
#define STAMPS                                                \
    "  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n" \
    "  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP"

// A table's entry must come before the indexes on it, since SQLite cannot index a missing table.
// IF NOT EXISTS lets the list run again over a filled file, but it also skips an existing table
// whose columns differ. A new column therefore needs an ALTER in the upgrade code too, and one
// that an index here covers must be added before the list runs, as next_retry_at is for entry 4. A
// changed index needs a DROP first, as v2_treasury_links_unique_source gets. Unique indexes treat
// NULLs as distinct, so rows with a NULL firebase_doc_id do not collide on those keys.
const char* const kStatements[] = {
    // 0
    "CREATE TABLE IF NOT EXISTS local_sync_diagnostics (\n"
    "  shop_id TEXT NOT NULL,\n"
    "  target TEXT NOT NULL,\n"
    "  last_success_at TEXT,\n"
    "  last_error_at TEXT,\n"
    "  last_error TEXT,\n"
    "  last_duration_ms INTEGER,\n"
    "  last_row_count INTEGER,\n" STAMPS
    ",\n"
    "  PRIMARY KEY (shop_id, target)\n"
    ");",
    // 1
    "CREATE INDEX IF NOT EXISTS idx_local_sync_diagnostics_target\n"
    "  ON local_sync_diagnostics (shop_id, target);",
    // 2
    "CREATE TABLE IF NOT EXISTS local_outbox_operations (\n"
    "  id TEXT PRIMARY KEY NOT NULL,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  device_id TEXT NOT NULL,\n"
    "  operation_id TEXT NOT NULL,\n"
    "  entity TEXT NOT NULL,\n"
    "  action TEXT NOT NULL,\n"
    "  payload TEXT NOT NULL,\n"
    "  status TEXT NOT NULL DEFAULT 'pending',\n"
    "  retry_count INTEGER NOT NULL DEFAULT 0,\n"
    "  next_retry_at TEXT,\n"
    "  last_error TEXT,\n" STAMPS
    "\n"
    ");",
    // 3
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_local_outbox_operation\n"
    "  ON local_outbox_operations (shop_id, operation_id);",
    // 4
    "CREATE INDEX IF NOT EXISTS idx_local_outbox_ready\n"
    "  ON local_outbox_operations (shop_id, status, next_retry_at, retry_count, created_at);",
    // 5
    "CREATE TABLE IF NOT EXISTS local_sync_state (\n"
    "  shop_id TEXT PRIMARY KEY NOT NULL,\n"
    "  device_id TEXT NOT NULL,\n"
    "  last_pull_at TEXT,\n"
    "  last_push_at TEXT,\n"
    "  remote_cursor TEXT,\n" STAMPS
    "\n"
    ");",
    // 6
    "CREATE TABLE IF NOT EXISTS v2_app_updates (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  is_active INTEGER NOT NULL DEFAULT 0,\n"
    "  latest_version TEXT NOT NULL DEFAULT '1.0.49',\n"
    "  latest_build INTEGER NOT NULL DEFAULT 49,\n"
    "  min_required_build INTEGER NOT NULL DEFAULT 0,\n"
    "  title TEXT NOT NULL DEFAULT 'يوجد تحديث جديد',\n"
    "  message TEXT NOT NULL DEFAULT 'يتوفر إصدار أحدث من تطبيق Tavlem.',\n"
    "  download_url TEXT NOT NULL DEFAULT '',\n"
    "  android_download_url TEXT NOT NULL DEFAULT '',\n"
    "  windows_download_url TEXT NOT NULL DEFAULT '',\n"
    "  android_file_size_mb REAL NOT NULL DEFAULT 0,\n"
    "  windows_file_size_mb REAL NOT NULL DEFAULT 0,\n"
    "  force_update INTEGER NOT NULL DEFAULT 0,\n"
    "  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");",
    // 7
    "CREATE TABLE IF NOT EXISTS v2_cash_audits (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  created_by TEXT,\n"
    "  created_by_email TEXT,\n"
    "  cashier_system_amount REAL NOT NULL DEFAULT 0,\n"
    "  cashier_actual_amount REAL NOT NULL DEFAULT 0,\n"
    "  cashier_difference REAL NOT NULL DEFAULT 0,\n"
    "  machines_system_total REAL NOT NULL DEFAULT 0,\n"
    "  machines_actual_total REAL NOT NULL DEFAULT 0,\n"
    "  machines_difference REAL NOT NULL DEFAULT 0,\n"
    "  wallets_system_total REAL NOT NULL DEFAULT 0,\n"
    "  wallets_actual_total REAL NOT NULL DEFAULT 0,\n"
    "  wallets_difference REAL NOT NULL DEFAULT 0,\n"
    "  total_system REAL NOT NULL DEFAULT 0,\n"
    "  total_actual REAL NOT NULL DEFAULT 0,\n"
    "  total_difference REAL NOT NULL DEFAULT 0,\n"
    "  details TEXT NOT NULL DEFAULT '{}',\n"
    "  note TEXT,\n"
    "  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");",
    // 8
    "CREATE TABLE IF NOT EXISTS v2_audit_logs (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  entity TEXT NOT NULL,\n"
    "  entity_id TEXT NOT NULL,\n"
    "  action TEXT NOT NULL,\n"
    "  summary TEXT,\n"
    "  actor_user_id TEXT,\n"
    "  auth_user_id TEXT,\n"
    "  actor_member_id TEXT,\n"
    "  actor_name TEXT,\n"
    "  actor_email TEXT,\n"
    "  actor_role TEXT,\n"
    "  device_id TEXT,\n"
    "  operation_id TEXT,\n"
    "  happened_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n" STAMPS
    ",\n"
    "  sync_version INTEGER NOT NULL DEFAULT 0,\n"
    "  server_updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "  is_deleted INTEGER NOT NULL DEFAULT 0,\n"
    "  deleted_at TEXT\n"
    ");",
    // 9
    "CREATE TABLE IF NOT EXISTS v2_categories (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  firebase_doc_id TEXT,\n"
    "  name TEXT NOT NULL,\n" STAMPS ",\n" SYNC_BLOCK
    "\n"
    ");",
    // 10
    "CREATE TABLE IF NOT EXISTS v2_customers (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  firebase_doc_id TEXT,\n"
    "  name TEXT NOT NULL,\n"
    "  phone TEXT,\n"
    "  address TEXT,\n"
    "  note TEXT,\n" STAMPS ",\n" SYNC_BLOCK
    "\n"
    ");",
    // 11
    "CREATE TABLE IF NOT EXISTS v2_devices (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  device_id TEXT NOT NULL,\n"
    "  device_name TEXT,\n"
    "  platform TEXT,\n"
    "  app_version TEXT,\n"
    "  shared_login_enabled INTEGER NOT NULL DEFAULT 0,\n"
    "  last_seen_at TEXT,\n" STAMPS
    "\n"
    ");",
    // 12
    "CREATE TABLE IF NOT EXISTS v2_installments (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  user_id TEXT,\n"
    "  device_name TEXT NOT NULL DEFAULT '',\n"
    "  imei TEXT,\n"
    "  customer_id TEXT,\n"
    "  customer_name TEXT NOT NULL DEFAULT '',\n"
    "  customer_phone TEXT,\n"
    "  financier_id TEXT,\n"
    "  financier_name TEXT NOT NULL DEFAULT '',\n"
    "  financier_phone TEXT,\n"
    "  total_amount REAL NOT NULL DEFAULT 0,\n"
    "  down_payment REAL NOT NULL DEFAULT 0,\n"
    "  interest_enabled INTEGER NOT NULL DEFAULT 0,\n"
    "  interest_rate REAL NOT NULL DEFAULT 0,\n"
    "  interest_amount REAL NOT NULL DEFAULT 0,\n"
    "  financed_amount REAL NOT NULL DEFAULT 0,\n"
    "  installment_value REAL NOT NULL DEFAULT 0,\n"
    "  months_count INTEGER NOT NULL DEFAULT 0,\n"
    "  collection_day INTEGER NOT NULL DEFAULT 1,\n"
    "  notes TEXT,\n"
    "  collection_type TEXT NOT NULL DEFAULT 'SHOP',\n"
    "  is_completed INTEGER NOT NULL DEFAULT 0,\n"
    "  payments TEXT NOT NULL DEFAULT '[]',\n" STAMPS
    "\n"
    ");",
    // 13
    "CREATE TABLE IF NOT EXISTS v2_invoice_items (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  invoice_id TEXT NOT NULL,\n"
    "  product_id TEXT,\n"
    "  firebase_product_doc_id TEXT,\n"
    "  product_name TEXT NOT NULL,\n"
    "  category_name TEXT,\n"
    "  quantity REAL NOT NULL DEFAULT 1,\n"
    "  price_buy REAL NOT NULL DEFAULT 0,\n"
    "  price_sell REAL NOT NULL DEFAULT 0,\n"
    "  pricing_tier TEXT,\n"
    "  action_type TEXT,\n"
    "  original_item_id TEXT,\n"
    "  subtotal REAL NOT NULL DEFAULT 0,\n"
    "  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n" SYNC_BLOCK
    "\n"
    ");",
    // 14
    "CREATE TABLE IF NOT EXISTS v2_invoices (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  member_id TEXT,\n"
    "  firebase_doc_id TEXT,\n"
    "  invoice_type TEXT NOT NULL DEFAULT 'SALE',\n"
    "  invoice_number TEXT,\n"
    "  customer_name TEXT,\n"
    "  customer_phone TEXT,\n"
    "  supplier_name TEXT,\n"
    "  total_amount REAL NOT NULL DEFAULT 0,\n"
    "  paid_amount REAL NOT NULL DEFAULT 0,\n"
    "  debt_amount REAL NOT NULL DEFAULT 0,\n"
    "  discount REAL NOT NULL DEFAULT 0,\n"
    "  deposit REAL NOT NULL DEFAULT 0,\n"
    "  total_wholesale_cost REAL NOT NULL DEFAULT 0,\n"
    "  payment_method TEXT,\n"
    "  note TEXT,\n"
    "  has_return INTEGER NOT NULL DEFAULT 0,\n"
    "  happened_at TEXT,\n" STAMPS ",\n" SYNC_BLOCK
    "\n"
    ");",
    // 15
    "CREATE TABLE IF NOT EXISTS v2_machines (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  firebase_doc_id TEXT,\n"
    "  name TEXT NOT NULL,\n"
    "  balance REAL NOT NULL DEFAULT 0,\n"
    "  is_active INTEGER NOT NULL DEFAULT 1,\n" STAMPS ",\n" SYNC_BLOCK
    "\n"
    ");",
    // 16
    "CREATE TABLE IF NOT EXISTS v2_maintenance_jobs (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  firebase_doc_id TEXT,\n"
    "  serial_number TEXT,\n"
    "  customer_name TEXT,\n"
    "  customer_phone TEXT,\n"
    "  device_model TEXT,\n"
    "  problem TEXT,\n"
    "  password TEXT,\n"
    "  is_pattern INTEGER NOT NULL DEFAULT 0,\n"
    "  status TEXT NOT NULL DEFAULT 'REPAIRING',\n"
    "  total_price REAL NOT NULL DEFAULT 0,\n"
    "  deposit REAL NOT NULL DEFAULT 0,\n"
    "  delivery_date TEXT,\n"
    "  has_case INTEGER NOT NULL DEFAULT 0,\n"
    "  has_memory INTEGER NOT NULL DEFAULT 0,\n"
    "  sim_count INTEGER NOT NULL DEFAULT 0,\n"
    "  used_parts TEXT NOT NULL DEFAULT '[]',\n"
    "  note TEXT,\n" STAMPS
    ",\n"
    "  total_parts_wholesale_price REAL NOT NULL DEFAULT 0,\n" SYNC_BLOCK
    "\n"
    ");",
    // 17
    "CREATE TABLE IF NOT EXISTS v2_operations (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  operation_id TEXT NOT NULL,\n"
    "  device_id TEXT NOT NULL,\n"
    "  entity TEXT NOT NULL,\n"
    "  action TEXT NOT NULL,\n"
    "  payload TEXT NOT NULL DEFAULT '{}',\n"
    "  status TEXT NOT NULL DEFAULT 'applied',\n"
    "  error_message TEXT,\n"
    "  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "  applied_at TEXT\n"
    ");",
    // 18
    "CREATE TABLE IF NOT EXISTS v2_products (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  firebase_doc_id TEXT,\n"
    "  name TEXT NOT NULL,\n"
    "  category_name TEXT NOT NULL DEFAULT '',\n"
    "  classification_name TEXT,\n"
    "  group_name TEXT,\n"
    "  price_buy REAL NOT NULL DEFAULT 0,\n"
    "  price_wholesale REAL,\n"
    "  price_sell REAL NOT NULL DEFAULT 0,\n"
    "  count REAL NOT NULL DEFAULT 0,\n"
    "  barcode TEXT,\n"
    "  is_active INTEGER NOT NULL DEFAULT 1,\n" STAMPS
    ",\n"
    "  main_visible INTEGER NOT NULL DEFAULT 1,\n" SYNC_BLOCK
    "\n"
    ");",
    // 19
    "CREATE TABLE IF NOT EXISTS v2_shop_members (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  user_id TEXT,\n"
    "  firebase_user_id TEXT,\n"
    "  boss_firebase_user_id TEXT,\n"
    "  display_name TEXT,\n"
    "  email TEXT,\n"
    "  phone TEXT,\n"
    "  role TEXT NOT NULL DEFAULT 'cashier',\n"
    "  p_home INTEGER NOT NULL DEFAULT 1,\n"
    "  p_history INTEGER NOT NULL DEFAULT 0,\n"
    "  p_maint INTEGER NOT NULL DEFAULT 0,\n"
    "  p_inv INTEGER NOT NULL DEFAULT 0,\n"
    "  p_trans INTEGER NOT NULL DEFAULT 0,\n"
    "  p_stats INTEGER NOT NULL DEFAULT 0,\n"
    "  is_owner INTEGER NOT NULL DEFAULT 0,\n"
    "  is_active INTEGER NOT NULL DEFAULT 1,\n" STAMPS
    ",\n"
    "  permissions TEXT NOT NULL DEFAULT '{}'\n"
    ");",
    // 20
    "CREATE TABLE IF NOT EXISTS v2_shared_device_accounts (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  display_name TEXT NOT NULL,\n"
    "  username TEXT NOT NULL,\n"
    "  username_normalized TEXT NOT NULL,\n"
    "  password_salt TEXT NOT NULL,\n"
    "  password_hash TEXT NOT NULL,\n"
    "  password_iterations INTEGER NOT NULL DEFAULT 120000,\n"
    "  role TEXT NOT NULL DEFAULT 'employee',\n"
    "  is_primary_manager INTEGER NOT NULL DEFAULT 0,\n"
    "  p_home INTEGER NOT NULL DEFAULT 1,\n"
    "  p_history INTEGER NOT NULL DEFAULT 0,\n"
    "  p_maint INTEGER NOT NULL DEFAULT 0,\n"
    "  p_inv INTEGER NOT NULL DEFAULT 0,\n"
    "  p_trans INTEGER NOT NULL DEFAULT 0,\n"
    "  p_stats INTEGER NOT NULL DEFAULT 0,\n"
    "  permissions TEXT NOT NULL DEFAULT '{}',\n"
    "  allowed_device_ids TEXT NOT NULL DEFAULT '[]',\n"
    "  is_active INTEGER NOT NULL DEFAULT 1,\n" STAMPS
    "\n"
    ");",
    // 21
    "CREATE TABLE IF NOT EXISTS v2_shop_settings (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  settings TEXT NOT NULL DEFAULT '{}',\n" STAMPS
    "\n"
    ");",
    // 22
    "CREATE TABLE IF NOT EXISTS v2_shops (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  firebase_user_id TEXT,\n"
    "  owner_id TEXT,\n"
    "  shop_name TEXT NOT NULL DEFAULT 'My Shop',\n"
    "  owner_email TEXT,\n"
    "  owner_name TEXT,\n"
    "  owner_phone TEXT,\n"
    "  is_active INTEGER NOT NULL DEFAULT 1,\n" STAMPS
    "\n"
    ");",
    // 23
    "CREATE TABLE IF NOT EXISTS v2_stock_movements (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  product_id TEXT,\n"
    "  movement_type TEXT NOT NULL,\n"
    "  source_type TEXT NOT NULL DEFAULT 'none',\n"
    "  source_warehouse_id TEXT,\n"
    "  destination_type TEXT NOT NULL DEFAULT 'none',\n"
    "  destination_warehouse_id TEXT,\n"
    "  quantity REAL NOT NULL,\n"
    "  product_name_snapshot TEXT,\n"
    "  barcode_snapshot TEXT,\n"
    "  note TEXT,\n"
    "  created_by TEXT,\n"
    "  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "  warehouse_id TEXT,\n"
    "  operation_id TEXT,\n"
    "  device_id TEXT,\n"
    "  quantity_delta REAL NOT NULL DEFAULT 0,\n"
    "  reference_table TEXT,\n"
    "  reference_id TEXT,\n"
    "  happened_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");",
    // 24
    "CREATE TABLE IF NOT EXISTS v2_transactions (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  firebase_doc_id TEXT,\n"
    "  transaction_type TEXT,\n"
    "  title TEXT,\n"
    "  description TEXT,\n"
    "  amount REAL NOT NULL DEFAULT 0,\n"
    "  wallet_id TEXT,\n"
    "  machine_id TEXT,\n"
    "  payment_method TEXT,\n"
    "  reference_number TEXT,\n"
    "  happened_at TEXT,\n" STAMPS
    ",\n"
    "  debt_type TEXT,\n"
    "  note TEXT,\n"
    "  person_name TEXT,\n"
    "  reason TEXT,\n"
    "  invoice_id TEXT,\n"
    "  customer_id TEXT,\n"
    "  is_archived INTEGER NOT NULL DEFAULT 0,\n" SYNC_BLOCK
    "\n"
    ");",
    // 25
    "CREATE TABLE IF NOT EXISTS v2_treasuries (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  firebase_doc_id TEXT,\n"
    "  title TEXT,\n"
    "  note TEXT,\n"
    "  amount REAL NOT NULL DEFAULT 0,\n"
    "  type TEXT,\n"
    "  happened_at TEXT,\n" STAMPS ",\n" SYNC_BLOCK
    "\n"
    ");",
    // 26
    "CREATE TABLE IF NOT EXISTS v2_treasury_links (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  treasury_id TEXT NOT NULL,\n"
    "  source_type TEXT NOT NULL,\n"
    "  source_id TEXT,\n"
    "  source_name TEXT NOT NULL,\n" STAMPS ",\n" SYNC_BLOCK
    "\n"
    ");",
    // 27
    "CREATE TABLE IF NOT EXISTS v2_wallets (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  firebase_doc_id TEXT,\n"
    "  name TEXT NOT NULL,\n"
    "  current_balance REAL NOT NULL DEFAULT 0,\n"
    "  daily_usage REAL NOT NULL DEFAULT 0,\n"
    "  monthly_usage REAL NOT NULL DEFAULT 0,\n"
    "  max_daily_limit REAL NOT NULL DEFAULT 60000,\n"
    "  max_monthly_limit REAL NOT NULL DEFAULT 200000,\n"
    "  last_update_day TEXT,\n"
    "  last_update_month TEXT,\n"
    "  is_active INTEGER NOT NULL DEFAULT 1,\n" STAMPS ",\n" SYNC_BLOCK
    "\n"
    ");",
    // 28
    "CREATE TABLE IF NOT EXISTS v2_warehouse_categories (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  warehouse_id TEXT NOT NULL,\n"
    "  name TEXT NOT NULL,\n" STAMPS
    "\n"
    ");",
    // 29
    "CREATE TABLE IF NOT EXISTS v2_warehouse_product_counts (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  warehouse_id TEXT NOT NULL,\n"
    "  product_id TEXT NOT NULL,\n"
    "  count REAL NOT NULL DEFAULT 0,\n" SYNC_BLOCK ",\n" STAMPS
    "\n"
    ");",
    // 30
    "CREATE TABLE IF NOT EXISTS v2_warehouse_product_stocks (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  warehouse_id TEXT NOT NULL,\n"
    "  product_id TEXT NOT NULL,\n"
    "  quantity REAL NOT NULL DEFAULT 0,\n" STAMPS
    ",\n"
    "  warehouse_category_name TEXT\n"
    ");",
    // 31
    "CREATE TABLE IF NOT EXISTS v2_warehouses (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  shop_id TEXT NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  notes TEXT,\n" STAMPS ",\n" SYNC_BLOCK
    "\n"
    ");",
    // 32
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_categories_shop_id_name_key\n"
    "  ON v2_categories (shop_id, name);",
    // 33
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_customers_shop_id_firebase_doc_id_key\n"
    "  ON v2_customers (shop_id, firebase_doc_id);",
    // 34
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_devices_shop_id_device_id_key\n"
    "  ON v2_devices (shop_id, device_id);",
    // 35
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_invoices_shop_id_firebase_doc_id_key\n"
    "  ON v2_invoices (shop_id, firebase_doc_id);",
    // 36
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_machines_shop_id_firebase_doc_id_key\n"
    "  ON v2_machines (shop_id, firebase_doc_id);",
    // 37
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_maintenance_jobs_shop_id_firebase_doc_id_key\n"
    "  ON v2_maintenance_jobs (shop_id, firebase_doc_id);",
    // 38
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_operations_shop_id_operation_id_key\n"
    "  ON v2_operations (shop_id, operation_id);",
    // 39
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_products_shop_id_firebase_doc_id_key\n"
    "  ON v2_products (shop_id, firebase_doc_id);",
    // 40
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_shop_members_shop_id_firebase_user_id_key\n"
    "  ON v2_shop_members (shop_id, firebase_user_id);",
    // 41
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_shop_members_shop_id_user_id_key\n"
    "  ON v2_shop_members (shop_id, user_id);",
    // 42
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_shop_settings_shop_id_key\n"
    "  ON v2_shop_settings (shop_id);",
    // 43
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_shops_firebase_user_id_key\n"
    "  ON v2_shops (firebase_user_id);",
    // 44
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_transactions_shop_id_firebase_doc_id_key\n"
    "  ON v2_transactions (shop_id, firebase_doc_id);",
    // 45
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_treasuries_shop_id_firebase_doc_id_key\n"
    "  ON v2_treasuries (shop_id, firebase_doc_id);",
    // 46
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_treasury_links_unique_source\n"
    "  ON v2_treasury_links (shop_id, source_type, lower(trim(source_name)))\n"
    "  WHERE COALESCE(is_deleted, 0) = 0;",
    // 47
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_wallets_shop_id_firebase_doc_id_key\n"
    "  ON v2_wallets (shop_id, firebase_doc_id);",
    // 48
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_audit_logs_id\n"
    "  ON v2_audit_logs (id);",
    // 49
    "CREATE INDEX IF NOT EXISTS idx_v2_audit_logs_shop_happened\n"
    "  ON v2_audit_logs (shop_id, happened_at);",
    // 50
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_warehouse_categories_unique\n"
    "  ON v2_warehouse_categories (warehouse_id, name);",
    // 51
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_warehouse_product_counts_shop_id_warehouse_id_product_id_key\n"
    "  ON v2_warehouse_product_counts (shop_id, warehouse_id, product_id);",
    // 52
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_warehouse_stock_unique\n"
    "  ON v2_warehouse_product_stocks (warehouse_id, product_id);",
    // 53
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_warehouses_shop_name_unique\n"
    "  ON v2_warehouses (shop_id, name);",
    // 54
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_categories_id\n"
    "  ON v2_categories (id);",
    // 55
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_v2_products_shop_barcode_unique_nonempty\n"
    "  ON v2_products (shop_id, lower(trim(barcode)))\n"
    "  WHERE barcode IS NOT NULL AND length(trim(barcode)) > 0;",
    // 56
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_v2_stock_movements_operation\n"
    "  ON v2_stock_movements (shop_id, operation_id, movement_type, product_id, warehouse_id);",
    // 57
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_shop_members_shop_user_unique\n"
    "  ON v2_shop_members (shop_id, user_id)\n"
    "  WHERE user_id IS NOT NULL;",
    // 58
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_shared_device_accounts_shop_username_key\n"
    "  ON v2_shared_device_accounts (shop_id, username_normalized);",
    // 59
    "CREATE UNIQUE INDEX IF NOT EXISTS v2_shared_device_accounts_one_primary_manager\n"
    "  ON v2_shared_device_accounts (shop_id)\n"
    "  WHERE is_primary_manager = 1;",
    // 60
    "CREATE INDEX IF NOT EXISTS idx_v2_shared_device_accounts_shop_active\n"
    "  ON v2_shared_device_accounts (shop_id, is_active);",
    // 61
    "CREATE INDEX IF NOT EXISTS idx_v2_invoices_shop_active_happened\n"
    "  ON v2_invoices (shop_id, is_deleted, COALESCE(happened_at, created_at, updated_at) DESC, id DESC);",
    // 62
    "CREATE INDEX IF NOT EXISTS idx_v2_invoice_items_shop_invoice_active_created\n"
    "  ON v2_invoice_items (shop_id, invoice_id, is_deleted, created_at, id);",
    // 63
    "CREATE INDEX IF NOT EXISTS idx_v2_transactions_shop_active_happened\n"
    "  ON v2_transactions (shop_id, is_deleted, COALESCE(happened_at, created_at, updated_at) DESC);",
};

#undef SYNC_BLOCK
#undef STAMPS

// The real schema, whatever override is set. Both statements() and the map in statementFor() read
// it, so the two agree on the text of each built-in statement. The returned reference stays valid
// until the program shuts down, and the list does not change after it is built.
const QStringList& builtIn() {
    // The lambda is called on the spot, so the list can be filled in a loop and still be const.
    // C++ runs the initialiser of a local static once, even when several threads make the first
    // call together; later calls only read the finished list.
    static const QStringList list = [] {
        QStringList out;
        // The loop takes its length from the array, so a new entry needs no count changed
        // elsewhere, and the order of the array becomes the run order. The conversion has to be
        // UTF-8 because entry 6 has Arabic default texts: read as Latin-1, each two-byte letter
        // would become two wrong characters and be stored that way as the column default.
        for (const char* s : kStatements) out << QString::fromUtf8(s);
        return out;
    }();
    return list;
}

// The object a statement creates: the word after "IF NOT EXISTS".
QString createdName(const QString& statement) {
    // One pattern serves tables and indexes, because the name follows the same words in both.
    // Entry 3, "CREATE UNIQUE INDEX IF NOT EXISTS ux_local_outbox_operation ON
    // local_outbox_operations ...", gives ux_local_outbox_operation: the word match stops at the
    // line break, before the table name. The match is case-sensitive and takes plain word
    // characters only, so new entries must write the phrase in capitals and leave the name
    // unquoted to be found by it. Being static, the pattern is set up once for the whole list.
    static const QRegularExpression re(QStringLiteral("IF NOT EXISTS\\s+(\\w+)"));
    // Group 1 is the bare name without the phrase before it. A statement that does not match gives
    // an empty string, so it would be filed under the empty name in the map of statementFor() and
    // could not be found by its own.
    return re.match(statement).captured(1);
}

} // namespace

namespace LocalSchema {

// Returned by value, so a caller keeps a stable list even if the override changes while it is
// working through the statements. Qt lists share their data until one copy is modified, which
// makes the copy cheap.
QStringList statements() {
    // The check is made at each call rather than cached, so setting or clearing the override takes
    // effect from the next call on. An override replaces the list whole and is not merged with the
    // built-in statements: a test that wants the real schema plus one failing statement has to
    // pass all of them.
    if (!g_override.isEmpty()) return g_override;
    return builtIn();
}

// The override is ignored here on purpose of the map's source, so upgrade steps that run a
// statement by name still get the real one while a test replaces the list. The name must match
// exactly, including case. Callers such as runListStatement() hand the result straight to
// execute() without checking for an empty one, so a name used there has to exist in the list.
// createIndex() comes here only for names that its own table of indexes does not hold, which means
// each index it is given must be defined in one of the two places.
QString statementFor(const QString& name) {
    // Asked for dozens of times per open: the names are read from the list once.
    static const QHash<QString, QString> byName = [] {
        // The hash keeps no order, which is fine for single lookups; code that runs the whole
        // schema must go through statements(), where the order of the entries is kept.
        QHash<QString, QString> out;
        // Reads builtIn() and not statements(): the map is filled once per process, so an override
        // active during the first lookup would otherwise stay in it after being cleared. If two
        // entries created the same name, the contains() test keeps the first. That agrees with
        // running the list in order, where IF NOT EXISTS turns the second one into a no-op.
        for (const QString& s : builtIn())
            if (!out.contains(createdName(s))) out.insert(createdName(s), s);
        return out;
    }();
    // value() answers an unknown name with an empty string and adds nothing to the map. The map is
    // therefore only read after its first use, and lookups from several threads do not disturb
    // each other.
    return byName.value(name);
}

// Assigns the whole list, so a second call replaces the first override instead of adding to it.
// The setting lasts for the rest of the process, so a test must pass an empty list when it
// finishes, or later calls to statements() in the same run still get the replaced schema. Lists
// already returned by statements() and the map behind statementFor() are not affected.
void setStatementsOverrideForTesting(const QStringList& statements) { g_override = statements; }

} // namespace LocalSchema
