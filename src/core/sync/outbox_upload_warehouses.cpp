// Upload of warehouses, their categories and the stock moves between the main stock and warehouses.
#include "sync/outbox_payload.h"
#include "sync/outbox_sync_service.h"

#include "errors/tavlem_error.h"
#include "local_db/local_warehouse_store.h"
#include "local_db/store_time.h"
#include "operations/commit_unit.h"
#include "operations/warehouse_move_posting.h"
#include "remote/backend_client.h"

using namespace OutboxPayload;

namespace {
// These names serve twice: as tables in the requests below and as entity names when the handlers
// are registered. Changing one affects both uses.
const QString kWarehouses = QStringLiteral("v2_warehouses");
const QString kCategories = QStringLiteral("v2_warehouse_categories");

// The server's refusal of a deletion that would lose stock (raised under a row lock).
bool isEmptinessRefusal(const BackendError& e) { return e.code() == QLatin1String("WH409"); }

// Sends a missing text as null, so that the server does not receive an empty string as if it were
// a value.
QVariant nullIfEmpty(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }
} // namespace

// Creates the warehouse under the id chosen on the device, so a repeated upload can recognise its
// own row. Payloads without an id or with a blank name end without a request.
QCoro::Task<void> OutboxSyncService::addWarehouse(QString operationId, QVariantMap payload, QString shopId,
                                                  QString deviceId)
{
    const QString docId = text(payload, QStringLiteral("docId"));
    const QString name = text(payload, QStringLiteral("name")).trimmed();
    if (docId.isEmpty() || name.isEmpty())
        co_return;
    // A warehouse already stored under this id ends the upload unchanged: its name and notes are
    // not overwritten with the values of this older operation.
    const auto found = co_await client().from(kWarehouses).select(QStringLiteral("id"))
                           .eq(QStringLiteral("shop_id"), shopId).eq(QStringLiteral("id"), docId).limit(1).rows();
    if (!found.isEmpty())
        co_return;
    // The time is read once, so created_at and updated_at of the new row are equal. It is the time
    // of the upload, not of the user's action.
    const QString now = StoreTime::utcNow();
    const QVariantMap row{{QStringLiteral("id"), docId},
                          {QStringLiteral("shop_id"), shopId},
                          {QStringLiteral("name"), name},
                          {QStringLiteral("notes"), nullIfEmpty(text(payload, QStringLiteral("notes")).trimmed())},
                          {QStringLiteral("operation_id"), operationId},
                          {QStringLiteral("device_id"), deviceId},
                          {QStringLiteral("created_at"), now},
                          {QStringLiteral("updated_at"), now}};
    co_await client().from(kWarehouses).insert(row).minimal().execute();
}

// Identifies a category by shop, warehouse and trimmed name, as the payload's id is not used.
// There are three outcomes: a live row is left alone, a deleted one is revived, and only when no
// row exists is a new one inserted.
QCoro::Task<void> OutboxSyncService::addWarehouseCategory(QString operationId, QVariantMap payload, QString shopId,
                                                          QString deviceId)
{
    const QString warehouseId = text(payload, QStringLiteral("warehouseId"));
    const QString name = text(payload, QStringLiteral("name")).trimmed();
    if (warehouseId.isEmpty() || name.isEmpty())
        co_return;
    // The search does not filter on is_deleted but reads it, because a deleted row must be found
    // here; otherwise the code would go on to insert a second row with the same name.
    const auto found = co_await client().from(kCategories).select(QStringLiteral("id,is_deleted"))
                           .eq(QStringLiteral("shop_id"), shopId).eq(QStringLiteral("warehouse_id"), warehouseId)
                           .eq(QStringLiteral("name"), name).limit(1).rows();
    if (!found.isEmpty()) {
        // A category deleted on the server under this name comes back.
        if (found.first().value(QStringLiteral("is_deleted")).toBool()) {
            const QVariantMap revive{{QStringLiteral("p_shop_id"), shopId},
                                     {QStringLiteral("p_warehouse_id"), warehouseId},
                                     {QStringLiteral("p_name"), name}};
            co_await client().rpc(QStringLiteral("v2_add_warehouse_category"), revive);
        }
        co_return;
    }
    const QString now = StoreTime::utcNow();
    const QVariantMap row{{QStringLiteral("shop_id"), shopId},
                          {QStringLiteral("warehouse_id"), warehouseId},
                          {QStringLiteral("name"), name},
                          {QStringLiteral("operation_id"), operationId},
                          {QStringLiteral("device_id"), deviceId},
                          {QStringLiteral("created_at"), now},
                          {QStringLiteral("updated_at"), now}};
    co_await client().from(kCategories).insert(row).minimal().execute();
}

