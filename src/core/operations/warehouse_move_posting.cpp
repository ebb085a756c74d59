/*
 * Describes a warehouse move in three forms: checked input, the stock and movement changes it
 * causes, and the payload that is queued. `plan` and `payload` both branch on the move's kind, and
 * `fromPayload` reverses `payload` by using the action name to choose which keys to read. A new
 * kind therefore has to be added to all three and to the action names.
 */
#include "operations/warehouse_move_posting.h"

#include "errors/tavlem_error.h"
#include "money/money.h"

#include <cmath>

namespace {
using Kind = WarehouseMove::Kind;

// These names are both written into the plan and compared when a payload is read back, so changing
// one makes payloads stored under the old name unreadable.
const QString kAdd = QStringLiteral("add_product_quantity_to_warehouse");
const QString kMainToWarehouse = QStringLiteral("transfer_main_to_warehouse");
const QString kWarehouseToMain = QStringLiteral("transfer_warehouse_to_main");
const QString kWarehouseToWarehouse = QStringLiteral("transfer_warehouse_to_warehouse");
const QString kRemove = QStringLiteral("delete_product_from_warehouse");

QString actionOf(Kind kind) {
    switch (kind) {
    case Kind::AddQuantity:
        return kAdd;
    case Kind::MainToWarehouse:
        return kMainToWarehouse;
    case Kind::WarehouseToMain:
        return kWarehouseToMain;
    case Kind::WarehouseToWarehouse:
        return kWarehouseToWarehouse;
    case Kind::Remove:
        return kRemove;
    }
    return {};
}

// An absent text becomes a null value, so the key stays in the payload.
QVariant orNull(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

// A present value's text; "" when absent or null.
QString text(const QVariantMap& payload, const QString& key) {
    const QVariant value = payload.value(key);
    return value.isNull() || !value.isValid() ? QString() : value.toString();
}

// Text of spaces only counts as absent, and other text is returned trimmed.
std::optional<QString> nonBlank(const QVariantMap& payload, const QString& key) {
    // The `::` is needed because the local variable `text` hides the function of the same name.
    const QString text = ::text(payload, key).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}
} // namespace

// Adding accepts 0, transfers need more than 0, and removal accepts any finite quantity. NaN and
// infinity are refused for every kind.
void WarehouseMove::validate() const {
    if (!std::isfinite(quantity) ||
        (kind == Kind::AddQuantity ? quantity < 0 : (kind != Kind::Remove && quantity <= 0)))
        throw InvalidArgumentError(kind == Kind::AddQuantity ? QStringLiteral("الكمية مطلوبة ويجب أن تكون صفر أو أكثر")
                                                             : QStringLiteral("أدخل كمية صحيحة أكبر من صفر"));
    // A transfer onto its own warehouse would take and give back the same quantity, so the two ids
    // must differ.
    if (kind == Kind::WarehouseToWarehouse &&
        (destinationWarehouseId.isEmpty() || destinationWarehouseId == sourceWarehouseId))
        throw InvalidArgumentError(QStringLiteral("اختر مخزنًا آخر للتحويل"));
}

// Works out the changes without touching a store and does not validate, so callers pass a checked
// move. Moving 5 from main to a warehouse gives a main delta of -5 and one stock entry of +5;
// moving 5 between warehouses gives entries of -5 and +5 and sets no main delta.
WarehouseMovePosting::Plan WarehouseMovePosting::plan(const WarehouseMove& move) {
    Plan plan;
    plan.action = actionOf(move.kind);
    StockMovementModel& m = plan.movement;
    m.id = move.movementId;
    m.productId = move.productId;
    m.quantity = move.quantity;
    m.note = move.note;
    // Both helpers take a positive quantity; this one negates it. Only the receiving side carries
    // the category name.
    const auto from = [&](double delta) { plan.stocks.append({move.sourceWarehouseId, -delta, std::nullopt, true}); };
    const auto into = [&](double delta) {
        plan.stocks.append({move.destinationWarehouseId, delta, move.categoryName, false});
    };
    switch (move.kind) {
    // Adding and transferring from main share the same stock changes and movement type, and differ
    // here only in the barcode snapshot.
    case Kind::AddQuantity:
    case Kind::MainToWarehouse:
        plan.mainDelta = -move.quantity;
        into(move.quantity);
        m.movementType = QStringLiteral("main_to_warehouse");
        m.sourceType = QStringLiteral("main");
        m.destinationType = QStringLiteral("warehouse");
        m.warehouseId = move.destinationWarehouseId;
        m.destinationWarehouseId = move.destinationWarehouseId;
        plan.snapshotsBarcode = move.kind == Kind::MainToWarehouse;
        break;
    case Kind::WarehouseToMain:
        plan.mainDelta = move.quantity;
        from(move.quantity);
        m.movementType = QStringLiteral("warehouse_to_main");
        m.sourceType = QStringLiteral("warehouse");
        m.destinationType = QStringLiteral("main");
        m.warehouseId = move.sourceWarehouseId;
        m.sourceWarehouseId = move.sourceWarehouseId;
        plan.snapshotsBarcode = true;
        break;
    case Kind::WarehouseToWarehouse:
        from(move.quantity);
        into(move.quantity);
        m.movementType = QStringLiteral("warehouse_to_warehouse");
        m.sourceType = QStringLiteral("warehouse");
        m.destinationType = QStringLiteral("warehouse");
        // With two warehouses involved, `warehouseId` names the receiving one.
        m.warehouseId = move.destinationWarehouseId;
        m.sourceWarehouseId = move.sourceWarehouseId;
        m.destinationWarehouseId = move.destinationWarehouseId;
        plan.snapshotsBarcode = true;
        break;
    // Removal appends no stock entry and sets no main delta; it flags the row for removal instead.
    // The note is cleared, and a movement is written only when the quantity was above 0, so
    // removing an empty row leaves none.
    case Kind::Remove:
        plan.removesRow = true;
        m.movementType = QStringLiteral("warehouse_delete");
        m.sourceType = QStringLiteral("warehouse");
        m.destinationType = QStringLiteral("none");
        m.warehouseId = move.sourceWarehouseId;
        m.sourceWarehouseId = move.sourceWarehouseId;
        m.note = std::nullopt;
        plan.writesMovement = move.quantity > 0;
        break;
    }
    return plan;
}

// The keys differ by kind: single-warehouse moves use `warehouseId` whichever direction they go,
// while a transfer between warehouses names source and destination separately. `fromPayload`
// relies on exactly these names.
QVariantMap WarehouseMovePosting::payload(const WarehouseMove& move) {
    const QString product = QStringLiteral("productId");
    const QString movement = QStringLiteral("movementId");
    switch (move.kind) {
    case Kind::AddQuantity:
        return {{product, move.productId},
                {QStringLiteral("warehouseId"), move.destinationWarehouseId},
                {QStringLiteral("quantity"), move.quantity},
                {QStringLiteral("note"), QVariant()},
                {QStringLiteral("warehouseCategoryName"), orNull(move.categoryName)},
                {movement, move.movementId}};
    case Kind::MainToWarehouse:
        return {{product, move.productId},
                {QStringLiteral("warehouseId"), move.destinationWarehouseId},
                {QStringLiteral("quantity"), move.quantity},
                {QStringLiteral("note"), orNull(move.note)},
                {QStringLiteral("destinationCategoryName"), QVariant()},
                {movement, move.movementId}};
    case Kind::WarehouseToMain:
        return {{product, move.productId},
                {QStringLiteral("warehouseId"), move.sourceWarehouseId},
                {QStringLiteral("quantity"), move.quantity},
                {QStringLiteral("note"), orNull(move.note)},
                {movement, move.movementId}};
    case Kind::WarehouseToWarehouse:
        return {{product, move.productId},
                {QStringLiteral("sourceWarehouseId"), move.sourceWarehouseId},
                {QStringLiteral("destinationWarehouseId"), move.destinationWarehouseId},
                {QStringLiteral("quantity"), move.quantity},
                {QStringLiteral("note"), orNull(move.note)},
                {QStringLiteral("destinationCategoryName"), orNull(move.categoryName)},
                {movement, move.movementId}};
    case Kind::Remove:
        // The quantity the device removed, so the server's change commutes with later moves.
        return {{product, move.productId},
                {QStringLiteral("warehouseId"), move.sourceWarehouseId},
                {QStringLiteral("note"), QVariant()},
                {QStringLiteral("quantity"), move.quantity},
                {movement, move.movementId}};
    }
    return {};
}

// Rebuilds a move from its action and payload, or gives none when the action is unknown or a
// required product, warehouse or quantity is missing or out of range.
std::optional<WarehouseMove> WarehouseMovePosting::fromPayload(const QString& action, const QVariantMap& payload) {
    WarehouseMove move;
    if (action == kAdd)
        move.kind = Kind::AddQuantity;
    else if (action == kMainToWarehouse)
        move.kind = Kind::MainToWarehouse;
    else if (action == kWarehouseToMain)
        move.kind = Kind::WarehouseToMain;
    else if (action == kWarehouseToWarehouse)
        move.kind = Kind::WarehouseToWarehouse;
    else if (action == kRemove)
        move.kind = Kind::Remove;
    else
        return std::nullopt;
    move.productId = text(payload, QStringLiteral("productId"));
    const QString warehouse = text(payload, QStringLiteral("warehouseId"));
    // The single `warehouseId` is the destination when stock enters a warehouse and the source
    // when it leaves one.
    switch (move.kind) {
    case Kind::AddQuantity:
    case Kind::MainToWarehouse:
        move.destinationWarehouseId = warehouse;
        break;
    case Kind::WarehouseToMain:
    case Kind::Remove:
        move.sourceWarehouseId = warehouse;
        break;
    case Kind::WarehouseToWarehouse:
        move.sourceWarehouseId = text(payload, QStringLiteral("sourceWarehouseId"));
        move.destinationWarehouseId = text(payload, QStringLiteral("destinationWarehouseId"));
        break;
    }
    move.quantity = Money::readNumber(payload.value(QStringLiteral("quantity")));
    const QVariant note = payload.value(QStringLiteral("note"));
    // An empty note that is present stays an empty text, unlike the category name, where blank
    // means none.
    if (!note.isNull() && note.isValid()) move.note = note.toString();
    // Adding stores its category under a different key from the transfers. Kinds whose payload has
    // no such key simply end up without a category.
    move.categoryName = nonBlank(payload, move.kind == Kind::AddQuantity ? QStringLiteral("warehouseCategoryName")
                                                                         : QStringLiteral("destinationCategoryName"));
    move.movementId = text(payload, QStringLiteral("movementId"));
    if (move.productId.isEmpty()) return std::nullopt;
    // A product placed with none yet still takes its place in the warehouse.
    if (move.kind == Kind::AddQuantity ? move.quantity < 0 : (move.kind != Kind::Remove && move.quantity <= 0))
        return std::nullopt;
    // Adding and main-to-warehouse need only a destination, warehouse-to-main and removal only a
    // source, and warehouse-to-warehouse needs both.
    const bool needsSource = move.kind != Kind::AddQuantity && move.kind != Kind::MainToWarehouse;
    const bool needsDestination = move.kind != Kind::WarehouseToMain && move.kind != Kind::Remove;
    if ((needsSource && move.sourceWarehouseId.isEmpty()) ||
        (needsDestination && move.destinationWarehouseId.isEmpty()))
        return std::nullopt;
    return move;
}
