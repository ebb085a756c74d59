/*
 * Guards and routes the warehouse work of the saved shop: lists are read from the local store, and
 * changes go to the backend with an operation context. List fetches pass through shopForRead and
 * list watches through watch, and both nudge the throttled pull, so opening a list also asks for
 * fresher rows. A change checks its right, awaits the context and then awaits the backend; setting
 * a quantity reads the stock first, because the right depends on it. Additions, removals and
 * transfers each fill a WarehouseMove and end in the same move method.
 */
#include "repositories/warehouse_repository.h"

#include "local_db/local_warehouse_store.h"
#include "repositories/saved_shop_watch.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"
#include "sync/outbox_sync_service.h"

namespace {
// These three rights are each asked for in several methods; a right used once is spelled out where
// it is checked.
const QString kManage = QStringLiteral("warehouse.manage");
const QString kTransfer = QStringLiteral("warehouse.transfer");
const QString kCount = QStringLiteral("inventory.count");
} // namespace

// The drain is held by reference and must outlive the repository, while the backend is shared.
WarehouseRepository::WarehouseRepository(OutboxSyncService& drain, std::shared_ptr<LocalWarehouseBackend> backend,
                                         WarehousePullThrottle::Pull pull, WarehousePullThrottle::Clock clock)
    : m_drain(drain), m_backend(std::move(backend)), m_throttle(std::move(pull), std::move(clock)) {}

// Starts the pull without waiting for its end. The caller reads what is stored now, so rows the
// pull brings later are seen by a later fetch or by a watch. The throttle ignores the call while a
// pull runs or within 60 s of the last start.
QCoro::Task<QString> WarehouseRepository::shopForRead() {
    const QString shopId = co_await ShopScope::requireShopId();
    m_throttle.pullSoon(shopId);
    co_return shopId;
}

void WarehouseRepository::watch(QObject* context, std::function<void(const QString& shopId)> bind,
                                std::function<void()> noShop) {
    // The lambda captures `this` for the throttle, so the repository must live as long as the
    // watch can still report a shop.
    SavedShopWatch::start(
        context,
        [this, bind = std::move(bind)](const QString& shopId) {
            // The pull is started and not awaited, so binding to the stored rows is not held up by
            // the network.
            m_throttle.pullSoon(shopId);
            bind(shopId);
        },
        std::move(noShop));
}

QCoro::Task<QList<WarehouseModel>> WarehouseRepository::fetchWarehouses() {
    const QString shopId = co_await shopForRead();
    co_return LocalWarehouseStore::instance().fetchWarehouses(shopId);
}

void WarehouseRepository::watchWarehouses(QObject* context, Sink<WarehouseModel> sink, Failure failed) {
    // Without a saved shop the sink gets one empty list, which clears what was shown; `failed` is
    // handed only to the store's watch.
    watch(
        context,
        [context, sink, failed](const QString& shopId) {
            LocalWarehouseStore::instance().watchWarehouses(shopId, context, sink, failed);
        },
        [sink] { sink({}); });
}

// Parameters are taken by value here and in the other coroutines: they live in the coroutine's
// frame, where a reference to a caller's temporary could dangle once the context is awaited.
QCoro::Task<QString> WarehouseRepository::addWarehouse(QString name, std::optional<QString> notes) {
    PermissionAccess::require(kManage);
    const OperationContext context = co_await ShopScope::operationContext();
    co_return co_await m_backend->addWarehouse(context, std::move(name), std::move(notes));
}

// The id comes last here but directly after the context in the backend call. Name and id are both
// QString, so a swap would compile.
QCoro::Task<void> WarehouseRepository::updateWarehouse(QString name, std::optional<QString> notes,
                                                       QString warehouseId) {
    PermissionAccess::require(kManage);
    const OperationContext context = co_await ShopScope::operationContext();
    co_await m_backend->updateWarehouse(context, std::move(warehouseId), std::move(name), std::move(notes));
}

// A refusal by the server can surface in a later drain, outside the call that asked for the
// deletion, so it is told through the drain's signal. It is not tied to one warehouse: the
// callback gets the id and must match it itself. The connection ends when `context` is destroyed.
void WarehouseRepository::watchRefusedWarehouseDeletes(
    QObject* context, std::function<void(const QString& warehouseId, const QString& reason)> refused) {
    QObject::connect(
        &m_drain, &OutboxSyncService::operationRefused, context,
        [refused = std::move(refused)](const QString& action, const QVariantMap& payload, const QString& reason) {
            // The signal carries refusals of other actions too, which are skipped. A payload
            // without a warehouseId would hand over an empty id.
            if (action == QLatin1String("delete_empty_warehouse"))
                refused(payload.value(QStringLiteral("warehouseId")).toString(), reason);
        });
}

