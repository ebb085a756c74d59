/*
 * Pulls warehouses, categories, stock rows and movements one after another and then removes local
 * rows that a full read did not return. syncFromSupabase describes each table as a TableRead,
 * whose functions write a row and snapshot the local keys, and readTable pages through the server
 * rows and moves that table's cursor. The functions share one Unseen object: a snapshot fills it,
 * each returned row crosses its key off, and the remainder drives the removals. Warehouse and
 * stock rows of a warehouse named by unsent work are not written but registered as deferred.
 */
#include "sync/mirror/warehouse_local_sync_service.h"

#include "local_db/local_sync_cursor_store.h"
#include "local_db/local_warehouse_store.h"
#include "remote/backend_client.h"
#include "sync/mirror/mirror_row.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/mirror/pull_context.h"
#include "sync/mirror/pull_cursor.h"
#include "sync/mirror/row_turns.h"
#include "sync/mirror/supabase_paged_reader.h"
#include "sync/mirror/unsent_row_ids.h"
#include "utils/time_text.h"

#include <memory>

namespace {
const QString kWarehouses = QStringLiteral("v2_warehouses");
const QString kCategories = QStringLiteral("v2_warehouse_categories");
const QString kStocks = QStringLiteral("v2_warehouse_product_stocks");
const QString kMovements = QStringLiteral("v2_stock_movements");

// The row's change time: server_updated_at, else updated_at, else created_at.
std::optional<QString> rowTime(const QVariantMap& row) {
    // The first column that is not blank wins. The fallback column lists leave out
    // server_updated_at, so their rows are timed by updated_at, or by created_at for movements.
    for (const char* column : {"server_updated_at", "updated_at", "created_at"})
        if (auto time = MirrorRow::nonBlank(MirrorRow::text(row, QLatin1String(column)))) return time;
    return std::nullopt;
}

// The local rows each full read may remove, taken just before that read (a
// read by cursor takes none); the read crosses off every row it returns.
struct Unseen {
    UnseenLocalRows warehouses;
    UnseenLocalKeys<LocalWarehouseStore::RowKey> categories; // (warehouse id, name)
    UnseenLocalKeys<LocalWarehouseStore::RowKey> stocks;     // (warehouse id, product id)
};
} // namespace

bool WarehouseLocalSyncService::isMissingServerUpdatedAt(const BackendError& error) { return error.isMissingColumn(); }

// The read description and shop id are taken by value because they must stay valid while the
// coroutine is suspended between pages.
QCoro::Task<void> WarehouseLocalSyncService::readTable(TableRead read, QString shopId) {
    auto& cursors = LocalSyncCursorStore::instance();
    // Each table has its own cursor, for example "warehouses:v2_stock_movements". Another prefix
    // would find no stored cursor and cause a full read.
    const QString target = QStringLiteral("warehouses:") + read.table;
    const QString stored = cursors.getCursor(shopId, target);
    // A cursor alone is not enough: if the local table is empty, a read from the cursor would
    // bring only recent changes and leave older rows absent, so the table is read in full.
    const bool bootstrap = stored.isEmpty() || !cursors.hasLocalRows(shopId, read.table);
    // The snapshot comes before the first request, so a row created locally while pages arrive is
    // not in it and cannot be removed as missing.
    if (bootstrap && read.snapshotLocal) read.snapshotLocal();
    // Shared through a pointer so that copies of the page handler all update the same value, which
    // is read after the last page.
    auto newest = std::make_shared<std::optional<QString>>();
    // The outer call fixes the column list and the cursor column; the function it returns builds a
    // fresh query each time. The normal and the fallback read both use it.
    const auto pages = [read, shopId, bootstrap, stored](QString columns, QString cursorColumn) {
        return [read, shopId, bootstrap, stored, columns, cursorColumn] {
            TableQuery query =
                MirrorSyncContext::client().from(read.table).select(columns).eq(QStringLiteral("shop_id"), shopId);
            // The bound is inclusive, so rows that share the boundary time are read again and not
            // skipped.
            if (!bootstrap) query.gte(cursorColumn, PullCursor::readFrom(stored));
            return query;
        };
    };
    const SupabasePagedReader::PageHandler handler = [read, newest](QList<QVariantMap> page,
                                                                    qint64) -> QCoro::Task<void> {
        // The time advances for each row of the page, including one the writer holds back or
        // ignores. It is only kept in memory here, so an exception during the writes does not move
        // the stored cursor.
        for (const QVariantMap& row : page) *newest = PullCursor::newer(*newest, rowTime(row));
        // The page is captured by reference; it lives in this coroutine's frame, which stays in
        // place until the rows have been written.
        const std::function<void(qsizetype)> write = [&](qsizetype at) { read.write(page.at(at)); };
        co_await writeRowsInTurns(page.size(), write);
    };
    // Lambdas are built outside the awaited expressions (GCC 12 frees their captures twice otherwise).
    const QString changed = QStringLiteral("server_updated_at");
    const SupabasePagedReader::QueryBuilder columns = pages(read.columns, changed);
    const SupabasePagedReader::QueryBuilder fallbackColumns = pages(read.fallbackColumns, read.fallbackCursorColumn);
    bool fallback = false;
    try {
        co_await SupabasePagedReader::readPagesInKeyOrder(columns, changed, handler);
    } catch (const BackendError& e) {
        // Any other backend error ends the pull of this table before its cursor is saved.
        if (!isMissingServerUpdatedAt(e)) throw;
        // C++ does not allow co_await inside a catch handler, so the handler only sets a flag and
        // the second read starts after it.
        fallback = true;
    }
    if (fallback)
        co_await SupabasePagedReader::readPagesInKeyOrder(fallbackColumns, read.fallbackCursorColumn, handler);
    // Saved once every page is written: a failed page leaves the cursor where it was.
    if (*newest) cursors.saveCursor(**newest, shopId, target);
}

