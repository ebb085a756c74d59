// Upload of repair jobs: each operation is one server procedure, repeatable
// with the same operation id (stock moves count once per operation and line).
#include "sync/outbox_payload.h"
#include "sync/outbox_sync_service.h"

#include "errors/tavlem_error.h"
#include "local_db/tavlem_local_database.h"
#include "money/money.h"
#include "operations/local_maintenance_backend.h"
#include "remote/backend_client.h"
#include "remote/backend_error.h"

using namespace OutboxPayload;

namespace {
// The payload's job object; present but not an object fails the operation.
QVariantMap jobOf(const QVariantMap& payload)
{
    // A missing job gives an invalid QVariant, whose toMap() is an empty map. The callers tell
    // that case apart with job.isEmpty(), so only a value of the wrong type has to throw here.
    const QVariant value = payload.value(QStringLiteral("job"));
    // toMap() on a string or number would also give an empty map, and upsertMaintenance and
    // deliverMaintenance would then end quietly as if there were no job. The type check turns that
    // into an error.
    if (isPresent(payload, QStringLiteral("job")) && value.typeId() != QMetaType::QVariantMap)
        throw InvalidArgumentError(QStringLiteral("The maintenance job of the payload is not an object."));
    return value.toMap();
}

// A missing or blank user id becomes an invalid QVariant rather than an empty string, so the
// procedure can tell "no user" from an id.
QVariant actorOf(const QVariantMap& payload)
{
    const QString actor = text(payload, QStringLiteral("actorUserId")).trimmed();
    return actor.isEmpty() ? QVariant() : QVariant(actor);
}

// The operations of one job build on each other (a part needs the job, a delivery
// its last edit): one waits while an earlier one of the same job is still unsent.
// The drain retries failed rows after newer pending ones, so this keeps the order.
void requireEarlierJobOperationsSent(const QString& shopId, const QString& operationId, const QString& jobId)
{
    // The row of this operation ("self") is joined with the other rows of its shop and entity.
    // Equal times are settled by rowid: of two rows created in the same instant with rowids 7 and
    // 8, row 8 waits for 7, but 7 does not wait for 8. A dead-lettered row no longer blocks,
    // otherwise one abandoned change would hold up its job for good. COALESCE covers both payload
    // shapes: docId, and the maintenanceDocId that addMaintenancePart reads. json_valid is there
    // because json_extract raises an error on malformed text.
    const DbRow earlier = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT o.operation_id FROM local_outbox_operations o, local_outbox_operations self "
                       "WHERE self.shop_id = ? AND self.operation_id = ? AND o.shop_id = self.shop_id "
                       "AND o.entity = self.entity AND o.status NOT IN ('applied', 'dead_letter') "
                       "AND (o.created_at < self.created_at OR (o.created_at = self.created_at AND o.rowid < self.rowid)) "
                       "AND json_valid(o.payload) AND TRIM(COALESCE(json_extract(o.payload, '$.docId'), "
                       "json_extract(o.payload, '$.maintenanceDocId'))) = ? LIMIT 1"),
        {shopId, operationId, jobId.trimmed()});
    // The callers run this check before their first server call, so a waiting operation has sent
    // nothing when it throws.
    if (!earlier.isEmpty())
        throw StateError(QStringLiteral("An earlier change of this repair job is not on the server yet: %1")
                             .arg(earlier.value(QStringLiteral("operation_id")).toString()));
}

// The arguments every job procedure takes.
QVariantMap jobCall(const QString& shopId, const QString& docId, const QString& operationId, const QString& deviceId,
                    const QVariantMap& job)
{
    // The map is returned by value so that each caller can add its own arguments: upsert adds the
    // old deposit, the user and the returned parts, delivery only the user, deletion only the
    // parts.
    return {{QStringLiteral("p_shop_id"), shopId},
            {QStringLiteral("p_doc_id"), docId},
            {QStringLiteral("p_operation_id"), operationId},
            {QStringLiteral("p_device_id"), deviceId},
            {QStringLiteral("p_job"), job}};
}

// Ids are trimmed and blank ones dropped, while order and repeats stay: [" a ", "", "a"] gives
// ["a", "a"]. A missing list gives an empty one.
QVariantList partsBackOf(const QVariantMap& payload)
{
    QVariantList ids;
    for (const QVariant& id : payload.value(QStringLiteral("partsBack")).toList())
        if (!id.toString().trimmed().isEmpty()) ids.append(id.toString().trimmed());
    return ids;
}
} // namespace

