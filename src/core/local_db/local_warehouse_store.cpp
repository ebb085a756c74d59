/*
 * Keeps a shop's warehouses, their categories, the stock of each product per warehouse and the
 * stock movements in four tables. A write goes to the database first and then tells the change
 * bus; the watch methods hand watchQuery the tables they depend on and the matching fetch. Stock
 * rows refer to a category by its name, not its id, so renaming or deleting a category changes
 * both tables in one transaction. Quantities and movements are written separately: a stock write
 * adds no movement and a movement changes no quantity, so a caller that needs both calls both.
 */
#include "local_db/local_warehouse_store.h"

#include "local_db/live_query.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"

#include <QMap>

#include <algorithm>

namespace {
// These names are what writers announce and watchers listen for, so both sides must use the same
// text as the SQL.
const QString kWarehouses = QStringLiteral("v2_warehouses");
const QString kCategories = QStringLiteral("v2_warehouse_categories");
const QString kStocks = QStringLiteral("v2_warehouse_product_stocks");
const QString kMovements = QStringLiteral("v2_stock_movements");

TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
// Stores a missing operation or device id as NULL rather than as an empty string.
QVariant textOrNull(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

// The shop's rows of `table` as (warehouse id, `other`), both non-empty.
QSet<LocalWarehouseStore::RowKey> rowKeys(const QString& table, const QString& other, const QString& shopId) {
    QSet<LocalWarehouseStore::RowKey> keys;
    // Table and column names cannot be bound as SQL parameters, so they are put into the text; the
    // callers in this store pass constants. The shop id is bound.
    for (const DbRow& row :
         db().select(QStringLiteral("SELECT warehouse_id, %1 FROM %2 WHERE shop_id = ?").arg(other, table), {shopId})) {
        const QString warehouseId = row.value(QStringLiteral("warehouse_id")).toString();
        const QString value = row.value(other).toString();
        // Rows lacking either half are left out, and being a set it folds repeated pairs into one.
        if (!warehouseId.isEmpty() && !value.isEmpty()) keys.insert({warehouseId, value});
    }
    return keys;
}
} // namespace

LocalWarehouseStore& LocalWarehouseStore::instance() {
    static LocalWarehouseStore store;
    return store;
}

// Inserts the warehouse or rewrites the one with this id, undeleting it if it was flagged. An
// existing row keeps its shop_id and created_at.
void LocalWarehouseStore::upsertWarehouseLocal(const QString& deviceId, const QString& id, const QString& operationId,
                                               const QString& shopId, const WarehouseModel& warehouse) {
    const QString now = StoreTime::localNow();
    // Matters only for a new row, since the conflict branch does not touch created_at.
    // fetchWarehouses sorts by it, so a later edit does not move a warehouse in the list.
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

// Flags the warehouse only: its categories, stock rows and movements stay as they are, which lets
// restoreWarehouse bring it back with its contents. Stock is not checked here; warehouseHoldsStock
// answers that beforehand.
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
    for (const DbRow& row :
         db().select(QStringLiteral("SELECT id, name, notes, created_at FROM v2_warehouses "
                                    "WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0 "
                                    "ORDER BY created_at ASC, rowid ASC"), // one millisecond: as stored
                     {shopId}))
        warehouses.append(WarehouseModel::fromMap(row));
    return warehouses;
}

// Makes sure the warehouse has this category under the given id, even if the same name is already
// stored under another id.
void LocalWarehouseStore::upsertWarehouseCategoryLocal(const QString& id, const QString& name, const QString& shopId,
                                                       const QString& warehouseId) {
    // Both statements use the trimmed name, so " Drinks " and "Drinks" are one category. Case
    // still counts.
    const QString trimmed = name.trimmed();
    const QString now = StoreTime::localNow();
    auto& database = db();
    database.transaction([&] {
        // Must come before the insert. Say "Drinks" is stored under id A and the call brings id B:
        // this turns A into B, and the insert then meets its own id and becomes an update. Without
        // this step the insert would try to add a second "Drinks" row to the warehouse.
        database.execute(QStringLiteral("UPDATE v2_warehouse_categories SET id = ?, shop_id = ?, updated_at = ? "
                                        "WHERE warehouse_id = ? AND name = ? AND id <> ?"),
                         {id, shopId, now, warehouseId, trimmed, id});
        // Adds the category when neither the name nor the id was there. On a conflict created_at
        // stays, so a category keeps its first creation time even after its id was exchanged
        // above.
        database.execute(QStringLiteral("INSERT INTO v2_warehouse_categories (id, shop_id, warehouse_id, name, "
                                        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?) "
                                        "ON CONFLICT(id) DO UPDATE SET warehouse_id = excluded.warehouse_id, "
                                        "name = excluded.name, updated_at = excluded.updated_at"),
                         {id, shopId, warehouseId, trimmed, now, now});
    });
    LocalDbChangeBus::instance().notifyRows(kCategories, {id});
}

