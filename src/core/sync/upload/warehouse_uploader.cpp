// Upload of warehouses, their categories and the stock moves between the main stock and warehouses.
#include "sync/upload/warehouse_uploader.h"

#include "errors/tavlem_error.h"
#include "local_db/local_warehouse_store.h"
#include "local_db/store_time.h"
#include "operations/commit_unit.h"
#include "operations/plan_booking.h"
#include "operations/warehouse_move_posting.h"
#include "remote/backend_client.h"
#include "sync/outbox_payload.h"
#include "sync/upload/plan_upload.h"

using namespace OutboxPayload;

namespace {
// These names serve both as tables in the queries and as entity names in the constructor, so
// changing one changes what is queried and which queued rows are matched.
const QString kWarehouses = QStringLiteral("v2_warehouses");
const QString kCategories = QStringLiteral("v2_warehouse_categories");

// The server's refusal of a deletion that would lose stock (raised under a row lock).
bool isEmptinessRefusal(const BackendError& e) { return e.code() == QLatin1String("WH409"); }

// Turns empty text into a null, so that a missing value is stored in one form only.
QVariant nullIfEmpty(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }
} // namespace

// Looks for the warehouse by id first and inserts it only when it is not there, so the same
// operation can run again without a second insert. A missing id or a name of only spaces sends
// nothing.
QCoro::Task<void> WarehouseUploader::addWarehouse(QString operationId, QVariantMap payload, QString shopId,
                                                  QString deviceId) {
    const QString docId = text(payload, QStringLiteral("docId"));
    const QString name = text(payload, QStringLiteral("name")).trimmed();
    if (docId.isEmpty() || name.isEmpty()) co_return;
    // The search is by shop and id; a warehouse of the same name under another id does not stop
    // the insert.
    const auto found = co_await client()
                           .from(kWarehouses)
                           .select(QStringLiteral("id"))
                           .eq(QStringLiteral("shop_id"), shopId)
                           .eq(QStringLiteral("id"), docId)
                           .limit(1)
                           .rows();
    // The existing row is left untouched, so a name changed since the first upload is not set back
    // to the queued one.
    if (!found.isEmpty()) co_return;
    const QString now = StoreTime::utcNow();
    const QVariantMap row{{QStringLiteral("id"), docId},
                          {QStringLiteral("shop_id"), shopId},
                          {QStringLiteral("name"), name},
                          {QStringLiteral("notes"), nullIfEmpty(text(payload, QStringLiteral("notes")).trimmed())},
                          {QStringLiteral("operation_id"), operationId},
                          {QStringLiteral("device_id"), deviceId},
                          {QStringLiteral("created_at"), now},
                          {QStringLiteral("updated_at"), now}};
    // A plain insert: a row that appeared under this id after the search makes it fail instead of
    // being overwritten.
    co_await client().from(kWarehouses).insert(row).minimal().execute();
}

// A category is known by its shop, warehouse and name, as the payload brings no id for it. There
// are three outcomes: a missing category is inserted, a deleted one is revived, and a live one is
// left as it is.
QCoro::Task<void> WarehouseUploader::addWarehouseCategory(QString operationId, QVariantMap payload, QString shopId,
                                                          QString deviceId) {
    const QString warehouseId = text(payload, QStringLiteral("warehouseId"));
    const QString name = text(payload, QStringLiteral("name")).trimmed();
    if (warehouseId.isEmpty() || name.isEmpty()) co_return;
    // The deletion flag is read along with the id because deleted categories are found too, and
    // they need another treatment than live ones. The name compared is the trimmed one, the same
    // that would be inserted.
    const auto found = co_await client()
                           .from(kCategories)
                           .select(QStringLiteral("id,is_deleted"))
                           .eq(QStringLiteral("shop_id"), shopId)
                           .eq(QStringLiteral("warehouse_id"), warehouseId)
                           .eq(QStringLiteral("name"), name)
                           .limit(1)
                           .rows();
    if (!found.isEmpty()) {
        // A category deleted on the server under this name comes back.
        if (found.first().value(QStringLiteral("is_deleted")).toBool()) {
            const QVariantMap revive{{QStringLiteral("p_shop_id"), shopId},
                                     {QStringLiteral("p_warehouse_id"), warehouseId},
                                     {QStringLiteral("p_name"), name}};
            co_await client().rpc(QStringLiteral("v2_add_warehouse_category"), revive);
        }
        // Leaves in both cases, revived or live, because an insert would add a second row under
        // the same name.
        co_return;
    }
    const QString now = StoreTime::utcNow();
    // Unlike a warehouse, the row carries no id of its own.
    const QVariantMap row{{QStringLiteral("shop_id"), shopId},     {QStringLiteral("warehouse_id"), warehouseId},
                          {QStringLiteral("name"), name},          {QStringLiteral("operation_id"), operationId},
                          {QStringLiteral("device_id"), deviceId}, {QStringLiteral("created_at"), now},
                          {QStringLiteral("updated_at"), now}};
    co_await client().from(kCategories).insert(row).minimal().execute();
}