// The arguments are taken by value because the coroutine is suspended at each co_await: its frame
// must own them, as a caller's references could be gone by the time it resumes.
QCoro::Task<void> OutboxSyncService::upsertMaintenance(QString operationId, QVariantMap payload, QString shopId)
{
    const QString docId = text(payload, QStringLiteral("docId")).trimmed();
    const QVariantMap job = jobOf(payload);
    // Without an id or a job there is nothing to send, so the operation ends without an error. A
    // job of the wrong type has already thrown in jobOf by then.
    if (docId.isEmpty() || job.isEmpty())
        co_return;
    requireEarlierJobOperationsSent(shopId, operationId, docId);
    const QString deviceId = co_await localDeviceId();
    QVariantMap args = jobCall(shopId, docId, operationId, deviceId, job);
    args.insert(QStringLiteral("p_old_deposit"), Money::readNumber(payload.value(QStringLiteral("oldDeposit"))));
    args.insert(QStringLiteral("p_actor_user_id"), actorOf(payload));
    args.insert(QStringLiteral("p_parts_back"), partsBackOf(payload));
    co_await client().rpc(QStringLiteral("v2_upsert_maintenance"), args);
}

QCoro::Task<void> OutboxSyncService::deliverMaintenance(QString operationId, QVariantMap payload, QString shopId)
{
    const QString docId = text(payload, QStringLiteral("docId"));
    const QVariantMap job = jobOf(payload);
    if (docId.isEmpty() || job.isEmpty())
        co_return;
    requireEarlierJobOperationsSent(shopId, operationId, docId);
    const QString deviceId = co_await localDeviceId();
    QVariantMap args = jobCall(shopId, docId, operationId, deviceId, job);
    args.insert(QStringLiteral("p_actor_user_id"), actorOf(payload));
    // Keeps the server's message beyond the catch block, where e no longer exists. An optional
    // also tells a refusal with an empty text from no refusal.
    std::optional<QString> refusal;
    try {
        co_await client().rpc(QStringLiteral("v2_deliver_maintenance"), args);
    } catch (const BackendError& e) {
        // The job was deleted on another till: it was never delivered.
        if (e.code() != QLatin1String("MT409"))
            throw;
        refusal = e.message();
    }
    if (refusal) {
        // The delivered state is rebuilt from the very job that was sent. The id is set from the
        // payload, so the withdrawal hits the document the server refused even if the job map
        // carries no id or another one.
        MaintenanceModel delivered = MaintenanceModel::fromMap(job);
        delivered.documentId = docId;
        // The local withdrawal must come before the throw, which ends the coroutine. If the
        // withdrawal itself throws, OperationRefused is not reached and that other error goes to
        // the caller instead.
        LocalMaintenanceBackend().withdrawRefusedDelivery({shopId, deviceId, std::nullopt}, delivered, operationId);
        throw OperationRefused(*refusal);
    }
}

QCoro::Task<void> OutboxSyncService::addMaintenancePart(QString operationId, QVariantMap payload, QString shopId)
{
    // This payload names the job maintenanceDocId, the second key the ordering query looks for.
    // The arguments are built by hand because the procedure takes p_maintenance_doc_id and no job
    // object, so jobCall does not fit.
    const QString jobId = text(payload, QStringLiteral("maintenanceDocId")).trimmed();
    const QString productId = text(payload, QStringLiteral("productId")).trimmed();
    if (jobId.isEmpty() || productId.isEmpty())
        co_return;
    requireEarlierJobOperationsSent(shopId, operationId, jobId);
    const QString deviceId = co_await localDeviceId();
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_maintenance_doc_id"), jobId},
                           {QStringLiteral("p_product_id"), productId},
                           {QStringLiteral("p_operation_id"), operationId},
                           {QStringLiteral("p_device_id"), deviceId},
                           {QStringLiteral("p_actor_user_id"), actorOf(payload)}};
    co_await client().rpc(QStringLiteral("v2_add_maintenance_part"), args);
}

// The refund of the deposit, the parts back into stock and the soft delete
// run in one procedure, so a retry can neither refund nor restock twice.
QCoro::Task<void> OutboxSyncService::deleteMaintenance(QString operationId, QVariantMap payload, QString shopId)
{
    const QString docId = text(payload, QStringLiteral("docId"));
    if (docId.isEmpty())
        co_return;
    requireEarlierJobOperationsSent(shopId, operationId, docId);
    const QString deviceId = co_await localDeviceId();
    // Unlike upsert and delivery, a deletion needs only the document id: a missing job goes out as
    // an empty map. A job that is not an object still throws.
    QVariantMap args = jobCall(shopId, docId, operationId, deviceId, jobOf(payload));
    args.insert(QStringLiteral("p_parts_back"), partsBackOf(payload));
    co_await client().rpc(QStringLiteral("v2_delete_maintenance"), args);
}

void OutboxSyncService::registerMaintenanceUploads()
{
    using S = OutboxSyncService;
    // All four operations share one entity on purpose: requireEarlierJobOperationsSent compares
    // only rows of the same entity, so an operation registered under another one would no longer
    // wait for its job's earlier changes.
    const QString entity = LocalMaintenanceBackend::kEntity;
    addHandler(entity, QStringLiteral("upsert_maintenance"), &S::upsertMaintenance);
    addHandler(entity, QStringLiteral("deliver_maintenance"), &S::deliverMaintenance);
    addHandler(entity, QStringLiteral("add_maintenance_part"), &S::addMaintenancePart);
    addHandler(entity, QStringLiteral("delete_maintenance"), &S::deleteMaintenance);
}
