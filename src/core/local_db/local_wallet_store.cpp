/*
 * Reads and writes wallet rows in v2_wallets and tells the change bus which rows each write
 * touched. Reads go through walletFromRow, so a list, a single lookup and a live watch build a
 * WalletModel in the same way. Deleting only flags a row; the fetches and the watch skip flagged
 * rows, and a later upsert of the same id brings the row back. Writes that accept either the row
 * id or the doc id have SQLite return the real row ids, since the bus is told row ids.
 */
#include "local_db/local_wallet_store.h"

#include "local_db/keyed_live_query.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"

using StoreValues::orNull;

namespace {
const QString kTable = QStringLiteral("v2_wallets");

// Asked for at every use, so this store holds no connection of its own between calls.
TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
} // namespace

LocalWalletStore& LocalWalletStore::instance() {
    static LocalWalletStore store;
    return store;
}

// Overwrites the balance and usage with the model's figures, whereas chargeLocal adds to what is
// stored. A conflict is judged on id alone. An existing row keeps its shop_id, created_at,
// is_active and sync_version, because the update part leaves them out.
void LocalWalletStore::upsertLocal(const QString& deviceId, const QString& walletId, const QString& operationId,
                                   const QString& shopId, const WalletModel& wallet) {
    const QString now = StoreTime::localNow();
    // walletId is bound twice, as id and as firebase_doc_id, so a wallet written here is found by
    // either column. The 16 values must stay in the order of the question marks; is_active,
    // sync_version, is_deleted and deleted_at are literals in the SQL.
    db().execute(
        QStringLiteral(
            "INSERT INTO v2_wallets (id, shop_id, firebase_doc_id, name, current_balance, daily_usage, "
            "monthly_usage, max_daily_limit, max_monthly_limit, last_update_day, last_update_month, is_active, "
            "created_at, updated_at, operation_id, device_id, sync_version, server_updated_at, is_deleted, "
            "deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, 0, ?, 0, NULL) "
            "ON CONFLICT(id) DO UPDATE SET firebase_doc_id = excluded.firebase_doc_id, name = excluded.name, "
            "current_balance = excluded.current_balance, daily_usage = excluded.daily_usage, "
            "monthly_usage = excluded.monthly_usage, max_daily_limit = excluded.max_daily_limit, "
            "max_monthly_limit = excluded.max_monthly_limit, last_update_day = excluded.last_update_day, "
            "last_update_month = excluded.last_update_month, updated_at = excluded.updated_at, "
            "operation_id = excluded.operation_id, device_id = excluded.device_id, "
            "server_updated_at = excluded.server_updated_at, is_deleted = 0, deleted_at = NULL"),
        {walletId, shopId, walletId, wallet.name, wallet.currentBalance, wallet.dailyUsage, wallet.monthlyUsage,
         wallet.maxDailyLimit, wallet.maxMonthlyLimit, orNull(wallet.lastUpdateDay), orNull(wallet.lastUpdateMonth),
         now, now, operationId, deviceId, now});
    LocalDbChangeBus::instance().notifyRows(kTable, {walletId});
}

// The row stays in the table. Nothing checks whether it was deleted before, so a second call
// renews the timestamps and the operation id.
void LocalWalletStore::markDeleted(const QString& deviceId, const QString& walletId, const QString& shopId,
                                   const QString& operationId) {
    const QString now = StoreTime::localNow();
    // Run through select because RETURNING yields rows: walletId may be a doc id, and the bus
    // needs the id of the row that changed.
    const DbRows changed =
        db().select(QStringLiteral("UPDATE v2_wallets SET is_deleted = 1, deleted_at = ?, updated_at = ?, "
                                   "server_updated_at = ?, operation_id = ?, device_id = ? "
                                   "WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) RETURNING id"),
                    {now, now, now, operationId.isEmpty() ? QVariant() : QVariant(operationId), deviceId, shopId,
                     walletId, walletId});
    LocalDbChangeBus::instance().notifyRows(kTable, StoreValues::ids(changed));
}

