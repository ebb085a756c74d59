/*
 * Converts cart lines to the maps stored in an invoice payload and reads such maps back into cart
 * lines and whole invoices. The writer stores the product's data twice, inside the nested product
 * map and as flat columns on the item. The reader merges both copies under the model's own key
 * names before handing them to CartItemModel, and which copy wins depends on the category. Reading
 * an invoice takes its header fields first and then runs its items through that same line reader.
 */
#include "operations/sale_payload.h"

#include "models/invoice_item_row.h"
#include "models/model_converters.h"
#include "money/money.h"

using namespace ModelConverters;

namespace SalePayload {

namespace {
// The first key of `keys` present in `map`, or of `fallbackKeys` in `fallback`.
QVariant pickEither(const QVariantMap& map, std::initializer_list<const char*> keys, const QVariantMap& fallback,
                    std::initializer_list<const char*> fallbackKeys) {
    const QVariant value = pick(map, keys);
    return isAbsent(value) ? pick(fallback, fallbackKeys) : value;
}

std::optional<QString> optionalText(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    return isAbsent(value) ? std::nullopt : std::optional<QString>(value.toString());
}
} // namespace

QVariantMap item(const CartItemModel& line) {
    // The row supplies the values of the flat columns, while the line's own map is the base they
    // are added to. Inserting replaces a key that is already there, so the row's value wins.
    const InvoiceItemRow row = InvoiceItemRow::of(line);
    // A line without a product id gets a null value, so the id keys are still present in the map.
    const QVariant productId = row.productId ? QVariant(*row.productId) : QVariant();
    QVariantMap map = line.toMap();
    // The line's own product map, taken out so that it is changed in place, not copied.
    QVariant& productSlot = map[QStringLiteral("product")];
    QVariantMap product = productSlot.toMap();
    // Qt maps share their data until one copy is changed. Emptying the slot drops its share, so
    // the inserts below need not copy the whole product map first.
    productSlot = QVariant();
    product.insert(QStringLiteral("documentId"), productId);
    product.insert(QStringLiteral("id"), productId);
    map.insert(QStringLiteral("product_id"), productId);
    map.insert(QStringLiteral("product_name"), row.name);
    map.insert(QStringLiteral("category_name"), row.category);
    map.insert(QStringLiteral("quantity"), row.quantity);
    map.insert(QStringLiteral("price_buy"), row.priceBuy);
    map.insert(QStringLiteral("price_sell"), row.priceSell);
    map.insert(QStringLiteral("subtotal"), row.subtotal);
    map.insert(QStringLiteral("action_type"), row.actionType ? QVariant(*row.actionType) : QVariant());
    // Fills the slot that was emptied above. Changes to the product must come before this, as
    // later ones would not reach the returned map.
    map.insert(QStringLiteral("product"), product);
    return map;
}

CartItemModel line(const QVariantMap& item) {
    QVariantMap product = textKeyedMap(item.value(QStringLiteral("product")));
    // A documentId in the product map wins. Failing that, the item's "product_id" is taken, then
    // the product's other id keys.
    if (isAbsent(product.value(QStringLiteral("documentId"))))
        product.insert(QStringLiteral("documentId"), pickEither(item, {"product_id"}, product, {"id", "document_id"}));
    product.insert(QStringLiteral("name"), pickEither(product, {"name"}, item, {"product_name", "name"}));
    product.insert(QStringLiteral("categoryName"),
                   pickEither(product, {"categoryName", "category_name"}, item, {"category_name", "categoryName"}));
    // This test needs the category resolved just above, since it may have come from the item and
    // not from the product. Example: with a product price of 100 and an item price of -100, a
    // wallet line reads -100 and another line reads 100.
    if (text(product.value(QStringLiteral("categoryName"))) == QLatin1String("wallets")) {
        // A wallet line carries its signed display price: the item's values win.
        product.insert(QStringLiteral("priceBuy"),
                       pickEither(item, {"price_buy", "priceBuy"}, product, {"priceBuy", "price_buy"}));
        product.insert(QStringLiteral("priceSell"), pickEither(item, {"price_sell", "priceSell", "unitPrice"}, product,
                                                               {"priceSell", "price_sell"}));
    } else {
        product.insert(QStringLiteral("priceBuy"), pickEither(product, {"priceBuy", "price_buy"}, item, {"price_buy"}));
        product.insert(QStringLiteral("priceSell"),
                       pickEither(product, {"priceSell", "price_sell"}, item, {"price_sell", "unitPrice"}));
    }
    // Fills in a stock count of 0, so the model is given a value even when the payload has none.
    if (isAbsent(product.value(QStringLiteral("count")))) product.insert(QStringLiteral("count"), 0);
    const QVariant quantity = pick(item, {"quantity", "qty"});
    // The keys are the ones the model reads, whichever spelling the payload used. A line without a
    // quantity counts as one piece.
    return CartItemModel::fromMap({
        {QStringLiteral("product"), product},
        {QStringLiteral("quantity"), isAbsent(quantity) ? QVariant(1) : quantity},
        {QStringLiteral("actionType"), pick(item, {"actionType", "action_type"})},
        {QStringLiteral("status"), item.value(QStringLiteral("status"))},
        {QStringLiteral("pricing_tier"), pick(item, {"pricing_tier", "pricingTier"})},
    });
}

QList<CartItemModel> lines(const QVariant& items) {
    QList<CartItemModel> result;
    for (const QVariant& item : items.toList())
        if (isMap(item)) result << line(textKeyedMap(item));
    return result;
}

InvoiceModel invoice(const QVariantMap& payload) {
    const QVariantMap header = textKeyedMap(payload.value(QStringLiteral("invoice")));
    InvoiceModel invoice;
    // The number beside the header wins over the one inside it.
    invoice.id = text(pickEither(payload, {"invoice_number"}, header, {"invoice_number"}));
    invoice.invoiceType = text(pick(header, {"invoice_type"}));
    // The default matters beyond display: SalePosting books a customer debt for the type SALE and
    // for no other.
    if (invoice.invoiceType.isEmpty()) invoice.invoiceType = QStringLiteral("SALE");
    invoice.customerName = optionalText(header, "customer_name");
    invoice.customerPhone = optionalText(header, "customer_phone");
    invoice.supplierName = optionalText(header, "supplier_name");
    invoice.note = optionalText(header, "note");
    invoice.totalAmount = Money::readNumber(header.value(QStringLiteral("total_amount")));
    invoice.paidAmount = Money::readNumber(header.value(QStringLiteral("paid_amount")));
    invoice.debtAmount = Money::readNumber(header.value(QStringLiteral("debt_amount")));
    invoice.deposit = Money::readNumber(header.value(QStringLiteral("deposit")));
    invoice.totalWholesaleCost = Money::readNumber(header.value(QStringLiteral("total_wholesale_cost")));
    invoice.items = lines(payload.value(QStringLiteral("items")));
    return invoice;
}

} // namespace SalePayload
