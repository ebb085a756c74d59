// Upload of repair jobs: each step books the plan the device applied (its drawer
// row and the parts in and out of stock) with the job in one call, repeatable with
// the same operation id. A part taken before its payload named the part goes
// through the part procedure, which reads the part from the server's product.
#include "sync/upload/maintenance_uploader.h"

#include "errors/tavlem_error.h"
#include "local_db/store_time.h"
#include "local_db/tavlem_local_database.h"
#include "models/invoice_item_row.h"
#include "money/money.h"
#include "operations/local_maintenance_backend.h"
#include "operations/maintenance_posting.h"
#include "operations/plan_booking.h"
#include "remote/backend_client.h"
#include "remote/backend_error.h"
#include "sync/outbox_payload.h"
#include "sync/upload/plan_upload.h"
#include "sync/upload/sale_upload_rows.h"

using namespace OutboxPayload;

namespace {
// The payload's job object; present but not an object fails the operation.
QVariantMap jobOf(const QVariantMap& payload) {
    // A missing job gives an empty map, which the callers test for. The type check is needed
    // because toMap() turns a wrong type into an empty map too, and the two cases would look
    // alike.
    const QVariant value = payload.value(QStringLiteral("job"));
    if (isPresent(payload, QStringLiteral("job")) && value.typeId() != QMetaType::QVariantMap)
        throw InvalidArgumentError(QStringLiteral("The maintenance job of the payload is not an object."));
    return value.toMap();
}

// A blank actor becomes null, so that the server does not receive an empty string as a user id.
QVariant actorOf(const QVariantMap& payload) {
    const QString actor = text(payload, QStringLiteral("actorUserId")).trimmed();
    return actor.isEmpty() ? QVariant() : QVariant(actor);
}

// The operations of one job build on each other (a part needs the job, a delivery
// its last edit): one waits while an earlier one of the same job is still unsent.
// The drain retries failed rows after newer pending ones, so this keeps the order.
void requireEarlierJobOperationsSent(const QString& shopId, const QString& operationId, const QString& jobId) {
    // The self row supplies the time and rowid to compare with. Of two entries with the same
    // created_at and rowids 7 and 8, the second waits for the first. Entries in dead_letter do not
    // block, or one given up would hold the job back for good. COALESCE covers part entries, which
    // name the job under maintenanceDocId, and json_valid is there because json_extract fails on
    // malformed text.
    const DbRow earlier = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral(
            "SELECT o.operation_id FROM local_outbox_operations o, local_outbox_operations self "
            "WHERE self.shop_id = ? AND self.operation_id = ? AND o.shop_id = self.shop_id "
            "AND o.entity = self.entity AND o.status NOT IN ('applied', 'dead_letter') "
            "AND (o.created_at < self.created_at OR (o.created_at = self.created_at AND o.rowid < self.rowid)) "
            "AND json_valid(o.payload) AND TRIM(COALESCE(json_extract(o.payload, '$.docId'), "
            "json_extract(o.payload, '$.maintenanceDocId'))) = ? LIMIT 1"),
        {shopId, operationId, jobId.trimmed()});
    // The error names the operation being waited for. Nothing has been sent at this point, so the
    // later attempt starts afresh.
    if (!earlier.isEmpty())
        throw StateError(QStringLiteral("An earlier change of this repair job is not on the server yet: %1")
                             .arg(earlier.value(QStringLiteral("operation_id")).toString()));
}

// Drops blank ids but keeps repeated ones: "p1", " ", "p1" gives two entries, and the caller books
// one piece back for each.
QVariantList partsBackOf(const QVariantMap& payload) {
    QVariantList ids;
    for (const QVariant& id : payload.value(QStringLiteral("partsBack")).toList())
        if (!id.toString().trimmed().isEmpty()) ids.append(id.toString().trimmed());
    return ids;
}

