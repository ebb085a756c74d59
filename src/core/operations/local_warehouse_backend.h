#pragma once

#include "models/operation_context.h"
#include "models/product_model.h"
#include "models/warehouse_model.h"
#include "operations/warehouse_move_posting.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The catalogue fields a warehouse form edits, shared by the main stock and every warehouse.
struct WarehouseProductFields {
    QString name;
    QString categoryName;
    double priceBuy = 0;
    double priceSell = 0;
    std::optional<QString> barcode;
};

// Where a product is placed: its warehouse, the category it is filed under there, the quantity.
struct WarehousePlacement {
    QString warehouseId;
    std::optional<QString> categoryName;
    double quantity = 0;
};

// Warehouse work on this device. Every write is one commit unit: its rows, its
// movement and its outbox row commit together, then the write waits for one
// upload attempt of 10 rows (whose failure leaves the rows queued).
class LocalWarehouseBackend {
public:
    QCoro::Task<QString> addWarehouse(OperationContext context, QString name, std::optional<QString> notes);
    QCoro::Task<void> updateWarehouse(OperationContext context, QString warehouseId, QString name,
                                      std::optional<QString> notes);
    // Refused while the warehouse holds stock.
    QCoro::Task<void> deleteEmptyWarehouse(OperationContext context, QString warehouseId);

    QCoro::Task<QString> addWarehouseCategory(OperationContext context, QString name, QString warehouseId);
    QCoro::Task<void> renameWarehouseCategory(OperationContext context, QString newName, QString oldName,
                                              QString warehouseId);
    // Refused while a product filed under it holds stock.
    QCoro::Task<void> deleteEmptyWarehouseCategory(OperationContext context, QString name, QString warehouseId);

    // Active products whose name or barcode contains the query; an exact barcode first.
    QList<ProductModel> searchProductsForWarehouse(const QString& shopId, const QString& query, int limit);

    // "2" and the last seven digits of `millis`, stepped while any product of
    // the shop (deleted ones included) has that barcode.
    QString freeGeneratedBarcode(const QString& shopId, qint64 millis);

    // A new product hidden from the main stock, placed in the warehouse: its
    // main count ends at 0. Returns the stored id (a revived product keeps its own).
    QCoro::Task<QString> createProductInWarehouse(OperationContext context, WarehouseProductFields fields,
                                                  WarehousePlacement placement);
    // Fails with "هذا الباركود مرتبط بمنتج آخر: <name>" on another product's barcode.
    QCoro::Task<void> updateCatalogProductShared(OperationContext context, QString productId,
                                                 WarehouseProductFields fields);
    // Moves only the difference between `placement.quantity` and the stored
    // quantity, read inside the write: a rise comes from the main stock, a fall goes back to it.
    QCoro::Task<void> setProductQuantityInWarehouse(OperationContext context, QString productId,
                                                    WarehousePlacement placement);
    // One stock move; its source may not fall below 0.
    QCoro::Task<void> move(OperationContext context, WarehouseMove move);

private:
    static QCoro::Task<void> flushQuietly();
    struct QueuedOperation {
        QString operationId;
        QString shopId;
    };
    // The flush, then the server's refusal of `queued` (as the error) when the flush met one.
    static QCoro::Task<void> flushThenRaiseRefusal(QueuedOperation queued);
};