QCoro::Task<void> WarehouseRepository::deleteEmptyWarehouse(QString warehouseId) {
    PermissionAccess::require(kManage);
    const OperationContext context = co_await ShopScope::operationContext();
    co_await m_backend->deleteEmptyWarehouse(context, std::move(warehouseId));
}

QCoro::Task<QList<WarehouseCategoryModel>> WarehouseRepository::fetchWarehouseCategories(QString warehouseId) {
    // The shop id is not used for the read, which goes by warehouse id. The call stays because it
    // requires a saved shop and starts the pull.
    co_await shopForRead();
    co_return LocalWarehouseStore::instance().fetchWarehouseCategories(warehouseId);
}

void WarehouseRepository::watchWarehouseCategorySummaries(QString warehouseId, QObject* context,
                                                          Sink<WarehouseCategorySummaryModel> sink, Failure failed) {
    // The shop id is ignored: the warehouse id picks the rows, and the shared watch adds the pull
    // and the case of no shop.
    watch(
        context,
        [warehouseId, context, sink, failed](const QString&) {
            LocalWarehouseStore::instance().watchWarehouseCategorySummaries(warehouseId, context, sink, failed);
        },
        [sink] { sink({}); });
}

QCoro::Task<QString> WarehouseRepository::addWarehouseCategory(QString name, QString warehouseId) {
    PermissionAccess::require(QStringLiteral("category.create"));
    const OperationContext context = co_await ShopScope::operationContext();
    co_return co_await m_backend->addWarehouseCategory(context, std::move(name), std::move(warehouseId));
}

// The new name comes before the old one, here and in the backend call. Both are plain strings, so
// swapped arguments would compile and ask for the reverse rename.
QCoro::Task<void> WarehouseRepository::renameWarehouseCategory(QString newName, QString oldName, QString warehouseId) {
    PermissionAccess::require(QStringLiteral("category.update"));
    const OperationContext context = co_await ShopScope::operationContext();
    co_await m_backend->renameWarehouseCategory(context, std::move(newName), std::move(oldName),
                                                std::move(warehouseId));
}

QCoro::Task<void> WarehouseRepository::deleteEmptyWarehouseCategory(QString name, QString warehouseId) {
    PermissionAccess::require(QStringLiteral("category.delete"));
    const OperationContext context = co_await ShopScope::operationContext();
    co_await m_backend->deleteEmptyWarehouseCategory(context, std::move(name), std::move(warehouseId));
}

QCoro::Task<QList<WarehouseProductStockModel>> WarehouseRepository::fetchWarehouseProducts(QString warehouseId) {
    co_await shopForRead();
    co_return LocalWarehouseStore::instance().fetchWarehouseProducts(warehouseId);
}

void WarehouseRepository::watchWarehouseProductsInCategory(QString warehouseId, QString categoryName, QString search,
                                                           QObject* context, Sink<WarehouseProductStockModel> sink,
                                                           Failure failed) {
    // Category and search text are captured by value when the watch starts, so a changed search
    // needs a new watch.
    watch(
        context,
        [warehouseId, categoryName, search, context, sink, failed](const QString&) {
            LocalWarehouseStore::instance().watchWarehouseProductsInCategory(warehouseId, categoryName, search, context,
                                                                             sink, failed);
        },
        [sink] { sink({}); });
}

// Asks ShopScope directly, not shopForRead, so a search starts no pull.
QCoro::Task<QList<ProductModel>> WarehouseRepository::searchProductsForWarehouse(QString query, int limit) {
    const QString shopId = co_await ShopScope::requireShopId();
    co_return m_backend->searchProductsForWarehouse(shopId, query, limit);
}

QCoro::Task<QString> WarehouseRepository::freeGeneratedBarcode() {
    const QString shopId = co_await ShopScope::requireShopId();
    // The time is passed in as milliseconds since 1970 UTC, read once the shop is known.
    co_return m_backend->freeGeneratedBarcode(shopId, QDateTime::currentMSecsSinceEpoch());
}

void WarehouseRepository::watchWarehouseMovements(QString warehouseId, QObject* context, Sink<StockMovementModel> sink,
                                                  Failure failed) {
    watch(
        context,
        [warehouseId, context, sink, failed](const QString&) {
            LocalWarehouseStore::instance().watchWarehouseMovements(warehouseId, context, sink, failed);
        },
        [sink] { sink({}); });
}

QCoro::Task<QString> WarehouseRepository::createCatalogProductForWarehouse(WarehouseProductFields fields,
                                                                           WarehousePlacement placement) {
    // Both rights are needed because the call creates a catalog product and places stock of it.
    // The second is asked for even when the placed quantity is 0.
    PermissionAccess::require(QStringLiteral("product.create"));
    PermissionAccess::require(kCount);
    const OperationContext context = co_await ShopScope::operationContext();
    co_return co_await m_backend->createProductInWarehouse(context, std::move(fields), std::move(placement));
}