// Sends the new name and notes to the server's procedure in one call. The name is required, while
// absent notes go as null.
QCoro::Task<void> WarehouseUploader::updateWarehouse(QString operationId, QVariantMap payload, QString shopId,
                                                     QString deviceId) {
    const QString warehouseId = text(payload, QStringLiteral("warehouseId"));
    const QString name = text(payload, QStringLiteral("name")).trimmed();
    if (warehouseId.isEmpty() || name.isEmpty()) co_return;
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_warehouse_id"), warehouseId},
                           {QStringLiteral("p_name"), name},
                           {QStringLiteral("p_notes"), textOrNull(payload, QStringLiteral("notes"))},
                           {QStringLiteral("p_operation_id"), operationId},
                           {QStringLiteral("p_device_id"), deviceId}};
    co_await client().rpc(QStringLiteral("v2_update_warehouse"), args);
}

// Asks the server to delete the warehouse and lets it judge whether the warehouse is empty, since
// this device may not know of stock added elsewhere. A refusal undoes the local deletion and is
// reported as OperationRefused; other errors pass through unchanged.
QCoro::Task<void> WarehouseUploader::deleteWarehouse(QString operationId, QVariantMap payload, QString shopId,
                                                     QString deviceId) {
    const QString warehouseId = text(payload, QStringLiteral("warehouseId"));
    if (warehouseId.isEmpty()) co_return;
    // Carries the server's message out of the handler, as the caught error is gone once the
    // handler ends. It stays unset when the deletion went through.
    std::optional<QString> refusal;
    try {
        const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                               {QStringLiteral("p_warehouse_id"), warehouseId},
                               {QStringLiteral("p_operation_id"), operationId},
                               {QStringLiteral("p_device_id"), deviceId}};
        co_await client().rpc(QStringLiteral("v2_delete_empty_warehouse"), args);
    } catch (const BackendError& e) {
        // Only the refusal code WH409 means that stock is in the way. Another error, such as a
        // lost connection, says nothing about the stock, so the local deletion stands and the
        // error goes on to the caller.
        if (!isEmptinessRefusal(e)) throw;
        refusal = e.message();
    }
    if (refusal) {
        // Another device put stock into it: it shows again here, and the deletion is not tried again.
        LocalWarehouseStore::instance().restoreWarehouse(warehouseId, shopId);
        // Thrown only after the warehouse is restored; the other way round, the restore would
        // never run. The user-facing reason is the server's own message.
        throw OperationRefused(*refusal);
    }
}

// The old name is the key by which the server finds the category, so the payload must hold both
// names. If either name or the warehouse is missing, nothing is sent.
QCoro::Task<void> WarehouseUploader::renameWarehouseCategory(QVariantMap payload, QString shopId) {
    const QString warehouseId = text(payload, QStringLiteral("warehouseId"));
    const QString oldName = text(payload, QStringLiteral("oldName"));
    const QString newName = text(payload, QStringLiteral("newName"));
    if (warehouseId.isEmpty() || oldName.isEmpty() || newName.isEmpty()) co_return;
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_warehouse_id"), warehouseId},
                           {QStringLiteral("p_old_name"), oldName},
                           {QStringLiteral("p_new_name"), newName}};
    co_await client().rpc(QStringLiteral("v2_rename_warehouse_category"), args);
}

