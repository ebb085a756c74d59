#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

// A named stock location beside the main store.
struct WarehouseModel {
    QString id;
    QString name;
    std::optional<QString> notes;
    std::optional<QDateTime> createdAt;

    static WarehouseModel fromMap(const QVariantMap& map);
    bool operator==(const WarehouseModel&) const = default;
};

// A category inside a warehouse, identified by its name together with the warehouse.
struct WarehouseCategoryModel {
    QString id;
    QString warehouseId;
    QString name;

    static WarehouseCategoryModel fromMap(const QVariantMap& map);
};

// Per display category of a warehouse: how many stock rows and units.
struct WarehouseCategorySummaryModel {
    // The display category of stock rows filed under no category.
    static inline const QString kNoCategory = QStringLiteral("بدون قسم");

    QString name;
    qint64 productsCount = 0;
    double totalQuantity = 0.0;
    bool operator==(const WarehouseCategorySummaryModel&) const = default;
};

// One product's stock in one warehouse, joined with the product's catalogue data.
struct WarehouseProductStockModel {
    QString productId;
    QString name;
    QString categoryName;
    std::optional<QString> warehouseCategoryName;
    double priceBuy = 0.0;
    double priceSell = 0.0;
    std::optional<double> priceWholesale;
    double count = 0.0;    // stock on the main store
    double quantity = 0.0; // stock in this warehouse
    std::optional<QString> barcode;

    // Reads a stock row that may carry the product under "v2_products".
    static WarehouseProductStockModel fromMap(const QVariantMap& map);

    // The warehouse category, else the catalogue category, else "بدون قسم".
    QString displayCategoryName() const;
    bool operator==(const WarehouseProductStockModel&) const = default;
};

// One movement of stock between the main store and warehouses.
struct StockMovementModel {
    QString id;
    QString productId;
    QString movementType;
    QString sourceType;
    QString destinationType;
    QString warehouseId;
    std::optional<QString> sourceWarehouseId;
    std::optional<QString> destinationWarehouseId;
    double quantity = 0.0;
    std::optional<QString> productNameSnapshot;
    std::optional<QString> barcodeSnapshot;
    std::optional<QString> note;
    std::optional<QDateTime> createdAt;
    QString createdAtText; // as stored: the wall time of the device that wrote it

    static StockMovementModel fromMap(const QVariantMap& map);
    bool operator==(const StockMovementModel&) const = default;
};
