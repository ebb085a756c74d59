#pragma once

#include "operations/local_warehouse_backend.h"
#include "repositories/warehouse_pull_throttle.h"

#include <QObject>

#include <functional>
#include <memory>

class OutboxSyncService;

// The warehouse screens' entry: checks the right of each write, finds the
// shop, and starts the throttled pull of the warehouse tables when a list is read.
class WarehouseRepository {
public:
    template <class T>
    using Sink = std::function<void(const QList<T>&)>;
    // A live list's read that failed, with its message; the list reads again on the next change.
    using Failure = std::function<void(const QString& message)>;

    // `drain` tells the deletions the server refused; it outlives the repository.
    WarehouseRepository(OutboxSyncService& drain, std::shared_ptr<LocalWarehouseBackend> backend,
                        WarehousePullThrottle::Pull pull,
                        WarehousePullThrottle::Clock clock = &QDateTime::currentDateTimeUtc);

    QCoro::Task<QList<WarehouseModel>> fetchWarehouses();
    void watchWarehouses(QObject* context, Sink<WarehouseModel> sink, Failure failed);
    QCoro::Task<QString> addWarehouse(QString name, std::optional<QString> notes);
    QCoro::Task<void> updateWarehouse(QString name, std::optional<QString> notes, QString warehouseId);
    QCoro::Task<void> deleteEmptyWarehouse(QString warehouseId);
    // Calls `refused` with the warehouse id and the server's reason whenever an
    // upload finds a deletion refused (the warehouse is then listed again),
    // for as long as `context` lives.
    void watchRefusedWarehouseDeletes(QObject* context,
                                      std::function<void(const QString& warehouseId, const QString& reason)> refused);

    QCoro::Task<QList<WarehouseCategoryModel>> fetchWarehouseCategories(QString warehouseId);
    void watchWarehouseCategorySummaries(QString warehouseId, QObject* context,
                                         Sink<WarehouseCategorySummaryModel> sink, Failure failed);
    QCoro::Task<QString> addWarehouseCategory(QString name, QString warehouseId);
    QCoro::Task<void> renameWarehouseCategory(QString newName, QString oldName, QString warehouseId);
    QCoro::Task<void> deleteEmptyWarehouseCategory(QString name, QString warehouseId);

    QCoro::Task<QList<WarehouseProductStockModel>> fetchWarehouseProducts(QString warehouseId);
    void watchWarehouseProductsInCategory(QString warehouseId, QString categoryName, QString search, QObject* context,
                                          Sink<WarehouseProductStockModel> sink, Failure failed);
    QCoro::Task<QList<ProductModel>> searchProductsForWarehouse(QString query, int limit);
    // A barcode no product of the shop has: "2" and seven digits of the clock.
    QCoro::Task<QString> freeGeneratedBarcode();
    void watchWarehouseMovements(QString warehouseId, QObject* context, Sink<StockMovementModel> sink, Failure failed);

    // Needs "product.create" and "inventory.count", both checked first.
    QCoro::Task<QString> createCatalogProductForWarehouse(WarehouseProductFields fields, WarehousePlacement placement);
    QCoro::Task<void> updateCatalogProductShared(QString productId, WarehouseProductFields fields);
    // A rise needs "inventory.count", a fall "warehouse.transfer".
    QCoro::Task<void> setProductQuantityInWarehouse(QString productId, WarehousePlacement placement);

    QCoro::Task<void> addProductQuantityToWarehouse(QString productId, std::optional<QString> warehouseCategoryName,
                                                    QString warehouseId, double quantity);
    QCoro::Task<void> deleteProductFromWarehouse(QString productId, QString warehouseId);
    QCoro::Task<void> transferMainToWarehouse(std::optional<QString> note, QString productId, QString warehouseId,
                                              double quantity);
    QCoro::Task<void> transferWarehouseToMain(std::optional<QString> note, QString productId, QString warehouseId,
                                              double quantity);
    // The request of a move between two warehouses (many same-typed values: named fields).
    struct WarehouseTransfer {
        std::optional<QString> destinationCategoryName;
        QString destinationWarehouseId;
        std::optional<QString> note;
        QString productId;
        QString sourceWarehouseId;
        double quantity = 0;
    };
    QCoro::Task<void> transferWarehouseToWarehouse(WarehouseTransfer transfer);

    WarehousePullThrottle& throttle() { return m_throttle; }

private:
    QCoro::Task<void> move(QString permission, WarehouseMove move);
    // Shop id for a one-shot read, after the throttle.
    QCoro::Task<QString> shopForRead();
    void watch(QObject* context, std::function<void(const QString& shopId)> bind, std::function<void()> noShop);

    OutboxSyncService& m_drain;
    std::shared_ptr<LocalWarehouseBackend> m_backend;
    WarehousePullThrottle m_throttle;
};