// The four reads run in sequence, and an exception from one of them ends the pull, so the removals
// at the end happen only after all four have succeeded.
QCoro::Task<void> WarehouseLocalSyncService::syncFromSupabase(QString shopId) {
    auto unseen = std::make_shared<Unseen>();
    LocalWarehouseStore& store = LocalWarehouseStore::instance();
    // A warehouse named by unsent work keeps its local rows and stock.
    const QSet<QString> unsent = UnsentRowIds::forTable(kWarehouses, shopId);
    // This is a test with a side effect: when it returns true it has also registered the warehouse
    // as deferred. Callers must therefore ask it only when they are about to skip the row.
    const auto held = [unsent, shopId, &deferred = m_context.deferred](const QString& warehouseId) {
        if (!unsent.contains(warehouseId)) return false;
        deferred.defer(shopId, QStringLiteral("warehouses"), warehouseId);
        return true;
    };

    const TableRead warehousesRead{
        kWarehouses,
        QStringLiteral("id, shop_id, name, notes, created_at, updated_at, server_updated_at, operation_id, device_id, "
                       "is_deleted, deleted_at"),
        QStringLiteral("id, shop_id, name, notes, created_at, updated_at, operation_id, device_id, is_deleted, "
                       "deleted_at"),
        QStringLiteral("updated_at"),
        [unseen, shopId, held, &store](const QVariantMap& row) {
            const QString id = MirrorRow::id(row);
            if (id.isEmpty()) return;
            // The row is crossed off before the unsent check. In the other order a held warehouse
            // would look as if the server had not returned it, and the final step could mark it
            // deleted.
            unseen->warehouses.seen(id);
            if (held(id)) return;
            const QString operationId = MirrorRow::textOr(row, QStringLiteral("operation_id"));
            const QString deviceId = MirrorRow::textOr(row, QStringLiteral("device_id"));
            if (MirrorRow::isDeleted(row)) return store.markWarehouseDeleted(id, shopId, deviceId, operationId);
            WarehouseModel warehouse;
            warehouse.id = id;
            warehouse.name = MirrorRow::textOr(row, QStringLiteral("name"));
            warehouse.notes = MirrorRow::text(row, QStringLiteral("notes"));
            // Without a creation time the model keeps its default createdAt.
            if (const auto created = MirrorRow::text(row, QStringLiteral("created_at")))
                warehouse.createdAt = TimeText::parse(*created);
            store.upsertWarehouseLocal(deviceId, id, operationId, shopId, warehouse);
        },
        [unseen, shopId, &store] {
            for (const WarehouseModel& warehouse : store.fetchWarehouses(shopId))
                unseen->warehouses.unseen.insert(warehouse.id);
        }};
    co_await readTable(warehousesRead, shopId);
    const TableRead categoriesRead{
        kCategories,
        QStringLiteral("id, shop_id, warehouse_id, name, created_at, updated_at, server_updated_at, operation_id, "
                       "device_id, is_deleted, deleted_at"),
        QStringLiteral("id, shop_id, warehouse_id, name, created_at, updated_at"),
        QStringLiteral("updated_at"),
        [unseen, shopId, &store](const QVariantMap& row) {
            const QString id = MirrorRow::id(row);
            const QString warehouseId = MirrorRow::textOr(row, QStringLiteral("warehouse_id"));
            const QString name = MirrorRow::textOr(row, QStringLiteral("name"));
            // Local categories are matched by warehouse id and name, so a row lacking either has
            // no usable key and is passed over.
            if (id.isEmpty() || warehouseId.isEmpty() || name.isEmpty()) return;
            unseen->categories.seen({warehouseId, name});
            if (MirrorRow::isDeleted(row)) return store.deleteWarehouseCategoryLocal(name, shopId, warehouseId);
            store.upsertWarehouseCategoryLocal(id, name, shopId, warehouseId);
        },
        [unseen, shopId, &store] { unseen->categories.unseen = store.warehouseCategoryKeys(shopId); }};
    co_await readTable(categoriesRead, shopId);
    const TableRead stocksRead{
        kStocks,
        QStringLiteral("id, shop_id, warehouse_id, product_id, quantity, created_at, updated_at, server_updated_at, "
                       "is_deleted, deleted_at, warehouse_category_name"),
        QStringLiteral("id, shop_id, warehouse_id, product_id, quantity, created_at, updated_at, "
                       "warehouse_category_name"),
        QStringLiteral("updated_at"),
        [unseen, shopId, held, &store](const QVariantMap& row) {
            const QString warehouseId = MirrorRow::textOr(row, QStringLiteral("warehouse_id"));
            const QString productId = MirrorRow::textOr(row, QStringLiteral("product_id"));
            if (warehouseId.isEmpty() || productId.isEmpty()) return;
            // Crossed off even when the row is deleted or held, because the final removal is meant
            // only for keys the server did not return at all.
            unseen->stocks.seen({warehouseId, productId});
            if (MirrorRow::isDeleted(row)) {
                if (!held(warehouseId)) store.deleteWarehouseStock(productId, shopId, warehouseId);
                return;
            }
            if (held(warehouseId)) return;
            store.setWarehouseStockQuantity(productId, shopId, warehouseId,
                                            MirrorRow::strictNumber(row, QStringLiteral("quantity")),
                                            MirrorRow::text(row, QStringLiteral("warehouse_category_name")));
        },
        [unseen, shopId, &store] { unseen->stocks.unseen = store.warehouseStockKeys(shopId); }};
    co_await readTable(stocksRead, shopId);
    // No snapshot function is given, so the member stays an empty std::function, readTable skips
    // it, and no local movement is removed as missing. The fallback list has no updated_at, so
    // created_at serves as its cursor column.
    const TableRead movementsRead{
        kMovements,
        QStringLiteral("id, shop_id, product_id, movement_type, source_type, source_warehouse_id, destination_type, "
                       "destination_warehouse_id, quantity, product_name_snapshot, barcode_snapshot, note, created_by, "
                       "created_at, updated_at, server_updated_at, is_deleted, deleted_at, warehouse_id, operation_id, "
                       "device_id, quantity_delta, reference_table, reference_id, happened_at"),
        QStringLiteral("id, shop_id, product_id, movement_type, source_type, source_warehouse_id, destination_type, "
                       "destination_warehouse_id, quantity, product_name_snapshot, barcode_snapshot, note, created_by, "
                       "created_at, warehouse_id, operation_id, device_id, quantity_delta, reference_table, "
                       "reference_id, happened_at"),
        QStringLiteral("created_at"), [&store](const QVariantMap& row) {
            if (!MirrorRow::isDeleted(row)) store.upsertMovementLocal(row);
        }};
    co_await readTable(movementsRead, shopId);

    // What remains are local keys that a full read did not return. If the store held warehouses A
    // and B and the server sent only A, B is left. Tables read by cursor took no snapshot and
    // contribute nothing.
    if (unseen->warehouses.unseen.isEmpty() && unseen->categories.unseen.isEmpty() && unseen->stocks.unseen.isEmpty())
        co_return;
    // If the snapshot check refuses, the leftover local rows all stay.
    if (!m_context.snapshots.canReconcile({kWarehouses, kCategories}, shopId)) co_return;
    for (const auto& [warehouseId, name] : std::as_const(unseen->categories.unseen))
        store.deleteWarehouseCategoryLocal(name, shopId, warehouseId);
    // Goes through the warehouses the store lists now, so a leftover id that has disappeared from
    // that list during the pull is not marked again.
    for (const WarehouseModel& warehouse : store.fetchWarehouses(shopId))
        if (unseen->warehouses.unseen.contains(warehouse.id)) store.markWarehouseDeleted(warehouse.id, shopId);
    // The unsent check is repeated here because these keys had no server row and so never passed
    // through held(). A stock row that exists only locally, in a warehouse named by an unsent
    // transfer, is kept this way.
    for (const auto& [warehouseId, productId] : std::as_const(unseen->stocks.unseen))
        if (!unsent.contains(warehouseId)) store.deleteWarehouseStock(productId, shopId, warehouseId);
}