namespace {
// The one question mark in the condition is the shop id, filled in by walletList. A NULL
// is_deleted counts as live. fetchWallet borrows the column list, so a column that walletFromRow
// reads has to be added here.
const KeyedListQuery kWalletList{kTable,
                                 QStringLiteral("id, firebase_doc_id, shop_id, name, current_balance, daily_usage, "
                                                "monthly_usage, max_daily_limit, max_monthly_limit, last_update_day, "
                                                "last_update_month"),
                                 QStringLiteral("shop_id = ? AND COALESCE(is_deleted, 0) = 0"),
                                 {},
                                 QStringLiteral("name COLLATE NOCASE ASC"),
                                 {QStringLiteral("name")}};

// documentId is taken from the row id, not from firebase_doc_id, and userId carries the shop id.
WalletModel walletFromRow(const DbRow& row) {
    using namespace StoreValues;
    WalletModel w;
    w.documentId = text(row.value(QStringLiteral("id")));
    w.userId = optionalText(row.value(QStringLiteral("shop_id")));
    w.name = text(row.value(QStringLiteral("name")));
    w.currentBalance = real(row.value(QStringLiteral("current_balance")));
    w.dailyUsage = real(row.value(QStringLiteral("daily_usage")));
    w.monthlyUsage = real(row.value(QStringLiteral("monthly_usage")));
    // The limits pass the model's defaults as a fallback, while the balance and usage figures pass
    // none.
    w.maxDailyLimit = real(row.value(QStringLiteral("max_daily_limit")), WalletModel::kDefaultMaxDailyLimit);
    w.maxMonthlyLimit = real(row.value(QStringLiteral("max_monthly_limit")), WalletModel::kDefaultMaxMonthlyLimit);
    w.lastUpdateDay = optionalText(row.value(QStringLiteral("last_update_day")));
    w.lastUpdateMonth = optionalText(row.value(QStringLiteral("last_update_month")));
    return w;
}

// Works on a copy, so one shop's argument never stays behind in the shared constant.
KeyedListQuery walletList(const QString& shopId) {
    KeyedListQuery query = kWalletList;
    query.args = {shopId};
    return query;
}
} // namespace

QList<WalletModel> LocalWalletStore::fetchWallets(const QString& shopId) {
    return walletList(shopId).read<WalletModel>(db(), walletFromRow);
}

// Gives nullopt for a wallet of another shop or a deleted one, just as for an unknown id.
std::optional<WalletModel> LocalWalletStore::fetchWallet(const QString& shopId, const QString& walletId) {
    const DbRow row = db().selectOne(QStringLiteral("SELECT %1 FROM v2_wallets WHERE shop_id = ? AND (id = ? OR "
                                                    "firebase_doc_id = ?) AND COALESCE(is_deleted, 0) = 0 LIMIT 1")
                                         .arg(kWalletList.columns),
                                     {shopId, walletId, walletId});
    if (row.isEmpty()) return std::nullopt;
    return walletFromRow(row);
}

QObject* LocalWalletStore::watchWallets(const QString& shopId, QObject* context,
                                        std::function<void(const QList<WalletModel>&)> sink) {
    // The patch that comes with each list is dropped: the sink gets the full list and has no need
    // to apply changes itself.
    auto* live = new KeyedLiveQuery<WalletModel>(
        walletList(shopId), walletFromRow,
        [sink = std::move(sink)](const QList<WalletModel>& items, const LiveListPatch&) { sink(items); }, context);
    live->readNow(db());
    return live;
}

// `amount` moves only the balance and `use` only the usage figures, so a caller that wants both
// passes both. With a balance of 500 and an amount of -120 the row ends at 380, whatever `use`
// holds.
void LocalWalletStore::chargeLocal(const QString& deviceId, const QString& walletId, const QString& operationId,
                                   const QString& shopId, double amount, const WalletUsage::Use& use) {
    using namespace StoreValues;
    auto& database = db();
    const DbRow row = database.selectOne(
        QStringLiteral("SELECT current_balance, daily_usage, monthly_usage, last_update_day, last_update_month "
                       "FROM v2_wallets WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) LIMIT 1"),
        {shopId, walletId, walletId});
    // Leaves before the update and the notification. The lookup does not filter on is_deleted, so
    // a row flagged as deleted is still charged.
    if (row.isEmpty()) return;
    // The stored day and month go in beside the stored sums, and all four come back together; they
    // must be written together too, or a sum would stand beside a day or month it was not counted
    // for.
    const WalletUsage::Figures usage = WalletUsage::after(
        {real(row.value(QStringLiteral("daily_usage"))), real(row.value(QStringLiteral("monthly_usage"))),
         text(row.value(QStringLiteral("last_update_day"))), text(row.value(QStringLiteral("last_update_month")))},
        use);
    const QString now = StoreTime::localNow();
    // The new balance is worked out from the row read above and written as a plain value. An empty
    // day or month is stored as NULL.
    const DbRows changed =
        database.select(QStringLiteral("UPDATE v2_wallets SET current_balance = ?, daily_usage = ?, monthly_usage = ?, "
                                       "last_update_day = ?, last_update_month = ?, updated_at = ?, operation_id = ?, "
                                       "device_id = ?, server_updated_at = ? "
                                       "WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) RETURNING id"),
                        {real(row.value(QStringLiteral("current_balance"))) + amount, usage.daily, usage.monthly,
                         usage.day.isEmpty() ? QVariant() : QVariant(usage.day),
                         usage.month.isEmpty() ? QVariant() : QVariant(usage.month), now, operationId, deviceId, now,
                         shopId, walletId, walletId});
    LocalDbChangeBus::instance().notifyRows(kTable, StoreValues::ids(changed));
}
