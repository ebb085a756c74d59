/*
 * Turns loosely typed row maps into the warehouse structs, one fromMap per type, with the
 * ModelConverters helpers doing each conversion. Stock rows are the involved case: product data
 * may sit in a nested map or on the row itself, and productFirst settles which copy is used.
 * Numeric fields go through the strict readers together with their column name, while optional
 * text stays a std::optional. displayCategoryName then works on the converted struct alone, so it
 * needs no map.
 */
#include "models/warehouse_model.h"

#include "models/model_converters.h"

using namespace ModelConverters;

namespace {

// A key missing from `product` comes back as an invalid QVariant, and the row's value under the
// same key is used instead. The choice is made key by key, so one struct can mix nested and flat
// values.
QVariant productFirst(const QVariantMap& product, const QVariantMap& row, const char* key) {
    const QVariant value = product.value(QLatin1String(key));
    return isAbsent(value) ? row.value(QLatin1String(key)) : value;
}

} // namespace

WarehouseModel WarehouseModel::fromMap(const QVariantMap& map) {
    WarehouseModel w;
    w.id = text(map.value(QStringLiteral("id")));
    w.name = text(map.value(QStringLiteral("name")));
    w.notes = optionalText(map.value(QStringLiteral("notes")));
    w.createdAt = dateText(map.value(QStringLiteral("created_at")));
    return w;
}

WarehouseCategoryModel WarehouseCategoryModel::fromMap(const QVariantMap& map) {
    // Filled by position: all three members are QString, so a swapped order would still compile
    // and put the values in the wrong fields.
    return {text(map.value(QStringLiteral("id"))), text(map.value(QStringLiteral("warehouse_id"))),
            text(map.value(QStringLiteral("name")))};
}

WarehouseProductStockModel WarehouseProductStockModel::fromMap(const QVariantMap& map) {
    const QVariantMap product = textKeyedMap(map.value(QStringLiteral("v2_products")));
    WarehouseProductStockModel s;
    QVariant id = map.value(QStringLiteral("product_id"));
    // The row's own product_id comes first here, the reverse of productFirst; the nested id only
    // fills the gap.
    if (isAbsent(id)) id = product.value(QStringLiteral("id"));
    s.productId = text(id);
    s.name = text(productFirst(product, map, "name"));
    s.categoryName = text(productFirst(product, map, "category_name"));
    s.warehouseCategoryName = optionalText(map.value(QStringLiteral("warehouse_category_name")));
    s.priceBuy = strictReal(productFirst(product, map, "price_buy"), "price_buy");
    s.priceSell = strictReal(productFirst(product, map, "price_sell"), "price_sell");
    s.priceWholesale = strictOptionalReal(productFirst(product, map, "price_wholesale"), "price_wholesale");
    s.count = strictReal(productFirst(product, map, "count"), "count");
    // Read from the row alone, since this is the stock in this warehouse; `count` above is the
    // main store's stock and belongs to the product.
    s.quantity = strictReal(map.value(QStringLiteral("quantity")), "quantity");
    s.barcode = optionalText(productFirst(product, map, "barcode"));
    return s;
}

QString WarehouseProductStockModel::displayCategoryName() const {
    // Trimming makes a category of only spaces count as none, so the choice moves on to the
    // catalogue category.
    const QString warehouseCategory = warehouseCategoryName.value_or(QString()).trimmed();
    if (!warehouseCategory.isEmpty()) return warehouseCategory;
    const QString category = categoryName.trimmed();
    if (!category.isEmpty()) return category;
    // The same text as WarehouseCategorySummaryModel::kNoCategory; changing one without the other
    // would give uncategorised stock two names.
    return QStringLiteral("بدون قسم");
}

StockMovementModel StockMovementModel::fromMap(const QVariantMap& map) {
    StockMovementModel m;
    m.id = text(map.value(QStringLiteral("id")));
    m.productId = text(map.value(QStringLiteral("product_id")));
    m.movementType = text(map.value(QStringLiteral("movement_type")));
    m.sourceType = text(map.value(QStringLiteral("source_type")));
    m.destinationType = text(map.value(QStringLiteral("destination_type")));
    m.warehouseId = text(map.value(QStringLiteral("warehouse_id")));
    m.sourceWarehouseId = optionalText(map.value(QStringLiteral("source_warehouse_id")));
    m.destinationWarehouseId = optionalText(map.value(QStringLiteral("destination_warehouse_id")));
    m.quantity = strictReal(map.value(QStringLiteral("quantity")), "quantity");
    m.productNameSnapshot = optionalText(map.value(QStringLiteral("product_name_snapshot")));
    m.barcodeSnapshot = optionalText(map.value(QStringLiteral("barcode_snapshot")));
    m.note = optionalText(map.value(QStringLiteral("note")));
    m.createdAt = dateText(map.value(QStringLiteral("created_at")));
    // The same column as createdAt, kept as text so that the stored form stays available beside
    // the parsed one.
    m.createdAtText = text(map.value(QStringLiteral("created_at")));
    return m;
}