// A drawer movement of the job as a plan row (IN raises the drawer).
QVariantMap drawerRowOf(const MaintenancePosting::DrawerMove& move, const QString& time) {
    // A type other than IN lowers the drawer: IN with 50 gives 50, and OUT with 50 gives -50.
    const double sign = move.type == QLatin1String("IN") ? 1 : -1;
    return PlanBooking::drawerRow({move.id, sign * move.amount, move.title, move.note}, time);
}

// The delivery invoice's header and line, as the device stored them.
void addDeliveryInvoice(QVariantMap& plan, const MaintenanceModel& job, const QString& shopId, const QString& time) {
    // The invalid QDateTime does no harm to the plan, because the invoice's time is not read from
    // the model; happened_at below is set from the time parameter.
    const InvoiceModel invoice = MaintenancePosting::deliveryInvoice(job, shopId, QDateTime());
    plan.insert(QStringLiteral("invoice"),
                QVariantMap{{QStringLiteral("invoice_type"), invoice.invoiceType},
                            {QStringLiteral("invoice_number"), invoice.id},
                            {QStringLiteral("customer_name"), invoice.customerName.value_or(QString())},
                            {QStringLiteral("customer_phone"), invoice.customerPhone.value_or(QString())},
                            {QStringLiteral("note"), invoice.note.value_or(QString())},
                            {QStringLiteral("total_amount"), invoice.totalAmount},
                            {QStringLiteral("paid_amount"), invoice.paidAmount},
                            {QStringLiteral("deposit"), invoice.deposit},
                            {QStringLiteral("total_wholesale_cost"), invoice.totalWholesaleCost},
                            {QStringLiteral("happened_at"), time}});
    // Just the first line is sent, and first() needs a list that is not empty, so deliveryInvoice
    // has to give the invoice a line.
    plan.insert(QStringLiteral("items"),
                QVariantList{SaleUploadRows::itemColumns(InvoiceItemRow::of(invoice.items.first()))});
}
} // namespace

