#include "sync/mirror/maintenance_local_sync_service.h"

#include "local_db/local_maintenance_store.h"
#include "sync/mirror/mirror_row.h"

MaintenanceLocalSyncService& MaintenanceLocalSyncService::instance() {
    static MaintenanceLocalSyncService service;
    return service;
}

MaintenanceLocalSyncService::MaintenanceLocalSyncService()
    : m_puller({.table = QStringLiteral("v2_maintenance_jobs"),
                .target = QStringLiteral("maintenance_jobs"),
                .columns = QStringLiteral("*"),
                .order = {QStringLiteral("created_at"), QStringLiteral("id")},
                .skipUnsent = true,
                .batchRows = true,
                .reconcile = {},
                .write =
                    [](const QVariantMap& row, const QString& id, const QString& deviceId, const QString& shopId) {
                        QVariantMap copy = row;
                        copy.insert(QStringLiteral("user_id"), shopId);
                        const bool deleted = MirrorRow::isDeleted(row);
                        LocalMaintenanceStore::instance().upsertLocal(
                            deviceId, id, MaintenanceModel::fromMap(copy),
                            MirrorRow::textOr(row, QStringLiteral("operation_id")), shopId, deleted,
                            deleted ? MirrorRow::text(row, QStringLiteral("deleted_at")) : std::nullopt);
                    },
                .markMissing =
                    [](const QString& id, const QString&, const QString& shopId) {
                        LocalMaintenanceStore::instance().markDeleted(id, shopId);
                    }}) {}
