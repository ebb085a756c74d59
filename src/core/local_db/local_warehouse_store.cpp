#include "local_db/local_warehouse_store.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"

namespace {
const QString kWarehouses = QStringLiteral("v2_warehouses");
const QString kCategories = QStringLiteral("v2_warehouse_categories");
const QString kStocks = QStringLiteral("v2_warehouse_product_stocks");
const QString kMovements = QStringLiteral("v2_stock_movements");

TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
QVariant textOrNull(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }
} // namespace

LocalWarehouseStore& LocalWarehouseStore::instance() {
    static LocalWarehouseStore store;
    return store;
}

void LocalWarehouseStore::upsertWarehouseLocal(const QString& deviceId, const QString& id, const QString& operationId,
                                               const QString& shopId, const WarehouseModel& warehouse) {
    const QString now = StoreTime::localNow();
    const QString created = warehouse.createdAt ? StoreTime::text(*warehouse.createdAt) : now;
    db().execute(QStringLiteral("INSERT INTO v2_warehouses (id, shop_id, name, notes, created_at, updated_at, "
                                "operation_id, device_id, sync_version, server_updated_at, is_deleted, deleted_at) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, NULL) "
                                "ON CONFLICT(id) DO UPDATE SET name = excluded.name, notes = excluded.notes, "
                                "updated_at = excluded.updated_at, operation_id = excluded.operation_id, "
                                "device_id = excluded.device_id, server_updated_at = excluded.server_updated_at, "
                                "is_deleted = 0, deleted_at = NULL"),
                 {id, shopId, warehouse.name, StoreValues::orNull(warehouse.notes), created, now,
                  textOrNull(operationId), textOrNull(deviceId), now});
    LocalDbChangeBus::instance().notifyRows(kWarehouses, {id});
}

void LocalWarehouseStore::markWarehouseDeleted(const QString& id, const QString& shopId, const QString& deviceId,
                                               const QString& operationId) {
    const QString now = StoreTime::localNow();
    db().execute(QStringLiteral("UPDATE v2_warehouses SET is_deleted = 1, deleted_at = ?, updated_at = ?, "
                                "server_updated_at = ?, operation_id = ?, device_id = ? WHERE shop_id = ? AND id = ?"),
                 {now, now, now, textOrNull(operationId), textOrNull(deviceId), shopId, id});
    LocalDbChangeBus::instance().notifyRows(kWarehouses, {id});
}

QList<WarehouseModel> LocalWarehouseStore::fetchWarehouses(const QString& shopId) {
    QList<WarehouseModel> warehouses;
    for (const DbRow& row : db().select(QStringLiteral("SELECT id, name, notes, created_at FROM v2_warehouses "
                                                       "WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0 "
                                                       "ORDER BY created_at ASC"),
                                        {shopId}))
        warehouses.append(WarehouseModel::fromMap(row));
    return warehouses;
}

void LocalWarehouseStore::upsertWarehouseCategoryLocal(const QString& id, const QString& name, const QString& shopId,
                                                       const QString& warehouseId) {
    const QString trimmed = name.trimmed();
    const QString now = StoreTime::localNow();
    auto& database = db();
    database.transaction([&] {
        database.execute(QStringLiteral("UPDATE v2_warehouse_categories SET id = ?, shop_id = ?, updated_at = ? "
                                        "WHERE warehouse_id = ? AND name = ? AND id <> ?"),
                         {id, shopId, now, warehouseId, trimmed, id});
        database.execute(QStringLiteral("INSERT INTO v2_warehouse_categories (id, shop_id, warehouse_id, name, "
                                        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?) "
                                        "ON CONFLICT(id) DO UPDATE SET warehouse_id = excluded.warehouse_id, "
                                        "name = excluded.name, updated_at = excluded.updated_at"),
                         {id, shopId, warehouseId, trimmed, now, now});
    });
    LocalDbChangeBus::instance().notifyRows(kCategories, {id});
}

void LocalWarehouseStore::deleteWarehouseCategoryLocal(const QString& name, const QString& shopId,
                                                       const QString& warehouseId) {
    const QString now = StoreTime::localNow();
    auto& database = db();
    database.transaction([&] {
        database.execute(QStringLiteral("DELETE FROM v2_warehouse_categories WHERE shop_id = ? AND warehouse_id = ? "
                                        "AND name = ?"),
                         {shopId, warehouseId, name});
        database.execute(QStringLiteral("UPDATE v2_warehouse_product_stocks SET warehouse_category_name = NULL, "
                                        "updated_at = ? WHERE shop_id = ? AND warehouse_id = ? AND "
                                        "warehouse_category_name = ?"),
                         {now, shopId, warehouseId, name});
    });
    LocalDbChangeBus::instance().notify(kCategories);
    LocalDbChangeBus::instance().notify(kStocks);
}