// Translates one repair action into a plan with a step name, the job and the drawer and stock
// rows, then wraps it as a call of v2_book_repair. It returns nullopt when the payload lacks what
// the step needs; for a part, that sends the caller to the part procedure.
std::optional<PlanUpload::Call> PlanUpload::repairCall(const Operation& operation, const QVariantMap& payload) {
    const QString& action = operation.action;
    const bool part = action == QLatin1String("add_maintenance_part");
    // A part entry names its job under another key than the other three actions do.
    const QString jobId = text(payload, part ? QStringLiteral("maintenanceDocId") : QStringLiteral("docId")).trimmed();
    const QVariantMap jobMap = jobOf(payload);
    MaintenanceModel job = MaintenanceModel::fromMap(jobMap);
    // Set from the payload's key, so that the model and the plan's job_id name the same job.
    job.documentId = jobId;
    // The time of the event on the device is preferred, which keeps it the same when the entry is
    // uploaded again.
    const QString time = text(payload, QStringLiteral("client_event_time"), StoreTime::utcNow());
    QVariantMap plan{{QStringLiteral("job_id"), jobId},
                     {QStringLiteral("job"), jobMap},
                     {QStringLiteral("actor_user_id"), actorOf(payload)}};
    QVariantList rows;
    const QVariantList partsBack = partsBackOf(payload);
    // Done before the branches, so parts can return to stock with an edit or a delivery as well as
    // a deletion. Each id becomes one row of quantity 1, numbered from 0 by its place in the list.
    for (int i = 0; i < partsBack.size(); ++i) rows << PlanBooking::stockBackRow({i, partsBack[i].toString(), 1});
    if (action == QLatin1String("upsert_maintenance")) {
        if (jobId.isEmpty() || jobMap.isEmpty()) return std::nullopt;
        // The deposit before the edit. depositChange works from it and the job, and may answer
        // that no money moved, in which case the plan gets no drawer row.
        const double oldDeposit = Money::readNumber(payload.value(QStringLiteral("oldDeposit")));
        plan.insert(QStringLiteral("step"), QStringLiteral("save"));
        plan.insert(QStringLiteral("old_deposit"), oldDeposit);
        if (const auto cash = MaintenancePosting::depositChange(job, jobId, operation.operationId, oldDeposit))
            rows << drawerRowOf(*cash, time);
    } else if (action == QLatin1String("deliver_maintenance")) {
        if (jobId.isEmpty() || jobMap.isEmpty()) return std::nullopt;
        plan.insert(QStringLiteral("step"), QStringLiteral("deliver"));
        // The delivery adds its invoice and items to the same plan, so they travel with the cash
        // row in one call.
        addDeliveryInvoice(plan, job, operation.shopId, time);
        if (const auto cash = MaintenancePosting::deliveryCash(job, jobId, operation.operationId))
            rows << drawerRowOf(*cash, time);
    } else if (action == QLatin1String("delete_maintenance")) {
        if (jobId.isEmpty()) return std::nullopt;
        plan.insert(QStringLiteral("step"), QStringLiteral("delete"));
        // Without job data the refund cannot be worked out, so no drawer row is added; the
        // deletion and the returned parts are still booked.
        if (!jobMap.isEmpty())
            if (const auto cash = MaintenancePosting::depositRefund(job, jobId)) rows << drawerRowOf(*cash, time);
    } else {
        // Reached by each action not matched above, so a new action needs its own branch or it
        // would be treated as a part.
        const QString productId = text(payload, QStringLiteral("productId")).trimmed();
        // An entry without partName cannot be planned, as the plan has to state the part's name
        // and price. addMaintenancePart takes the nullopt as its sign to use the other procedure.
        if (jobId.isEmpty() || productId.isEmpty() || !isPresent(payload, QStringLiteral("partName")))
            return std::nullopt;
        plan.insert(QStringLiteral("step"), QStringLiteral("part"));
        plan.insert(
            QStringLiteral("part"),
            QVariantMap{{QStringLiteral("product_id"), productId},
                        {QStringLiteral("name"), text(payload, QStringLiteral("partName"))},
                        {QStringLiteral("price"), Money::readNumber(payload.value(QStringLiteral("partPrice")))}});
        // Takes one piece of the product out of stock, so an entry stands for a single part.
        rows << PlanBooking::stockRow({0, productId, -1});
    }
    // Inserted after the branches because the map stores a copy of the list; rows added later
    // would be missing from the plan.
    plan.insert(QStringLiteral("rows"), rows);
    return bookingCall(QStringLiteral("v2_book_repair"), operation, payload, plan);
}

// Sends a new or edited job as one booking. When no call can be built from the payload, it ends
// normally without sending.
QCoro::Task<void> MaintenanceUploader::upsertMaintenance(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId")).trimmed();
    if (docId.trimmed().isEmpty()) co_return;
    // Runs before the first request, so an entry that is out of turn throws without having changed
    // the server.
    requireEarlierJobOperationsSent(shopId, operationId, docId);
    const QString deviceId = co_await localDeviceId();
    if (const auto call =
            PlanUpload::call({QStringLiteral("upsert_maintenance"), operationId, shopId, deviceId}, payload))
        co_await client().rpc(call->procedure, call->args);
}

// Sends the delivery as one booking, and takes it back on the device when the server refuses it
// with MT409.
QCoro::Task<void> MaintenanceUploader::deliverMaintenance(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    if (docId.trimmed().isEmpty()) co_return;
    requireEarlierJobOperationsSent(shopId, operationId, docId);
    const QString deviceId = co_await localDeviceId();
    const auto call = PlanUpload::call({QStringLiteral("deliver_maintenance"), operationId, shopId, deviceId}, payload);
    if (!call) co_return;
    // Carries the message out of the catch block, so the local withdrawal runs after the handler
    // has ended. Other errors are rethrown unchanged and leave the local delivery as it is.
    std::optional<QString> refusal;
    try {
        co_await client().rpc(call->procedure, call->args);
    } catch (const BackendError& e) {
        // The job was deleted on another till: it was never delivered.
        if (e.code() != QLatin1String("MT409")) throw;
        refusal = e.message();
    }
    if (refusal) {
        // The delivered job is rebuilt from the payload, because the withdrawal needs to know what
        // this operation had booked.
        MaintenanceModel delivered = MaintenanceModel::fromMap(jobOf(payload));
        delivered.documentId = docId;
        // Has to come before the throw, which ends the method; the refusal would otherwise be
        // reported with the delivery still standing on the device.
        LocalMaintenanceBackend().withdrawRefusedDelivery({shopId, deviceId, std::nullopt}, delivered, operationId);
        // A type of its own sets a final refusal apart from the StateError thrown for an entry
        // that merely has to wait.
        throw OperationRefused(*refusal);
    }
}