// Takes no placement, so it asks for no stock right; quantities change through the methods below.
QCoro::Task<void> WarehouseRepository::updateCatalogProductShared(QString productId, WarehouseProductFields fields) {
    PermissionAccess::require(QStringLiteral("product.update"));
    const OperationContext context = co_await ShopScope::operationContext();
    co_await m_backend->updateCatalogProductShared(context, std::move(productId), std::move(fields));
}

// The quantity is the new total, not a difference, and the right asked for depends on which way it
// moves the stock.
QCoro::Task<void> WarehouseRepository::setProductQuantityInWarehouse(QString productId, WarehousePlacement placement) {
    const QString shopId = co_await ShopScope::requireShopId();
    // A product with no stock row in that warehouse counts as 0, so setting it to 5 is a raise.
    const double stored =
        LocalWarehouseStore::instance().stockQuantity(productId, shopId, placement.warehouseId).value_or(0);
    // With 10 stored, 12 needs the counting right and 7 the transfer right, while 10 needs neither
    // and still goes to the backend.
    if (placement.quantity > stored) PermissionAccess::require(kCount);
    if (placement.quantity < stored) PermissionAccess::require(kTransfer);
    // Passes on the shop whose stock was just compared, so the right and the write are about the
    // same shop.
    const OperationContext context = co_await ShopScope::operationContext(shopId);
    co_await m_backend->setProductQuantityInWarehouse(context, std::move(productId), std::move(placement));
}

// The shared end of the five stock methods below. Each chooses the right and fills only the fields
// its kind uses; the rest keep the defaults of WarehouseMove.
QCoro::Task<void> WarehouseRepository::move(QString permission, WarehouseMove move) {
    PermissionAccess::require(permission);
    const OperationContext context = co_await ShopScope::operationContext();
    co_await m_backend->move(context, std::move(move));
}

QCoro::Task<void> WarehouseRepository::addProductQuantityToWarehouse(QString productId,
                                                                     std::optional<QString> warehouseCategoryName,
                                                                     QString warehouseId, double quantity) {
    // No source is set: the quantity is added, not taken from another place, which is why it needs
    // the counting right and not the transfer one.
    WarehouseMove m;
    m.kind = WarehouseMove::Kind::AddQuantity;
    m.productId = std::move(productId);
    m.destinationWarehouseId = std::move(warehouseId);
    m.categoryName = std::move(warehouseCategoryName);
    m.quantity = quantity;
    co_await move(kCount, std::move(m));
}

QCoro::Task<void> WarehouseRepository::deleteProductFromWarehouse(QString productId, QString warehouseId) {
    // No quantity is set, as the caller names only the product and the warehouse it leaves.
    WarehouseMove m;
    m.kind = WarehouseMove::Kind::Remove;
    m.productId = std::move(productId);
    m.sourceWarehouseId = std::move(warehouseId);
    co_await move(QStringLiteral("product.delete"), std::move(m));
}

QCoro::Task<void> WarehouseRepository::transferMainToWarehouse(std::optional<QString> note, QString productId,
                                                               QString warehouseId, double quantity) {
    // Only the destination is set, since the kind itself says that the stock comes from main.
    WarehouseMove m;
    m.kind = WarehouseMove::Kind::MainToWarehouse;
    m.productId = std::move(productId);
    m.destinationWarehouseId = std::move(warehouseId);
    m.note = std::move(note);
    m.quantity = quantity;
    co_await move(kTransfer, std::move(m));
}

QCoro::Task<void> WarehouseRepository::transferWarehouseToMain(std::optional<QString> note, QString productId,
                                                               QString warehouseId, double quantity) {
    // The mirror of the method above: the same warehouse parameter now fills the source. Setting
    // the destination instead would contradict the kind.
    WarehouseMove m;
    m.kind = WarehouseMove::Kind::WarehouseToMain;
    m.productId = std::move(productId);
    m.sourceWarehouseId = std::move(warehouseId);
    m.note = std::move(note);
    m.quantity = quantity;
    co_await move(kTransfer, std::move(m));
}

QCoro::Task<void> WarehouseRepository::transferWarehouseToWarehouse(WarehouseTransfer transfer) {
    // The one kind here that names both warehouses. The category is that of the destination, so it
    // says where the product is filed on arrival.
    WarehouseMove m;
    m.kind = WarehouseMove::Kind::WarehouseToWarehouse;
    m.productId = std::move(transfer.productId);
    m.sourceWarehouseId = std::move(transfer.sourceWarehouseId);
    m.destinationWarehouseId = std::move(transfer.destinationWarehouseId);
    m.categoryName = std::move(transfer.destinationCategoryName);
    m.note = std::move(transfer.note);
    m.quantity = transfer.quantity;
    co_await move(kTransfer, std::move(m));
}