// Sends name and notes together in one call. Notes are always part of it, as null when the payload
// has no text for them, so a caller that changes only the name must still put the current notes
// into the payload.
QCoro::Task<void> OutboxSyncService::updateWarehouse(QString operationId, QVariantMap payload, QString shopId,
                                                     QString deviceId)
{
    const QString warehouseId = text(payload, QStringLiteral("warehouseId"));
    const QString name = text(payload, QStringLiteral("name")).trimmed();
    if (warehouseId.isEmpty() || name.isEmpty())
        co_return;
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_warehouse_id"), warehouseId},
                           {QStringLiteral("p_name"), name},
                           {QStringLiteral("p_notes"), textOrNull(payload, QStringLiteral("notes"))},
                           {QStringLiteral("p_operation_id"), operationId},
                           {QStringLiteral("p_device_id"), deviceId}};
    co_await client().rpc(QStringLiteral("v2_update_warehouse"), args);
}

// Asks the server to delete the warehouse only if it is empty. The check is left to the server,
// because this device may not know about stock added elsewhere. A refusal is undone locally and
// reported as OperationRefused; other backend errors pass through unchanged and leave the local
// store as it is.
QCoro::Task<void> OutboxSyncService::deleteWarehouse(QString operationId, QVariantMap payload, QString shopId,
                                                     QString deviceId)
{
    const QString warehouseId = text(payload, QStringLiteral("warehouseId"));
    if (warehouseId.isEmpty())
        co_return;
    // An optional is used instead of a plain string so that a refusal with an empty message is
    // still seen as a refusal.
    std::optional<QString> refusal;
    try {
        const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                               {QStringLiteral("p_warehouse_id"), warehouseId},
                               {QStringLiteral("p_operation_id"), operationId},
                               {QStringLiteral("p_device_id"), deviceId}};
        co_await client().rpc(QStringLiteral("v2_delete_empty_warehouse"), args);
    } catch (const BackendError& e) {
        // Only the emptiness refusal may go on to the restore below. Treating a network failure
        // the same way would bring the warehouse back although the server never refused the
        // deletion.
        if (!isEmptinessRefusal(e))
            throw;
        refusal = e.message();
    }
    if (refusal) {
        // Another device put stock into it: it shows again here, and the deletion is not tried again.
        LocalWarehouseStore::instance().restoreWarehouse(warehouseId, shopId);
        // The restore has to come before this throw, since nothing after it runs.
        throw OperationRefused(*refusal);
    }
}

// Renames by warehouse and old name, since no category id is read from the payload. It therefore
// depends on the queue order: the category must already be known to the server under the old name
// when this runs.
QCoro::Task<void> OutboxSyncService::renameWarehouseCategory(QVariantMap payload, QString shopId)
{
    const QString warehouseId = text(payload, QStringLiteral("warehouseId"));
    const QString oldName = text(payload, QStringLiteral("oldName"));
    const QString newName = text(payload, QStringLiteral("newName"));
    if (warehouseId.isEmpty() || oldName.isEmpty() || newName.isEmpty())
        co_return;
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_warehouse_id"), warehouseId},
                           {QStringLiteral("p_old_name"), oldName},
                           {QStringLiteral("p_new_name"), newName}};
    co_await client().rpc(QStringLiteral("v2_rename_warehouse_category"), args);
}