// Has two routes: the plan booking when the payload names the part, and the part procedure when it
// does not.
QCoro::Task<void> MaintenanceUploader::addMaintenancePart(QString operationId, QVariantMap payload, QString shopId) {
    const QString jobId = text(payload, QStringLiteral("maintenanceDocId")).trimmed();
    const QString productId = text(payload, QStringLiteral("productId")).trimmed();
    // Both ids are needed on either route, so they are checked before the order check and the
    // requests.
    if (jobId.isEmpty() || productId.isEmpty()) co_return;
    requireEarlierJobOperationsSent(shopId, operationId, jobId);
    const QString deviceId = co_await localDeviceId();
    const QString action = QStringLiteral("add_maintenance_part");
    if (const auto call = PlanUpload::call({action, operationId, shopId, deviceId}, payload)) {
        co_await client().rpc(call->procedure, call->args);
        // Without this return the part would go on to the second procedure as well, after it was
        // already booked.
        co_return;
    }
    // Needed on this route alone, ahead of the procedure that moves the stock; the plan route
    // sends its stock row inside the booking.
    co_await registerMovementContext(shopId, operationId, deviceId, action, payload);
    const QVariantMap args{
        {QStringLiteral("p_shop_id"), shopId},       {QStringLiteral("p_maintenance_doc_id"), jobId},
        {QStringLiteral("p_product_id"), productId}, {QStringLiteral("p_operation_id"), operationId},
        {QStringLiteral("p_device_id"), deviceId},   {QStringLiteral("p_actor_user_id"), actorOf(payload)}};
    co_await client().rpc(QStringLiteral("v2_add_maintenance_part"), args);
}

// The refund of the deposit, the parts back into stock and the soft delete
// are booked in one call, so a retry can neither refund nor restock twice.
QCoro::Task<void> MaintenanceUploader::deleteMaintenance(QString operationId, QVariantMap payload, QString shopId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    if (docId.trimmed().isEmpty()) co_return;
    // Keeps a deletion behind the job's unsent edits, which would otherwise reach the server after
    // the job was gone.
    requireEarlierJobOperationsSent(shopId, operationId, docId);
    const QString deviceId = co_await localDeviceId();
    // A deletion needs no job data to be sent: repairCall asks just for the job id in this step.
    if (const auto call =
            PlanUpload::call({QStringLiteral("delete_maintenance"), operationId, shopId, deviceId}, payload))
        co_await client().rpc(call->procedure, call->args);
}

MaintenanceUploader::MaintenanceUploader() {
    using S = MaintenanceUploader;
    // Taken from the local backend, so both sides use one entity name. The order check also
    // compares entries by entity, and a job's operations have to share it to be seen as related.
    const QString entity = LocalMaintenanceBackend::kEntity;
    // Each action name is repeated as a literal in its handler and, apart from the part's fallback
    // branch, compared in repairCall, so a rename has to be made in all of these places.
    takeBooking(entity, QStringLiteral("upsert_maintenance"), &S::upsertMaintenance);
    takeBooking(entity, QStringLiteral("deliver_maintenance"), &S::deliverMaintenance);
    takeBooking(entity, QStringLiteral("add_maintenance_part"), &S::addMaintenancePart);
    takeBooking(entity, QStringLiteral("delete_maintenance"), &S::deleteMaintenance);
}