void LocalWarehouseStore::deleteWarehouseStock(const QString& productId, const QString& shopId,
                                               const QString& warehouseId) {
    const DbRows gone = db().select(QStringLiteral("DELETE FROM v2_warehouse_product_stocks WHERE shop_id = ? AND "
                                                   "warehouse_id = ? AND product_id = ? RETURNING id"),
                                    {shopId, warehouseId, productId});
    LocalDbChangeBus::instance().notifyRows(kStocks, StoreValues::ids(gone));
}

void LocalWarehouseStore::setWarehouseStockQuantity(const QString& productId, const QString& shopId,
                                                    const QString& warehouseId, double quantity,
                                                    const std::optional<QString>& warehouseCategoryName) {
    const QString now = StoreTime::localNow();
    auto& database = db();
    const QString id = database.transaction([&] {
        const DbRows updated = database.select(
            QStringLiteral("UPDATE v2_warehouse_product_stocks SET quantity = ?, updated_at = ?, "
                           "warehouse_category_name = COALESCE(?, warehouse_category_name) "
                           "WHERE shop_id = ? AND warehouse_id = ? AND product_id = ? RETURNING id"),
            {quantity, now, StoreValues::orNull(warehouseCategoryName), shopId, warehouseId, productId});
        if (!updated.isEmpty()) return updated.first().value(QStringLiteral("id")).toString();
        const QString created = LocalOutboxService::instance().generateUuidV4();
        database.execute(QStringLiteral("INSERT INTO v2_warehouse_product_stocks (id, shop_id, warehouse_id, "
                                        "product_id, quantity, created_at, updated_at, warehouse_category_name) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                         {created, shopId, warehouseId, productId, quantity, now, now,
                          StoreValues::orNull(warehouseCategoryName)});
        return created;
    });
    LocalDbChangeBus::instance().notifyRows(kStocks, {id});
}

void LocalWarehouseStore::upsertMovementLocal(const QVariantMap& row) {
    const auto value = [&](const char* key) {
        const QVariant v = row.value(QString::fromLatin1(key));
        return v.isValid() ? v : QVariant();
    };
    const auto textOr = [&](const char* key, const QString& fallback) {
        const QVariant v = value(key);
        return v.isNull() ? fallback : v.toString();
    };
    const QString now = StoreTime::localNow();
    const QString id = textOr("id", QString());
    db().execute(QStringLiteral("INSERT INTO v2_stock_movements (id, shop_id, product_id, movement_type, source_type, "
                                "source_warehouse_id, destination_type, destination_warehouse_id, quantity, "
                                "product_name_snapshot, barcode_snapshot, note, created_by, created_at, warehouse_id, "
                                "operation_id, device_id, quantity_delta, reference_table, reference_id, happened_at) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                "ON CONFLICT(id) DO UPDATE SET shop_id = excluded.shop_id, "
                                "product_id = excluded.product_id, movement_type = excluded.movement_type, "
                                "source_type = excluded.source_type, source_warehouse_id = excluded.source_warehouse_id, "
                                "destination_type = excluded.destination_type, "
                                "destination_warehouse_id = excluded.destination_warehouse_id, "
                                "quantity = excluded.quantity, product_name_snapshot = excluded.product_name_snapshot, "
                                "barcode_snapshot = excluded.barcode_snapshot, note = excluded.note, "
                                "created_by = excluded.created_by, created_at = excluded.created_at, "
                                "warehouse_id = excluded.warehouse_id, operation_id = excluded.operation_id, "
                                "device_id = excluded.device_id, quantity_delta = excluded.quantity_delta, "
                                "reference_table = excluded.reference_table, reference_id = excluded.reference_id, "
                                "happened_at = excluded.happened_at"),
                 {id, value("shop_id"), value("product_id"), value("movement_type"), textOr("source_type", QStringLiteral("none")),
                  value("source_warehouse_id"), textOr("destination_type", QStringLiteral("none")), value("destination_warehouse_id"),
                  value("quantity"), value("product_name_snapshot"), value("barcode_snapshot"), value("note"),
                  value("created_by"), textOr("created_at", now), value("warehouse_id"), value("operation_id"),
                  value("device_id"), value("quantity_delta").isNull() ? QVariant(0) : value("quantity_delta"),
                  value("reference_table"), value("reference_id"), textOr("happened_at", now)});
    LocalDbChangeBus::instance().notifyRows(kMovements, {id});
}
