/*
 * Converts a cart line to and from its map form. Reading first merges the nested product with the
 * line's flat keys into one product map and has ProductModel parse it, while quantity, tier,
 * action and status come from the original map. Writing gives the nested form, so a flat row that
 * is read and written again comes back nested.
 */
#include "models/cart_item_model.h"

#include "errors/tavlem_error.h"
#include "models/model_converters.h"

using namespace ModelConverters;

namespace {

// The line's product map, finished from the flat keys of the line.
QVariantMap finishedProductMap(const QVariantMap& line) {
    const QVariant nested = line.value(QStringLiteral("product"));
    if (!isAbsent(nested) && !isMap(nested))
        throw InvalidArgumentError(QStringLiteral("قيمة غير صالحة في الحقل product: المتوقع خريطة"));
    QVariantMap product = textKeyedMap(nested);

    const QVariant productName = product.value(QStringLiteral("name"));
    const QVariant lineName = line.value(QStringLiteral("name"));
    // The line's name only fills a gap: a product name that is present and not empty wins.
    if ((isAbsent(productName) || textForm(productName).isEmpty()) && !isAbsent(lineName))
        product.insert(QStringLiteral("name"), lineName);

    if (isAbsent(product.value(QStringLiteral("documentId")))) {
        const QVariant productId = line.value(QStringLiteral("product_id"));
        const QVariant lineDocId = line.value(QStringLiteral("documentId"));
        if (!isAbsent(productId))
            product.insert(QStringLiteral("documentId"), productId);
        else if (!isAbsent(lineDocId))
            product.insert(QStringLiteral("documentId"), lineDocId);
    }

    QVariant category = pick(product, {"categoryName", "category_name"});
    if (isAbsent(category)) category = pick(line, {"category_name", "categoryName"});
    // For this category the order is reversed: the line's own prices replace the nested ones. A
    // nested priceSell of 10 with a price_sell of 12 on the line ends as 12.
    if (!isAbsent(category) && textForm(category) == QLatin1String("wallets")) {
        QVariant buy = pick(line, {"price_buy", "priceBuy"});
        if (isAbsent(buy)) buy = product.value(QStringLiteral("priceBuy"));
        QVariant sell = pick(line, {"price_sell", "priceSell"});
        if (isAbsent(sell)) sell = product.value(QStringLiteral("priceSell"));
        product.insert(QStringLiteral("priceBuy"), buy);
        product.insert(QStringLiteral("priceSell"), sell);
    }

    const QVariant sell = product.value(QStringLiteral("priceSell"));
    // A sell price of 0 counts as missing, but a buy price of 0 is kept. With priceSell 0,
    // unitPrice 15 and no buy price anywhere, both prices become 15, so the line shows no margin.
    if (isAbsent(sell) || (isNumber(sell) && sell.toDouble() == 0.0)) {
        const QVariant fallback = pick(line, {"unitPrice", "price", "price_sell"});
        if (!isAbsent(fallback)) {
            product.insert(QStringLiteral("priceSell"), fallback);
            QVariant buy = product.value(QStringLiteral("priceBuy"));
            if (isAbsent(buy)) buy = line.value(QStringLiteral("price_buy"));
            if (isAbsent(buy)) buy = fallback;
            product.insert(QStringLiteral("priceBuy"), buy);
        }
    }
    return product;
}

} // namespace

CartItemModel CartItemModel::fromMap(const QVariantMap& map) {
    const QVariantMap productMap = finishedProductMap(map);
    CartItemModel item;
    item.product = ProductModel::fromMap(productMap, optionalText(productMap.value(QStringLiteral("documentId"))));
    item.quantity = toDouble(pick(map, {"quantity", "qty"}));
    item.pricingTier = optionalText(pick(map, {"pricing_tier", "pricingTier"}));
    item.actionType = optionalText(pick(map, {"actionType", "action_type"}));
    item.status = optionalText(map.value(QStringLiteral("status")));
    return item;
}

QVariantMap CartItemModel::toMap() const {
    QVariantMap productMap = product.toMap();
    // fromMap takes the id from this key and passes it to ProductModel beside the map.
    productMap.insert(QStringLiteral("documentId"), orNull(product.documentId));
    return {
        {QStringLiteral("product"), productMap},
        {QStringLiteral("quantity"), quantity},
        {QStringLiteral("actionType"), orNull(actionType)},
        {QStringLiteral("status"), orNull(status)},
        {QStringLiteral("pricing_tier"), orNull(pricingTier)},
    };
}

QString CartItemModel::invoiceCategory() const {
    // A service sale is filed under services whatever category its product carries.
    if (actionType == QStringLiteral("بيع_خدمة")) return QStringLiteral("services");
    return product.categoryName;
}