// Removes the category row for good, with no deleted flag. The stock rows and their quantities
// stay. The name is compared exactly as given, without trimming.
void LocalWarehouseStore::deleteWarehouseCategoryLocal(const QString& name, const QString& shopId,
                                                       const QString& warehouseId) {
    const QString now = StoreTime::localNow();
    auto& database = db();
    database.transaction([&] {
        database.execute(QStringLiteral("DELETE FROM v2_warehouse_categories WHERE shop_id = ? AND warehouse_id = ? "
                                        "AND name = ?"),
                         {shopId, warehouseId, name});
        // Done in the same transaction because the summaries group by the name on the stock rows:
        // a name left here would keep the deleted category on show. Once cleared, a row shows
        // under its product's own category, or under the fixed label if that is blank.
        database.execute(QStringLiteral("UPDATE v2_warehouse_product_stocks SET warehouse_category_name = NULL, "
                                        "updated_at = ? WHERE shop_id = ? AND warehouse_id = ? AND "
                                        "warehouse_category_name = ?"),
                         {now, shopId, warehouseId, name});
    });
    // The ids of the changed rows are not collected, so both tables are announced as a whole.
    LocalDbChangeBus::instance().notify(kCategories);
    LocalDbChangeBus::instance().notify(kStocks);
}

QSet<LocalWarehouseStore::RowKey> LocalWarehouseStore::warehouseCategoryKeys(const QString& shopId) {
    return rowKeys(kCategories, QStringLiteral("name"), shopId);
}

// Quantities play no part, so a product whose stock stands at zero is in the set as well.
QSet<LocalWarehouseStore::RowKey> LocalWarehouseStore::warehouseStockKeys(const QString& shopId) {
    return rowKeys(kStocks, QStringLiteral("product_id"), shopId);
}

// Takes the stock row away altogether, after which stockQuantity gives nullopt rather than zero.
void LocalWarehouseStore::deleteWarehouseStock(const QString& productId, const QString& shopId,
                                               const QString& warehouseId) {
    // The caller knows the product and the warehouse but not the row's own id, so the delete
    // returns it for the notification.
    const DbRows gone = db().select(QStringLiteral("DELETE FROM v2_warehouse_product_stocks WHERE shop_id = ? AND "
                                                   "warehouse_id = ? AND product_id = ? RETURNING id"),
                                    {shopId, warehouseId, productId});
    LocalDbChangeBus::instance().notifyRows(kStocks, StoreValues::ids(gone));
}

