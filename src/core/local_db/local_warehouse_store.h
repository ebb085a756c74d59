#pragma once

#include "models/warehouse_model.h"
#include "money/money.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

// The shop's warehouses with their categories, stock rows and stock
// movements. Quantities change in SQL (quantity = quantity + ?), so a move
// written inside a transaction reads and writes one consistent row.
class LocalWarehouseStore {
public:
    static LocalWarehouseStore& instance();

    // Stock above this counts as held; a source may not fall below its negative.
    static constexpr double kQuantityTolerance = Money::kTolerance;
    static inline const QString kNoCategory = WarehouseCategorySummaryModel::kNoCategory;

    // Reads; the watches deliver now and after each change of their tables while `context` lives.
    // A read that fails is handed to `failed` (when given); the next change reads again.
    template <class T>
    using Sink = std::function<void(const QList<T>&)>;
    using Failure = std::function<void(const QString& message)>;
    QObject* watchWarehouses(const QString& shopId, QObject* context, Sink<WarehouseModel> sink, Failure failed = {});
    QList<WarehouseCategoryModel> fetchWarehouseCategories(const QString& warehouseId);
    // Per display category: stock rows and their total; the warehouse's empty categories too; by name.
    QList<WarehouseCategorySummaryModel> fetchWarehouseCategorySummaries(const QString& warehouseId);
    QObject* watchWarehouseCategorySummaries(const QString& warehouseId, QObject* context,
                                             Sink<WarehouseCategorySummaryModel> sink, Failure failed = {});
    QList<WarehouseProductStockModel> fetchWarehouseProducts(const QString& warehouseId);
    // One display category's rows whose name or barcode contains the search (LIKE, with % and _ escaped).
    QList<WarehouseProductStockModel> fetchWarehouseProductsInCategory(const QString& warehouseId,
                                                                       const QString& categoryName,
                                                                       const QString& search);
    QObject* watchWarehouseProductsInCategory(const QString& warehouseId, const QString& categoryName,
                                              const QString& search, QObject* context,
                                              Sink<WarehouseProductStockModel> sink, Failure failed = {});
    // The newest 150 movements in which the warehouse takes part.
    QList<StockMovementModel> fetchWarehouseMovements(const QString& warehouseId);
    QObject* watchWarehouseMovements(const QString& warehouseId, QObject* context, Sink<StockMovementModel> sink,
                                     Failure failed = {});
    // The product's quantity in the warehouse; none without a stock row.
    std::optional<double> stockQuantity(const QString& productId, const QString& shopId, const QString& warehouseId);
    bool warehouseHoldsStock(const QString& warehouseId, const QString& shopId);
    bool categoryHoldsStock(const QString& name, const QString& shopId, const QString& warehouseId);

    // Adds `delta` to the product's quantity in the warehouse (a new row starts
    // at it); a given category files it there, none keeps the stored one.
    // Returns the new quantity.
    double upsertWarehouseStock(const QString& productId, const QString& shopId,
                                const std::optional<QString>& warehouseCategoryName, const QString& warehouseId,
                                double delta);
    void renameWarehouseCategoryLocal(const QString& newName, const QString& oldName, const QString& shopId,
                                      const QString& warehouseId);
    // Writes a movement of this device under its id, stamped now.
    void insertMovement(const StockMovementModel& movement, const QString& shopId, const QString& operationId,
                        const QString& deviceId);
    // A warehouse the server refused to delete shows again.
    void restoreWarehouse(const QString& id, const QString& shopId);

    void upsertWarehouseLocal(const QString& deviceId, const QString& id, const QString& operationId,
                              const QString& shopId, const WarehouseModel& warehouse);
    void markWarehouseDeleted(const QString& id, const QString& shopId, const QString& deviceId = {},
                              const QString& operationId = {});
    // Live warehouses, oldest first.
    QList<WarehouseModel> fetchWarehouses(const QString& shopId);
    // A category of the same warehouse and name under another id takes this id.
    void upsertWarehouseCategoryLocal(const QString& id, const QString& name, const QString& shopId,
                                      const QString& warehouseId);
    // (warehouse id, name) of the shop's category rows, and (warehouse id,
    // product id) of its stock rows; a row with an empty part is left out.
    using RowKey = std::pair<QString, QString>;
    QSet<RowKey> warehouseCategoryKeys(const QString& shopId);
    QSet<RowKey> warehouseStockKeys(const QString& shopId);
    // Removes the category and clears its name on the warehouse's stock rows.
    void deleteWarehouseCategoryLocal(const QString& name, const QString& shopId, const QString& warehouseId);
    void deleteWarehouseStock(const QString& productId, const QString& shopId, const QString& warehouseId);
    // Sets (not adds) a product's quantity in a warehouse; an absent category name keeps the stored one.
    void setWarehouseStockQuantity(const QString& productId, const QString& shopId, const QString& warehouseId,
                                   double quantity, const std::optional<QString>& warehouseCategoryName = std::nullopt);
    // Writes a movement row from its snake-case keys.
    void upsertMovementLocal(const QVariantMap& row);

private:
    LocalWarehouseStore() = default;
};
