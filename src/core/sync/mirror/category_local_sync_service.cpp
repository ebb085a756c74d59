/*
 * Describes to a TablePuller how v2_categories is read and how its rows reach LocalCategoryStore.
 * A pulled row is marked deleted or upserted according to MirrorRow::isDeleted, and a missing one
 * is marked deleted. The lambdas capture nothing and fetch the store on each call.
 */
#include "sync/mirror/category_local_sync_service.h"

#include "local_db/local_category_store.h"
#include "sync/mirror/mirror_row.h"

CategoryLocalSyncService::CategoryLocalSyncService(PullContext& context)
    : m_puller({.table = QStringLiteral("v2_categories"),
                .target = QStringLiteral("categories"),
                .columns = QStringLiteral("id, shop_id, firebase_doc_id, name, operation_id, device_id, is_deleted, "
                                          "deleted_at, created_at, updated_at, server_updated_at"),
                .skipUnsent = false,
                .batchRows = false,
                .reconcile = {},
                .write =
                    [](const QVariantMap& row, const QString& id, const QString& deviceId, const QString& shopId) {
                        const QString operationId = MirrorRow::textOr(row, QStringLiteral("operation_id"));
                        auto& store = LocalCategoryStore::instance();
                        if (MirrorRow::isDeleted(row)) return store.markDeleted(deviceId, id, shopId, operationId);
                        // The operation id comes before the shop id here, but after it in
                        // markDeleted. Both are strings, so swapping them would still compile.
                        store.upsertLocal(CategoryModel{id, MirrorRow::textOr(row, QStringLiteral("name"))}, deviceId,
                                          id, operationId, shopId);
                    },
                .markMissing =
                    [](const QString& id, const QString& deviceId, const QString& shopId) {
                        // No server row exists in this case, so no operation id is passed.
                        LocalCategoryStore::instance().markDeleted(deviceId, id, shopId);
                    }},
               context) {}
