/*
 * Builds the specifications by which the shared TablePuller pulls machines and wallets. For each
 * kind, ServerRows supplies the target, the columns and the conversion of a row to a model, while
 * the kind itself supplies the table name and the local writes. pullSpec joins the two, and the
 * factories at the end choose the kind at compile time.
 */
#include "sync/mirror/resource_local_sync_service.h"

#include "operations/resource_kinds.h"
#include "sync/mirror/mirror_row.h"

namespace {

// What a pull reads of each kind's server rows.
template <class Kind>
struct ServerRows;

// The general template has no definition, so a kind without a specialisation like this one fails
// to compile.
template <>
struct ServerRows<MachineResource> {
    static QString target() { return QStringLiteral("machines"); }
    // Keep this list in step with model() and the write lambda: a field they read must be selected
    // here.
    static QString columns() {
        return QStringLiteral(
            "id, shop_id, firebase_doc_id, name, balance, operation_id, device_id, "
            "is_deleted, deleted_at, created_at, updated_at, server_updated_at");
    }
    // The id and shop come from the caller and not from the row's own columns.
    static POSMachineModel model(const QVariantMap& row, const QString& id, const QString& shopId) {
        POSMachineModel machine;
        machine.documentId = id;
        machine.userId = shopId;
        machine.name = MirrorRow::textOr(row, QStringLiteral("name"));
        machine.balance = MirrorRow::number(row, QStringLiteral("balance"));
        return machine;
    }
};

template <>
struct ServerRows<WalletResource> {
    static QString target() { return QStringLiteral("wallets"); }
    static QString columns() {
        return QStringLiteral(
            "id, shop_id, firebase_doc_id, name, current_balance, daily_usage, "
            "monthly_usage, max_daily_limit, max_monthly_limit, last_update_day, "
            "last_update_month, operation_id, device_id, is_deleted, deleted_at, "
            "created_at, updated_at, server_updated_at");
    }
    // Usage, limits and last update marks are carried over as the server gives them; no daily or
    // monthly reset is worked out here.
    static WalletModel model(const QVariantMap& row, const QString& id, const QString& shopId) {
        using MirrorRow::number;
        WalletModel wallet;
        wallet.documentId = id;
        wallet.userId = shopId;
        wallet.name = MirrorRow::textOr(row, QStringLiteral("name"));
        wallet.currentBalance = number(row, QStringLiteral("current_balance"));
        wallet.dailyUsage = number(row, QStringLiteral("daily_usage"));
        wallet.monthlyUsage = number(row, QStringLiteral("monthly_usage"));
        wallet.maxDailyLimit = number(row, QStringLiteral("max_daily_limit"));
        wallet.maxMonthlyLimit = number(row, QStringLiteral("max_monthly_limit"));
        wallet.lastUpdateDay = MirrorRow::text(row, QStringLiteral("last_update_day"));
        wallet.lastUpdateMonth = MirrorRow::text(row, QStringLiteral("last_update_month"));
        return wallet;
    }
};

// The lambdas capture nothing, so the specification can be moved into a puller and outlive this
// call.
template <class Kind>
TablePullerSpec pullSpec() {
    using Rows = ServerRows<Kind>;
    return {.table = Kind::table(),
            .target = Rows::target(),
            .columns = Rows::columns(),
            .skipUnsent = true,
            .batchRows = false,
            .reconcile = {.additionalBlockingEntities = {}, .keepLocalWhenRemoteSnapshotIsEmpty = true},
            .write =
                [](const QVariantMap& row, const QString& id, const QString& deviceId, const QString& shopId) {
                    const QString operationId = MirrorRow::textOr(row, QStringLiteral("operation_id"));
                    // Returning here keeps a deleted row from going on to the upsert, which would
                    // write it back as a live one.
                    if (MirrorRow::isDeleted(row)) return Kind::markDeleted(deviceId, id, shopId, operationId);
                    Kind::upsertLocal(deviceId, Rows::model(row, id, shopId), operationId, shopId);
                },
            .markMissing = [](const QString& id, const QString& deviceId,
                              const QString& shopId) { Kind::markDeleted(deviceId, id, shopId, {}); }};
}

} // namespace

// The braced return uses the private constructor, so code outside the class cannot pair it with a
// specification of its own.
ResourceLocalSyncService ResourceLocalSyncService::machines(PullContext& context) {
    return {pullSpec<MachineResource>(), context};
}

ResourceLocalSyncService ResourceLocalSyncService::wallets(PullContext& context) {
    return {pullSpec<WalletResource>(), context};
}
