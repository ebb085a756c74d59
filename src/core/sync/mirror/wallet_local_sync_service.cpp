/*
 * Sets up one TablePuller that copies v2_wallets rows into the local wallet store. The puller
 * hands each server row to the write function, which either marks the wallet deleted or turns the
 * row into a WalletModel and upserts it. The markMissing function marks a wallet deleted by its id
 * alone, without a server row.
 */
#include "sync/mirror/wallet_local_sync_service.h"

#include "local_db/local_wallet_store.h"
#include "sync/mirror/mirror_row.h"

// The static local is built on the first call and shared by later ones; C++ guarantees that this
// happens once even if threads race here.
WalletLocalSyncService& WalletLocalSyncService::instance() {
    static WalletLocalSyncService service;
    return service;
}

namespace {
WalletModel walletFromRow(const QVariantMap& row, const QString& id, const QString& shopId) {
    using MirrorRow::number;
    WalletModel wallet;
    wallet.documentId = id;
    // The model's userId holds the shop id, not the id of a person.
    wallet.userId = shopId;
    wallet.name = MirrorRow::textOr(row, QStringLiteral("name"));
    wallet.currentBalance = number(row, QStringLiteral("current_balance"));
    wallet.dailyUsage = number(row, QStringLiteral("daily_usage"));
    wallet.monthlyUsage = number(row, QStringLiteral("monthly_usage"));
    wallet.maxDailyLimit = number(row, QStringLiteral("max_daily_limit"));
    wallet.maxMonthlyLimit = number(row, QStringLiteral("max_monthly_limit"));
    // The two period marks are read as optional text, unlike the name, which is read as a plain
    // string.
    wallet.lastUpdateDay = MirrorRow::text(row, QStringLiteral("last_update_day"));
    wallet.lastUpdateMonth = MirrorRow::text(row, QStringLiteral("last_update_month"));
    return wallet;
}
} // namespace

// The puller's settings are designated initializers, which C++ accepts only in the order in which
// the fields are declared.
WalletLocalSyncService::WalletLocalSyncService()
    : m_puller({.table = QStringLiteral("v2_wallets"),
                .target = QStringLiteral("wallets"),
                .columns = QStringLiteral("id, shop_id, firebase_doc_id, name, current_balance, daily_usage, "
                                          "monthly_usage, max_daily_limit, max_monthly_limit, last_update_day, "
                                          "last_update_month, operation_id, device_id, is_deleted, deleted_at, "
                                          "created_at, updated_at, server_updated_at"),
                .skipUnsent = true,
                .batchRows = false,
                .reconcile = {.additionalBlockingEntities = {}, .keepLocalWhenRemoteSnapshotIsEmpty = true},
                .write =
                    [](const QVariantMap& row, const QString& id, const QString& deviceId, const QString& shopId) {
                        const QString operationId = MirrorRow::textOr(row, QStringLiteral("operation_id"));
                        auto& store = LocalWalletStore::instance();
                        // Deletion is tested before the upsert, so a soft-deleted server row is
                        // not written back as a live wallet.
                        if (MirrorRow::isDeleted(row)) return store.markDeleted(deviceId, id, shopId, operationId);
                        store.upsertLocal(deviceId, id, operationId, shopId, walletFromRow(row, id, shopId));
                    },
                .markMissing =
                    [](const QString& id, const QString& deviceId, const QString& shopId) {
                        // There is no server row to take an operation id from, so none is passed.
                        LocalWalletStore::instance().markDeleted(deviceId, id, shopId);
                    }}) {}
