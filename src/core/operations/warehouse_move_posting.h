#pragma once

#include "models/warehouse_model.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// One move of a product's stock between the main stock and the warehouses.
struct WarehouseMove {
    enum class Kind { AddQuantity, MainToWarehouse, WarehouseToMain, WarehouseToWarehouse, Remove };
    Kind kind = Kind::MainToWarehouse;
    QString productId;
    QString sourceWarehouseId;      // stock leaves it (to main, between warehouses, removal)
    QString destinationWarehouseId; // stock reaches it (add, from main, between warehouses)
    double quantity = 0;            // a removal takes the stored quantity, read inside the write
    std::optional<QString> note;
    std::optional<QString> categoryName; // files the product in the destination
    QString movementId;                  // the movement row's id, on the device and the server

    // Refuses what no move may do, with the Arabic message: a quantity of 0 or
    // less for a transfer (below 0 when adding), a destination equal to the source.
    void validate() const;
};

// Everything one move changes, computed once for the local write and for the upload.
namespace WarehouseMovePosting {

struct StockChange {
    QString warehouseId;
    double delta = 0;
    std::optional<QString> categoryName;
    bool isSource = false; // a source may not fall below 0
};

struct Plan {
    QString action;       // the outbox action; the server procedure is "v2_" + action
    double mainDelta = 0; // change of the main count (negative: main is the source)
    QList<StockChange> stocks;
    bool removesRow = false;       // the source's stock row goes
    bool snapshotsBarcode = false; // the movement keeps the product's barcode
    StockMovementModel movement;   // no product snapshot yet; none for a removal of nothing
    bool writesMovement = true;
};

Plan plan(const WarehouseMove& move);

// The payload of the move's outbox row, and the move read back from it
// (none when a required value is missing or the quantity cannot move: the
// upload then sends nothing; an add of 0 is sent, it places the product).
QVariantMap payload(const WarehouseMove& move);
std::optional<WarehouseMove> fromPayload(const QString& action, const QVariantMap& payload);

} // namespace WarehouseMovePosting