// Follows the same course as deleteWarehouse: the server refuses while stock would be lost, the
// category is put back locally, and the refusal is passed on.
QCoro::Task<void> WarehouseUploader::deleteWarehouseCategory(QVariantMap payload, QString shopId) {
    const QString warehouseId = text(payload, QStringLiteral("warehouseId"));
    const QString name = text(payload, QStringLiteral("name"));
    if (warehouseId.isEmpty() || name.isEmpty()) co_return;
    std::optional<QString> refusal;
    try {
        const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                               {QStringLiteral("p_warehouse_id"), warehouseId},
                               {QStringLiteral("p_name"), name}};
        co_await client().rpc(QStringLiteral("v2_delete_empty_warehouse_category"), args);
    } catch (const BackendError& e) {
        // Errors other than the refusal leave here before the local store is touched.
        if (!isEmptinessRefusal(e)) throw;
        refusal = e.message();
    }
    if (refusal) {
        // The payload holds only the warehouse and the name, so the category is put back under a
        // newly made id. As above, this must come before the throw.
        LocalWarehouseStore::instance().upsertWarehouseCategoryLocal(CommitUnit::newId(), name, shopId, warehouseId);
        throw OperationRefused(*refusal);
    }
}

// Turns a queued move into the arguments of one booking call: the movement record and the stock
// rows it changes. An unreadable payload or a removal gives no call, which uploadWarehouseMove
// takes as the sign to use the removal's procedure.
std::optional<PlanUpload::Call> PlanUpload::warehouseMoveCall(const Operation& operation, const QVariantMap& payload) {
    std::optional<WarehouseMove> move = WarehouseMovePosting::fromPayload(operation.action, payload);
    // A removal takes what the server holds when queued without its quantity: its procedure books it.
    if (!move || move->kind == WarehouseMove::Kind::Remove) return std::nullopt;
    // A move queued before it carried its movement's id names it after its operation.
    if (move->movementId.isEmpty()) move->movementId = operation.operationId;
    // Needs the movement id settled above, because the plan's movement record is sent with its id.
    const WarehouseMovePosting::Plan plan = WarehouseMovePosting::plan(*move);
    QVariantList rows;
    // A row is sent only for stock that changes: a main delta of -5 adds a main stock row, while a
    // delta of 0, where the main stock is not involved, adds none.
    if (plan.mainDelta != 0) rows << PlanBooking::mainStockRow(move->productId, plan.mainDelta);
    for (const WarehouseMovePosting::StockChange& change : plan.stocks)
        rows << PlanBooking::warehouseRow(move->productId, change);
    const StockMovementModel& m = plan.movement;
    // A side without a warehouse goes as an empty string, but a missing note goes as null; the two
    // are not interchangeable here.
    const QVariantMap movement{
        {QStringLiteral("id"), m.id},
        {QStringLiteral("product_id"), m.productId},
        {QStringLiteral("movement_type"), m.movementType},
        {QStringLiteral("source_warehouse_id"), m.sourceWarehouseId.value_or(QString())},
        {QStringLiteral("destination_warehouse_id"), m.destinationWarehouseId.value_or(QString())},
        {QStringLiteral("quantity"), m.quantity},
        {QStringLiteral("note"), m.note ? QVariant(*m.note) : QVariant()}};
    // The action is sent along with the rows, so the one procedure can tell the kinds of move
    // apart.
    return bookingCall(QStringLiteral("v2_book_warehouse_move"), operation, payload,
                       {{QStringLiteral("action"), operation.action},
                        {QStringLiteral("movement"), movement},
                        {QStringLiteral("rows"), rows}});
}