// Sets the quantity outright, while upsertWarehouseStock adds to it. With 7 in stock, 5 given here
// leaves 5; 5 given there leaves 12.
void LocalWarehouseStore::setWarehouseStockQuantity(const QString& productId, const QString& shopId,
                                                    const QString& warehouseId, double quantity,
                                                    const std::optional<QString>& warehouseCategoryName) {
    const QString now = StoreTime::localNow();
    auto& database = db();
    // The update and the possible insert share one transaction, so no other write comes between
    // finding no row and adding one. The lambda's result, the id of the row written, is passed out
    // for the notification.
    const QString id = database.transaction([&] {
        // COALESCE keeps the stored category when the caller gives none, so a plain correction of
        // the count does not lose it.
        const DbRows updated = database.select(
            QStringLiteral("UPDATE v2_warehouse_product_stocks SET quantity = ?, updated_at = ?, "
                           "warehouse_category_name = COALESCE(?, warehouse_category_name) "
                           "WHERE shop_id = ? AND warehouse_id = ? AND product_id = ? RETURNING id"),
            {quantity, now, StoreValues::orNull(warehouseCategoryName), shopId, warehouseId, productId});
        // A returned row means the stock existed and is now updated; an empty result means it
        // still has to be inserted. Both returns must have the same type, since the lambda's
        // return type is deduced.
        if (!updated.isEmpty()) return updated.first().value(QStringLiteral("id")).toString();
        const QString created = LocalOutboxService::instance().generateUuidV4();
        database.execute(
            QStringLiteral("INSERT INTO v2_warehouse_product_stocks (id, shop_id, warehouse_id, "
                           "product_id, quantity, created_at, updated_at, warehouse_category_name) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {created, shopId, warehouseId, productId, quantity, now, now, StoreValues::orNull(warehouseCategoryName)});
        return created;
    });
    LocalDbChangeBus::instance().notifyRows(kStocks, {id});
}

// Takes a map keyed by column name and stores the whole movement. On a known id every other column
// is replaced, so a key missing from the map overwrites the stored value with NULL or with the
// default below; callers must pass the full row, not just the changed fields.
void LocalWarehouseStore::upsertMovementLocal(const QVariantMap& row) {
    const auto value = [&](const char* key) {
        const QVariant v = row.value(QString::fromLatin1(key));
        return v.isValid() ? v : QVariant();
    };
    // Falls back when the key is absent or its value is null. A text that is present but empty is
    // kept.
    const auto textOr = [&](const char* key, const QString& fallback) {
        const QVariant v = value(key);
        return v.isNull() ? fallback : v.toString();
    };
    const QString now = StoreTime::localNow();
    // Rows are matched by this id alone, so writing the same movement again without doubling it
    // requires the same id.
    const QString id = textOr("id", QString());
    // The 21 values follow the order of the column list. Source and destination type become "none"
    // when missing, quantity_delta becomes 0, and both times become the moment of this call.
    db().execute(
        QStringLiteral("INSERT INTO v2_stock_movements (id, shop_id, product_id, movement_type, source_type, "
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
        {id,
         value("shop_id"),
         value("product_id"),
         value("movement_type"),
         textOr("source_type", QStringLiteral("none")),
         value("source_warehouse_id"),
         textOr("destination_type", QStringLiteral("none")),
         value("destination_warehouse_id"),
         value("quantity"),
         value("product_name_snapshot"),
         value("barcode_snapshot"),
         value("note"),
         value("created_by"),
         textOr("created_at", now),
         value("warehouse_id"),
         value("operation_id"),
         value("device_id"),
         value("quantity_delta").isNull() ? QVariant(0) : value("quantity_delta"),
         value("reference_table"),
         value("reference_id"),
         textOr("happened_at", now)});
    LocalDbChangeBus::instance().notifyRows(kMovements, {id});
}

namespace {
// The joined stock row of one warehouse with its product, and its display category.
const QString kStockSelect = QStringLiteral(
    "SELECT s.product_id, s.quantity, s.warehouse_category_name, p.id AS product_row_id, p.name, p.category_name, "
    "p.price_buy, p.price_sell, p.price_wholesale, p.count, p.barcode "
    "FROM v2_warehouse_product_stocks s LEFT JOIN v2_products p ON p.id = s.product_id ");
// The first name that is not blank wins: the stock row's own, then the product's, then the fixed
// label. A stock name of spaces with a product category " Tea " gives "Tea", because TRIM and
// NULLIF turn the blank one into NULL. A query using this needs the aliases s and p.
const QString kDisplayCategory = QStringLiteral(
    "COALESCE(NULLIF(TRIM(s.warehouse_category_name), ''), NULLIF(TRIM(p.category_name), ''), 'بدون قسم')");

// The stock row with its product (a missing product gives an empty name and category).
WarehouseProductStockModel stockFromJoinedRow(const DbRow& row) {
    using namespace StoreValues;
    WarehouseProductStockModel stock;
    // The stock row's product id comes first; the joined product's id is only the fallback.
    stock.productId = text(row.value(QStringLiteral("product_id")), text(row.value(QStringLiteral("product_row_id"))));
    stock.name = text(row.value(QStringLiteral("name")));
    // This is the product's own category. The name set for this warehouse stays separate in the
    // next field, and the two are not merged here as kDisplayCategory does.
    stock.categoryName = text(row.value(QStringLiteral("category_name")));
    stock.warehouseCategoryName = optionalText(row.value(QStringLiteral("warehouse_category_name")));
    stock.priceBuy = real(row.value(QStringLiteral("price_buy")));
    stock.priceSell = real(row.value(QStringLiteral("price_sell")));
    stock.priceWholesale = optionalReal(row.value(QStringLiteral("price_wholesale")));
    // `count` comes from the product row, `quantity` from this warehouse's stock row; they are
    // separate figures.
    stock.count = real(row.value(QStringLiteral("count")));
    stock.quantity = real(row.value(QStringLiteral("quantity")));
    stock.barcode = optionalText(row.value(QStringLiteral("barcode")));
    return stock;
}

QList<WarehouseProductStockModel> stocksOf(const DbRows& rows) {
    QList<WarehouseProductStockModel> stocks;
    stocks.reserve(rows.size());
    for (const DbRow& row : rows) stocks.append(stockFromJoinedRow(row));
    return stocks;
}

// A LIKE pattern that finds `text` anywhere, its own % and _ taken literally.
QString containsPattern(QString text) {
    // The backslash has to be doubled first; done last, it would also double the ones added before
    // % and _. The text 5%_a becomes %5\%\_a%. The pattern works only in a LIKE with a backslash
    // as its ESCAPE character.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    text.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + text + QLatin1Char('%');
}
} // namespace

QObject* LocalWarehouseStore::watchWarehouses(const QString& shopId, QObject* context, Sink<WarehouseModel> sink,
                                              Failure failed) {
    // The fetch captures the shop id by value, because it runs again after this call has returned.
    // Capturing `this` relies on the store being the static instance.
    return watchQuery(
        context, {kWarehouses}, [this, shopId] { return fetchWarehouses(shopId); }, std::move(sink), std::move(failed));
}

// Selected by warehouse id alone, with no shop filter. Sorting ignores the case of ASCII letters.
QList<WarehouseCategoryModel> LocalWarehouseStore::fetchWarehouseCategories(const QString& warehouseId) {
    QList<WarehouseCategoryModel> categories;
    for (const DbRow& row : db().select(QStringLiteral("SELECT id, shop_id, warehouse_id, name, created_at, updated_at "
                                                       "FROM v2_warehouse_categories WHERE warehouse_id = ? "
                                                       "ORDER BY name COLLATE NOCASE"),
                                        {warehouseId}))
        categories.append(WarehouseCategoryModel::fromMap(row));
    return categories;
}

// Joins two sources: the categories in use on stock rows, with their figures, and the stored
// categories that no stock row uses yet. A name found only on a stock row or a product is
// therefore listed too.
QList<WarehouseCategorySummaryModel> LocalWarehouseStore::fetchWarehouseCategorySummaries(const QString& warehouseId) {
    QMap<QString, WarehouseCategorySummaryModel> byName;
    // GROUP BY 1 groups by the first selected column, the display category. Two rows with
    // quantities 4 and 6 under one name give 2 products and a total of 10. The LEFT JOIN keeps
    // stock whose product row is missing.
    for (const DbRow& row : db().select(QStringLiteral("SELECT %1 AS category, COUNT(*) AS products, "
                                                       "COALESCE(SUM(s.quantity), 0) AS total "
                                                       "FROM v2_warehouse_product_stocks s LEFT JOIN v2_products p "
                                                       "ON p.id = s.product_id WHERE s.warehouse_id = ? GROUP BY 1")
                                            .arg(kDisplayCategory),
                                        {warehouseId})) {
        const QString name = StoreValues::text(row.value(QStringLiteral("category"))).trimmed();
        if (name.isEmpty()) continue;
        byName.insert(name, {name, StoreValues::integer(row.value(QStringLiteral("products"))),
                             StoreValues::real(row.value(QStringLiteral("total")))});
    }
    for (const WarehouseCategoryModel& category : fetchWarehouseCategories(warehouseId)) {
        const QString name = category.name.trimmed();
        // The check for an existing name matters: inserting into the map replaces the entry, which
        // would reset the figures counted above to zero.
        if (!name.isEmpty() && !byName.contains(name)) byName.insert(name, {name, 0, 0.0});
    }
    QList<WarehouseCategorySummaryModel> summaries = byName.values();
    // The map hands out names by character code, with "Zinc" before "apple"; sorting on lower case
    // puts "apple" first. Names that differ only in case keep the map's order because the sort is
    // stable.
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const auto& a, const auto& b) { return a.name.toLower() < b.name.toLower(); });
    return summaries;
}

QObject* LocalWarehouseStore::watchWarehouseCategorySummaries(const QString& warehouseId, QObject* context,
                                                              Sink<WarehouseCategorySummaryModel> sink,
                                                              Failure failed) {
    // All three tables feed the result: stock gives the figures, products give the category where
    // the stock row has none, and the category table gives the unused names.
    return watchQuery(
        context, {kStocks, QStringLiteral("v2_products"), kCategories},
        [this, warehouseId] { return fetchWarehouseCategorySummaries(warehouseId); }, std::move(sink),
        std::move(failed));
}

// Newest stock rows first. A stock row without a product row is still listed, with an empty name.
QList<WarehouseProductStockModel> LocalWarehouseStore::fetchWarehouseProducts(const QString& warehouseId) {
    return stocksOf(db().select(kStockSelect + QStringLiteral("WHERE s.warehouse_id = ? ORDER BY s.created_at DESC"),
                                {warehouseId}));
}

// Filters on the display category, so a product shows under the same heading that the summaries
// count it in. The match is exact after trimming, while the search ignores ASCII case.
QList<WarehouseProductStockModel> LocalWarehouseStore::fetchWarehouseProductsInCategory(const QString& warehouseId,
                                                                                        const QString& categoryName,
                                                                                        const QString& search) {
    // A blank category asks for the products without one. For that to find them, kNoCategory must
    // equal the label that kDisplayCategory ends with.
    const QString category = categoryName.trimmed().isEmpty() ? kNoCategory : categoryName.trimmed();
    const QString query = search.trimmed().toLower();
    // arg applies to the added condition alone, not to kStockSelect in front of it. The question
    // marks are filled in order: warehouse, category, then the two search patterns if there are
    // any.
    QString sql = kStockSelect + QStringLiteral("WHERE s.warehouse_id = ? AND %1 = ? ").arg(kDisplayCategory);
    QVariantList args{warehouseId, category};
    if (!query.isEmpty()) {
        // COALESCE turns a missing name or barcode into an empty text, so the comparison never
        // yields NULL. Either column may match, hence the same pattern is bound twice.
        sql += QStringLiteral(
            "AND (lower(COALESCE(p.name, '')) LIKE ? ESCAPE '\\' OR "
            "lower(COALESCE(p.barcode, '')) LIKE ? ESCAPE '\\') ");
        args << containsPattern(query) << containsPattern(query);
    }
    // SQLite sorts NULL first in ascending order, so rows without a product come before the named
    // ones. Equal names are listed newest stock first.
    sql += QStringLiteral("ORDER BY p.name COLLATE NOCASE ASC, s.created_at DESC");
    return stocksOf(db().select(sql, args));
}

QObject* LocalWarehouseStore::watchWarehouseProductsInCategory(const QString& warehouseId, const QString& categoryName,
                                                               const QString& search, QObject* context,
                                                               Sink<WarehouseProductStockModel> sink, Failure failed) {
    return watchQuery(
        context, {kStocks, QStringLiteral("v2_products"), kCategories},
        [this, warehouseId, categoryName, search] {
            // The category and the search text are kept as given and are trimmed anew inside each
            // fetch.
            return fetchWarehouseProductsInCategory(warehouseId, categoryName, search);
        },
        std::move(sink), std::move(failed));
}

QList<StockMovementModel> LocalWarehouseStore::fetchWarehouseMovements(const QString& warehouseId) {
    // Three indexed reads joined, rather than one OR that scans every movement;
    // movements of one millisecond come newest-written first.
    QList<StockMovementModel> movements;
    // The newest 150 overall must each be among the newest 150 of at least one of the three reads,
    // so limiting each read loses nothing. The reads give at most 450 ids; UNION drops repeats,
    // such as a movement whose warehouse is also its source, and the outer query sorts again and
    // cuts to 150. ?1 lets one bound value serve all three.
    for (const DbRow& row : db().select(
             QStringLiteral(
                 "SELECT * FROM v2_stock_movements WHERE id IN ("
                 "SELECT id FROM (SELECT id, created_at, rowid FROM v2_stock_movements WHERE warehouse_id = ?1 "
                 "ORDER BY created_at DESC, rowid DESC LIMIT 150) UNION "
                 "SELECT id FROM (SELECT id, created_at, rowid FROM v2_stock_movements WHERE source_warehouse_id = ?1 "
                 "ORDER BY created_at DESC, rowid DESC LIMIT 150) UNION "
                 "SELECT id FROM (SELECT id, created_at, rowid FROM v2_stock_movements "
                 "WHERE destination_warehouse_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT 150)) "
                 "ORDER BY created_at DESC, rowid DESC LIMIT 150"),
             {warehouseId}))
        movements.append(StockMovementModel::fromMap(row));
    return movements;
}

QObject* LocalWarehouseStore::watchWarehouseMovements(const QString& warehouseId, QObject* context,
                                                      Sink<StockMovementModel> sink, Failure failed) {
    return watchQuery(
        context, {kMovements}, [this, warehouseId] { return fetchWarehouseMovements(warehouseId); }, std::move(sink),
        std::move(failed));
}

// Keeps "no stock row" (nullopt) apart from a row whose quantity is zero.
std::optional<double> LocalWarehouseStore::stockQuantity(const QString& productId, const QString& shopId,
                                                         const QString& warehouseId) {
    const DbRow row =
        db().selectOne(QStringLiteral("SELECT quantity FROM v2_warehouse_product_stocks WHERE shop_id = ? "
                                      "AND warehouse_id = ? AND product_id = ? LIMIT 1"),
                       {shopId, warehouseId, productId});
    if (row.isEmpty()) return std::nullopt;
    return StoreValues::real(row.value(QStringLiteral("quantity")));
}

// Quantities up to kQuantityTolerance count as empty, so a small rounding remainder does not make
// a warehouse look stocked. Negative quantities do not count either. The search ends at the first
// row found.
bool LocalWarehouseStore::warehouseHoldsStock(const QString& warehouseId, const QString& shopId) {
    return !db().selectOne(QStringLiteral("SELECT 1 AS held FROM v2_warehouse_product_stocks WHERE shop_id = ? AND "
                                          "warehouse_id = ? AND quantity > ? LIMIT 1"),
                           {shopId, warehouseId, kQuantityTolerance})
                .isEmpty();
}

// Looks only at the name on the stock row itself. A product shown under this category merely
// through its own category_name is not counted, in line with deleteWarehouseCategoryLocal, which
// clears that same column.
bool LocalWarehouseStore::categoryHoldsStock(const QString& name, const QString& shopId, const QString& warehouseId) {
    return !db().selectOne(QStringLiteral("SELECT 1 AS held FROM v2_warehouse_product_stocks WHERE shop_id = ? AND "
                                          "warehouse_id = ? AND warehouse_category_name = ? AND quantity > ? LIMIT 1"),
                           {shopId, warehouseId, name, kQuantityTolerance})
                .isEmpty();
}

// Adds a signed change and returns the quantity after it. With 10 in stock a delta of -3 gives 7;
// with no row yet, the row starts at -3, as no lower limit applies here.
double LocalWarehouseStore::upsertWarehouseStock(const QString& productId, const QString& shopId,
                                                 const std::optional<QString>& warehouseCategoryName,
                                                 const QString& warehouseId, double delta) {
    const QString now = StoreTime::localNow();
    // A single statement reads, adds and writes, so no other change can come between.
    // `excluded.quantity` is the delta passed in. The conflict rule needs a unique index over
    // warehouse and product. The new UUID is used only for a new row; an existing one keeps its
    // id, which is why the id is read back for the notification.
    const DbRow row = db().selectOne(
        QStringLiteral("INSERT INTO v2_warehouse_product_stocks (id, shop_id, warehouse_id, product_id, quantity, "
                       "created_at, updated_at, warehouse_category_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT(warehouse_id, product_id) DO UPDATE SET "
                       "quantity = COALESCE(quantity, 0) + excluded.quantity, updated_at = excluded.updated_at, "
                       "warehouse_category_name = COALESCE(excluded.warehouse_category_name, warehouse_category_name) "
                       "RETURNING id, quantity"),
        {LocalOutboxService::instance().generateUuidV4(), shopId, warehouseId, productId, delta, now, now,
         StoreValues::orNull(warehouseCategoryName)});
    LocalDbChangeBus::instance().notifyRows(kStocks, {row.value(QStringLiteral("id")).toString()});
    return StoreValues::real(row.value(QStringLiteral("quantity")));
}

// Changes the category row and every stock row carrying the old name.
void LocalWarehouseStore::renameWarehouseCategoryLocal(const QString& newName, const QString& oldName,
                                                       const QString& shopId, const QString& warehouseId) {
    const QString now = StoreTime::localNow();
    auto& database = db();
    // If only the first update were kept, the summaries would show the new name with zero products
    // and the old one still holding the stock; the transaction rules that out.
    database.transaction([&] {
        database.execute(QStringLiteral("UPDATE v2_warehouse_categories SET name = ?, updated_at = ? WHERE shop_id = ? "
                                        "AND warehouse_id = ? AND name = ?"),
                         {newName, now, shopId, warehouseId, oldName});
        database.execute(QStringLiteral("UPDATE v2_warehouse_product_stocks SET warehouse_category_name = ?, "
                                        "updated_at = ? WHERE shop_id = ? AND warehouse_id = ? AND "
                                        "warehouse_category_name = ?"),
                         {newName, now, shopId, warehouseId, oldName});
    });
    // Whole tables again, as the updates do not report which rows they changed.
    LocalDbChangeBus::instance().notify(kCategories);
    LocalDbChangeBus::instance().notify(kStocks);
}

// Adds a movement made now: created_at and happened_at both take the present time, and
// quantity_delta is stored as 0. Unlike upsertMovementLocal it has no conflict branch, so each
// call needs a fresh id; a repeated one is not turned into an update.
void LocalWarehouseStore::insertMovement(const StockMovementModel& movement, const QString& shopId,
                                         const QString& operationId, const QString& deviceId) {
    const QString now = StoreTime::localNow();
    db().execute(
        QStringLiteral("INSERT INTO v2_stock_movements (id, shop_id, product_id, movement_type, source_type, "
                       "source_warehouse_id, destination_type, destination_warehouse_id, quantity, "
                       "product_name_snapshot, barcode_snapshot, note, created_at, warehouse_id, operation_id, "
                       "device_id, quantity_delta, happened_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)"),
        {movement.id, shopId, movement.productId, movement.movementType, movement.sourceType,
         StoreValues::orNull(movement.sourceWarehouseId), movement.destinationType,
         StoreValues::orNull(movement.destinationWarehouseId), movement.quantity,
         StoreValues::orNull(movement.productNameSnapshot), StoreValues::orNull(movement.barcodeSnapshot),
         StoreValues::orNull(movement.note), now, movement.warehouseId, operationId, deviceId, now});
    LocalDbChangeBus::instance().notifyRows(kMovements, {movement.id});
}

// Lifts the deleted flag and renews updated_at. The operation id, device id and server_updated_at
// keep what the deletion wrote.
void LocalWarehouseStore::restoreWarehouse(const QString& id, const QString& shopId) {
    const QString now = StoreTime::localNow();
    db().execute(QStringLiteral("UPDATE v2_warehouses SET is_deleted = 0, deleted_at = NULL, updated_at = ? "
                                "WHERE shop_id = ? AND id = ?"),
                 {now, shopId, id});
    LocalDbChangeBus::instance().notifyRows(kWarehouses, {id});
}
