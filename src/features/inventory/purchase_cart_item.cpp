/*
 * Turns a cart line into the purchase's own record and into a draft map and back. Writing
 * represents absent optional values as null. Reading goes through small typed helpers that throw a
 * StateError naming the bad key, so a damaged draft yields no half-filled line.
 */
#include "features/inventory/purchase_cart_item.h"

#include "errors/tavlem_error.h"
#include "money/money.h"

#include <cmath>

namespace {
// Marked noreturn because the helpers go on to read the value straight after calling it.
[[noreturn]] void refuse(const char* key) {
    throw StateError(QStringLiteral("Purchase cart draft: bad \"%1\"").arg(QString::fromLatin1(key)));
}

// A missing key gives an invalid variant, whose type isn't QString, so it is refused as well; an
// empty string passes.
QString requiredText(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString) refuse(key);
    return value.toString();
}

double requiredNumber(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!Money::isNumber(value)) refuse(key);
    return value.toDouble();
}

// Missing and null both mean "none", while a present value of another type, such as a number, is
// still refused.
std::optional<QString> optionalText(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (value.typeId() != QMetaType::QString) refuse(key);
    return value.toString();
}

std::optional<double> optionalNumber(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull()) return std::nullopt;
    if (!Money::isNumber(value)) refuse(key);
    return value.toDouble();
}

// An empty optional becomes an invalid variant, which optionalText reads back as none.
QVariant orNull(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }
} // namespace

PurchaseLine PurchaseCartItem::purchaseLine(const QString& userId) const {
    PurchaseLine line;
    line.product.documentId = existingProductId;
    line.product.userId = userId;
    line.product.name = name;
    line.product.categoryName = categoryName;
    line.product.classificationName = classificationName;
    line.product.groupName = groupName;
    line.product.priceBuy = priceBuy;
    line.product.priceSell = priceSell;
    line.product.priceWholesale = priceWholesale;
    // An empty barcode is left unset, so the product records "no barcode" and not an empty one.
    if (!barcode.isEmpty()) line.product.barcode = barcode;
    line.quantity = count;
    return line;
}

// The keys must match those in fromDraft letter for letter; renaming one here makes existing
// drafts unreadable or loses the value.
QVariantMap PurchaseCartItem::toDraft() const {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("categoryName"), categoryName},
            {QStringLiteral("classificationName"), orNull(classificationName)},
            {QStringLiteral("groupName"), orNull(groupName)},
            {QStringLiteral("count"), count},
            {QStringLiteral("priceBuy"), priceBuy},
            {QStringLiteral("priceSell"), priceSell},
            {QStringLiteral("priceWholesale"), priceWholesale ? QVariant(*priceWholesale) : QVariant()},
            {QStringLiteral("barcode"), barcode},
            {QStringLiteral("existingProductId"), orNull(existingProductId)},
            {QStringLiteral("existingMainCount"), existingMainCount},
            {QStringLiteral("printCount"), printCount}};
}

PurchaseCartItem PurchaseCartItem::fromDraft(const QVariantMap& map) {
    PurchaseCartItem item;
    item.name = requiredText(map, "name");
    item.categoryName = requiredText(map, "categoryName");
    item.classificationName = optionalText(map, "classificationName");
    item.groupName = optionalText(map, "groupName");
    item.count = requiredNumber(map, "count");
    item.priceBuy = requiredNumber(map, "priceBuy");
    item.priceSell = requiredNumber(map, "priceSell");
    item.priceWholesale = optionalNumber(map, "priceWholesale");
    item.barcode = requiredText(map, "barcode");
    item.existingProductId = optionalText(map, "existingProductId");
    // A draft without this key is accepted and counts as 0 in stock.
    item.existingMainCount = optionalNumber(map, "existingMainCount").value_or(0);
    const std::optional<double> labels = optionalNumber(map, "printCount");
    // A stored label count loses its fraction, so 4.7 gives 4. Without one, the quantity is
    // rounded up, so 2.5 units get 3 labels.
    item.printCount = labels ? static_cast<int>(std::trunc(*labels)) : static_cast<int>(std::ceil(item.count));
    return item;
}