// Uploads any of the five stock actions. Those with a plan are booked in one call, followed by the
// category where one is named; a removal has no plan and falls through to its own procedure.
QCoro::Task<void> WarehouseUploader::uploadWarehouseMove(QString action, QString operationId, QVariantMap payload,
                                                         QString shopId, QString deviceId) {
    // Read here as well as inside the plan, because the category and the removal's arguments below
    // come from the move itself.
    const std::optional<WarehouseMove> move = WarehouseMovePosting::fromPayload(action, payload);
    if (!move) co_return;
    if (const auto call = PlanUpload::call({action, operationId, shopId, deviceId}, payload)) {
        // The stock is booked before the category is added. If the second call fails, the whole
        // step fails with the stock already sent, and another run sends the booking under the same
        // operation id.
        co_await client().rpc(call->procedure, call->args);
        // A category named for the receiving warehouse is one of its categories; the call can be repeated.
        if (move->categoryName) {
            const QVariantMap category{{QStringLiteral("p_shop_id"), shopId},
                                       {QStringLiteral("p_warehouse_id"), move->destinationWarehouseId},
                                       {QStringLiteral("p_name"), *move->categoryName}};
            co_await client().rpc(QStringLiteral("v2_add_warehouse_category"), category);
        }
        co_return;
    }
    // Reached only without a plan. A removal has one warehouse, the source, and its movement id
    // goes as null when the queued payload had none.
    QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                     {QStringLiteral("p_product_id"), move->productId},
                     {QStringLiteral("p_warehouse_id"), move->sourceWarehouseId},
                     {QStringLiteral("p_note"), move->note ? QVariant(*move->note) : QVariant()},
                     {QStringLiteral("p_created_by"), nullIfEmpty(signedInUserId())},
                     {QStringLiteral("p_operation_id"), operationId},
                     {QStringLiteral("p_device_id"), deviceId},
                     {QStringLiteral("p_movement_id"), nullIfEmpty(move->movementId)}};
    // A removal queued before it carried its quantity removes what the server holds.
    if (isPresent(payload, QStringLiteral("quantity"))) args.insert(QStringLiteral("p_quantity"), move->quantity);
    // The procedure's name is built from the action: delete_product_from_warehouse calls
    // v2_delete_product_from_warehouse. Renaming the action would therefore call another
    // procedure.
    co_await client().rpc(QStringLiteral("v2_") + action, args);
}

// Registers every action of this uploader. Steps that need the device id take it from the queued
// row, so it names the device recorded there.
WarehouseUploader::WarehouseUploader() {
    using S = WarehouseUploader;
    using WithDevice = QCoro::Task<void> (S::*)(QString, QVariantMap, QString, QString);
    // Adapts methods with the four-argument form, operation, payload, shop and device, to a step
    // that receives the queued row.
    const auto withDevice = [this](const QString& entity, const QString& action, WithDevice upload) {
        // The method pointer is captured by value because the step outlives this constructor. The
        // lambda only returns the task, whose by-value parameters keep their own copies, so the
        // row may go before the task is done.
        take(entity, action, [this, upload](OutboxRow row) {
            return (this->*upload)(row.operationId, row.payload, row.shopId, row.deviceId);
        });
    };
    withDevice(kWarehouses, QStringLiteral("add_warehouse"), &S::addWarehouse);
    withDevice(kWarehouses, QStringLiteral("update_warehouse"), &S::updateWarehouse);
    withDevice(kWarehouses, QStringLiteral("delete_empty_warehouse"), &S::deleteWarehouse);
    withDevice(kCategories, QStringLiteral("add_warehouse_category"), &S::addWarehouseCategory);
    // The two category steps below need only payload and shop, so they are registered without the
    // adapter.
    take(kCategories, QStringLiteral("rename_warehouse_category"), &S::renameWarehouseCategory);
    take(kCategories, QStringLiteral("delete_empty_warehouse_category"), &S::deleteWarehouseCategory);
    // The move's upload needs the action's name, both to read the payload and to name the
    // procedure, so each step is made with its own copy of it.
    const auto move = [this](const QString& action) -> Step {
        return [this, action](OutboxRow row) {
            return uploadWarehouseMove(action, row.operationId, row.payload, row.shopId, row.deviceId);
        };
    };
    // Moves book their plan in one call; a removal runs its procedure after the context is registered.
    for (const char* action : {"add_product_quantity_to_warehouse", "transfer_main_to_warehouse",
                               "transfer_warehouse_to_main", "transfer_warehouse_to_warehouse"})
        takeBooking(kWarehouses, QString::fromLatin1(action), move(QString::fromLatin1(action)));
    // Registered with take and not takeBooking, since warehouseMoveCall gives no plan for a
    // removal.
    take(kWarehouses, QStringLiteral("delete_product_from_warehouse"),
         move(QStringLiteral("delete_product_from_warehouse")));
}
