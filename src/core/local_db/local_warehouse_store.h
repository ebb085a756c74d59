#pragma once

#include "models/warehouse_model.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The shop's warehouses with their categories, stock rows and stock
// movements, as far as the server mirror writes them.
class LocalWarehouseStore {
public:
    static LocalWarehouseStore& instance();

    void upsertWarehouseLocal(const QString& deviceId, const QString& id, const QString& operationId,
                              const QString& shopId, const WarehouseModel& warehouse);
    void markWarehouseDeleted(const QString& id, const QString& shopId, const QString& deviceId = {},
                              const QString& operationId = {});
    // Live warehouses, oldest first.
    QList<WarehouseModel> fetchWarehouses(const QString& shopId);
    // A category of the same warehouse and name under another id takes this id.
    void upsertWarehouseCategoryLocal(const QString& id, const QString& name, const QString& shopId,
                                      const QString& warehouseId);
    // Removes the category and clears its name on the warehouse's stock rows.
    void deleteWarehouseCategoryLocal(const QString& name, const QString& shopId, const QString& warehouseId);
    void deleteWarehouseStock(const QString& productId, const QString& shopId, const QString& warehouseId);
    // Sets (not adds) a product's quantity in a warehouse; an absent category name keeps the stored one.
    void setWarehouseStockQuantity(const QString& productId, const QString& shopId, const QString& warehouseId,
                                   double quantity,
                                   const std::optional<QString>& warehouseCategoryName = std::nullopt);
    // Writes a movement row from its snake-case keys.
    void upsertMovementLocal(const QVariantMap& row);

private:
    LocalWarehouseStore() = default;
};
