/*
 * Converts a product between a loosely keyed map and its struct. Reading accepts a camel-case and
 * a snake-case spelling for most keys, while writing uses camel case alone, so a written map reads
 * back through the first spelling of each pair. The id is read but not written, so a round trip
 * needs it passed beside the map.
 */
#include "models/product_model.h"

#include "models/model_converters.h"

using namespace ModelConverters;

ProductModel ProductModel::fromMap(const QVariantMap& map, const std::optional<QString>& docId) {
    ProductModel p;
    p.documentId = docId ? docId : optionalText(pick(map, {"documentId", "id"}));
    p.userId = optionalText(pick(map, {"userId", "user_id", "shop_id"}));
    p.name = text(pick(map, {"name", "product_name"}));
    p.categoryName = text(pick(map, {"categoryName", "category_name"}));
    p.classificationName = cleanText(pick(map, {"classificationName", "classification_name"}));
    p.groupName = cleanText(pick(map, {"groupName", "group_name"}));
    p.priceBuy = toDouble(pick(map, {"priceBuy", "price_buy"}));
    p.priceSell = toDouble(pick(map, {"priceSell", "price_sell"}));
    // An absent wholesale price stays unset instead of becoming 0, which keeps "no price" distinct
    // from a price of zero when toMap writes it.
    const QVariant wholesale = pick(map, {"priceWholesale", "price_wholesale"});
    if (!isAbsent(wholesale)) p.priceWholesale = toDouble(wholesale);
    p.count = toDouble(map.value(QStringLiteral("count")));
    p.barcode = optionalText(map.value(QStringLiteral("barcode")));
    return p;
}

QVariantMap ProductModel::toMap() const {
    return {
        {QStringLiteral("userId"), orNull(userId)},
        {QStringLiteral("name"), name},
        {QStringLiteral("categoryName"), categoryName},
        {QStringLiteral("classificationName"), orNull(classificationName)},
        {QStringLiteral("groupName"), orNull(groupName)},
        {QStringLiteral("priceBuy"), priceBuy},
        {QStringLiteral("priceSell"), priceSell},
        {QStringLiteral("priceWholesale"), orNull(priceWholesale)},
        {QStringLiteral("count"), count},
        {QStringLiteral("barcode"), orNull(barcode)},
    };
}
