/*
 * Configures a TablePuller that copies server repair jobs into LocalMaintenanceStore. The rows
 * arrive without unlock codes, so the puller is also given withUnlockCodes, which asks the server
 * for the codes of a list of jobs and puts them into the rows under the field password. The write
 * callback then turns a row into a MaintenanceModel.
 */
#include "sync/mirror/maintenance_local_sync_service.h"

#include "local_db/local_maintenance_store.h"
#include "remote/backend_client.h"
#include "sync/mirror/mirror_row.h"
#include "sync/mirror/mirror_sync_context.h"

#include <QHash>

namespace {
// The server keeps unlock codes out of the job rows and hands them only to users who
// may see them; a job whose code is not handed out keeps none on this device.
QCoro::Task<QList<QVariantMap>> withUnlockCodes(QList<QVariantMap> rows, QString shopId) {
    // Without jobs there is nothing to ask for, and the server call is skipped.
    if (rows.isEmpty()) co_return rows;
    QStringList ids;
    for (const QVariantMap& row : rows) ids.append(MirrorRow::id(row));
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId}, {QStringLiteral("p_job_ids"), ids}};
    const QVariant codes =
        co_await MirrorSyncContext::client().rpc(QStringLiteral("v2_maintenance_unlock_codes"), args);
    QHash<QString, QVariant> codeOf;
    for (const QVariant& code : codes.toList())
        codeOf.insert(code.toMap().value(QStringLiteral("id")).toString(),
                      code.toMap().value(QStringLiteral("password")));
    // Every row gets the field, not just those with a code. If jobs A and B are asked for and only
    // A comes back, B's password becomes an invalid QVariant, replacing whatever the row held.
    for (QVariantMap& row : rows) row.insert(QStringLiteral("password"), codeOf.value(MirrorRow::id(row)));
    co_return rows;
}
} // namespace

MaintenanceLocalSyncService::MaintenanceLocalSyncService(PullContext& context)
    : m_puller({.table = QStringLiteral("v2_maintenance_jobs"),
                .target = QStringLiteral("maintenance_jobs"),
                .columns = QStringLiteral("*"),
                .skipUnsent = true,
                .batchRows = true,
                .reconcile = {},
                .write =
                    [](const QVariantMap& row, const QString& id, const QString& deviceId, const QString& shopId) {
                        QVariantMap copy = row;
                        // The model is built from a copy whose user_id is the shop's id, whatever
                        // the server row holds there.
                        copy.insert(QStringLiteral("user_id"), shopId);
                        const bool deleted = MirrorRow::isDeleted(row);
                        // Deleted jobs take the same path as live ones, told apart by the flag;
                        // deleted_at is passed on only when that flag is set.
                        LocalMaintenanceStore::instance().upsertLocal(
                            deviceId, id, MaintenanceModel::fromMap(copy),
                            MirrorRow::textOr(row, QStringLiteral("operation_id")), shopId, deleted,
                            deleted ? MirrorRow::text(row, QStringLiteral("deleted_at")) : std::nullopt);
                    },
                .markMissing = [](const QString& id, const QString&,
                                  const QString& shopId) { LocalMaintenanceStore::instance().markDeleted(id, shopId); },
                .complete = withUnlockCodes},
               context) {}