// Follows the same pattern as deleteWarehouse: the server decides whether the category is empty, a
// refusal puts it back locally, and other errors are passed on.
QCoro::Task<void> OutboxSyncService::deleteWarehouseCategory(QVariantMap payload, QString shopId)
{
    const QString warehouseId = text(payload, QStringLiteral("warehouseId"));
    const QString name = text(payload, QStringLiteral("name"));
    if (warehouseId.isEmpty() || name.isEmpty())
        co_return;
    std::optional<QString> refusal;
    try {
        const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                               {QStringLiteral("p_warehouse_id"), warehouseId},
                               {QStringLiteral("p_name"), name}};
        co_await client().rpc(QStringLiteral("v2_delete_empty_warehouse_category"), args);
    } catch (const BackendError& e) {
        if (!isEmptinessRefusal(e))
            throw;
        refusal = e.message();
    }
    if (refusal) {
        // The payload identifies the category only by warehouse and name, so a new id is generated
        // for the local row. The row is put back before the throw, which ends the method.
        LocalWarehouseStore::instance().upsertWarehouseCategoryLocal(CommitUnit::newId(), name, shopId, warehouseId);
        throw OperationRefused(*refusal);
    }
}

// Handles all stock moves with one method. The action decides how the payload is read and also
// names the server function: "transfer_main_to_warehouse" calls "v2_transfer_main_to_warehouse". A
// new action therefore needs a server function with the matching name.
QCoro::Task<void> OutboxSyncService::uploadWarehouseMove(QString action, QString operationId, QVariantMap payload,
                                                         QString shopId, QString deviceId)
{
    const std::optional<WarehouseMove> move = WarehouseMovePosting::fromPayload(action, payload);
    // A payload that cannot be read as a move ends here without a request or an error.
    if (!move)
        co_return;
    const QString user = signedInUserId();
    QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                     {QStringLiteral("p_product_id"), move->productId},
                     {QStringLiteral("p_note"), move->note ? QVariant(*move->note) : QVariant()},
                     {QStringLiteral("p_created_by"), nullIfEmpty(user)},
                     {QStringLiteral("p_operation_id"), operationId},
                     {QStringLiteral("p_device_id"), deviceId},
                     {QStringLiteral("p_movement_id"), nullIfEmpty(move->movementId)}};
    // A removal queued before it carried its quantity removes what the server holds.
    if (move->kind != WarehouseMove::Kind::Remove || isPresent(payload, QStringLiteral("quantity")))
        args.insert(QStringLiteral("p_quantity"), move->quantity);
    // A move between warehouses needs both ids. Every other kind touches one warehouse and sends a
    // single "p_warehouse_id": the source when stock leaves it (to the main stock or by removal),
    // the destination when stock arrives (from the main stock or as an added quantity).
    if (move->kind == WarehouseMove::Kind::WarehouseToWarehouse) {
        args.insert(QStringLiteral("p_source_warehouse_id"), move->sourceWarehouseId);
        args.insert(QStringLiteral("p_destination_warehouse_id"), move->destinationWarehouseId);
    } else {
        const bool fromWarehouse =
            move->kind == WarehouseMove::Kind::WarehouseToMain || move->kind == WarehouseMove::Kind::Remove;
        args.insert(QStringLiteral("p_warehouse_id"), fromWarehouse ? move->sourceWarehouseId
                                                                    : move->destinationWarehouseId);
    }
    // A move from the main stock passes its category within the move call itself, so it is not
    // among the kinds that make the two extra calls further down.
    if (move->kind == WarehouseMove::Kind::MainToWarehouse && move->categoryName)
        args.insert(QStringLiteral("p_destination_category_name"), *move->categoryName);
    // The stock is moved before the category is filed. If this call throws, the two category calls
    // are not made.
    co_await client().rpc(QStringLiteral("v2_") + action, args);

    // The category pair files the product in the receiving warehouse; both calls can be repeated.
    const bool filesCategory = move->kind == WarehouseMove::Kind::AddQuantity ||
                               move->kind == WarehouseMove::Kind::WarehouseToWarehouse;
    // A move without a category ends here and leaves the filing in the receiving warehouse
    // untouched.
    if (!filesCategory || !move->categoryName)
        co_return;
    // The two kinds keep the category under different payload keys: "warehouseCategoryName" for an
    // added quantity and "destinationCategoryName" for a transfer between warehouses.
    const QVariant categoryName = text(payload, move->kind == WarehouseMove::Kind::AddQuantity
                                                ? QStringLiteral("warehouseCategoryName")
                                                : QStringLiteral("destinationCategoryName"));
    const QVariantMap filing{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_warehouse_id"), move->destinationWarehouseId},
                           {QStringLiteral("p_product_id"), move->productId},
                           {QStringLiteral("p_category_name"), categoryName}};
    co_await client().rpc(QStringLiteral("v2_set_warehouse_stock_category"), filing);
    const QVariantMap category{{QStringLiteral("p_shop_id"), shopId},
                               {QStringLiteral("p_warehouse_id"), move->destinationWarehouseId},
                               {QStringLiteral("p_name"), categoryName}};
    co_await client().rpc(QStringLiteral("v2_add_warehouse_category"), category);
}

// Binds each queued entity and action to its upload. The entries must exist before queued
// operations are handed out, and their names must equal the ones used when the operations were
// queued.
void OutboxSyncService::registerWarehouseUploads()
{
    using S = OutboxSyncService;
    using WithDevice = QCoro::Task<void> (S::*)(QString, QVariantMap, QString, QString);
    // Wraps a method that also needs the device id. The stored lambda copies the method pointer
    // and gets the service as its drain argument, so it holds no reference to this function's
    // locals. The category rename and deletion take only payload and shop and are registered
    // directly.
    const auto withDevice = [this](const QString& entity, const QString& action, WithDevice upload) {
        addHandler(entity, action, [upload](S* drain, QString operationId, QVariantMap payload, QString shopId,
                                            QString deviceId) {
            return (drain->*upload)(operationId, payload, shopId, deviceId);
        });
    };
    withDevice(kWarehouses, QStringLiteral("add_warehouse"), &S::addWarehouse);
    withDevice(kWarehouses, QStringLiteral("update_warehouse"), &S::updateWarehouse);
    withDevice(kWarehouses, QStringLiteral("delete_empty_warehouse"), &S::deleteWarehouse);
    withDevice(kCategories, QStringLiteral("add_warehouse_category"), &S::addWarehouseCategory);
    addHandler(kCategories, QStringLiteral("rename_warehouse_category"), &S::renameWarehouseCategory);
    addHandler(kCategories, QStringLiteral("delete_empty_warehouse_category"), &S::deleteWarehouseCategory);
    for (const char* action : {"add_product_quantity_to_warehouse", "delete_product_from_warehouse",
                               "transfer_main_to_warehouse", "transfer_warehouse_to_main",
                               "transfer_warehouse_to_warehouse"}) {
        const QString name = QString::fromLatin1(action);
        // The name is captured by value because the lambda is kept after the loop variable is
        // gone. The lambda only returns the task and is not a coroutine itself:
        // uploadWarehouseMove takes its arguments by value, so the task does not depend on the
        // lambda's captures while it is suspended.
        addHandler(kWarehouses, name, [name](S* drain, QString operationId, QVariantMap payload, QString shopId,
                                             QString deviceId) {
            return drain->uploadWarehouseMove(name, operationId, payload, shopId, deviceId);
        });
    }
}
