// The "items" element of a stored sale is the line's own map with its product
// map carrying the invoice line's product id, and the invoice-item columns
// beside: built with one product map per line, its JSON is the very text of
// the line map and a second product map merged by hand.
#include "models/invoice_item_row.h"
#include "operations/sale_payload.h"
#include "utils/json_text.h"

#include <gtest/gtest.h>

namespace {

CartItemModel cartLine(const QString& name, const QString& category, double priceBuy, double priceSell, double quantity,
                       std::optional<QString> action) {
    CartItemModel line;
    line.product.documentId = QStringLiteral(" p-%1 ").arg(name.size());
    line.product.name = name;
    line.product.categoryName = category;
    line.product.priceBuy = priceBuy;
    line.product.priceSell = priceSell;
    line.product.count = 7;
    line.quantity = quantity;
    line.actionType = std::move(action);
    return line;
}

// The element merged by hand: the line's map, a product map of its own with
// the line's product id under both names, and the invoice-item columns.
QVariantMap mergedByHand(const CartItemModel& line) {
    const InvoiceItemRow row = InvoiceItemRow::of(line);
    const QVariant productId = row.productId ? QVariant(*row.productId) : QVariant();
    QVariantMap product = line.product.toMap();
    product.insert(QStringLiteral("documentId"), productId);
    product.insert(QStringLiteral("id"), productId);
    QVariantMap map = line.toMap();
    map.insert(QStringLiteral("product_id"), productId);
    map.insert(QStringLiteral("product_name"), row.name);
    map.insert(QStringLiteral("category_name"), row.category);
    map.insert(QStringLiteral("quantity"), row.quantity);
    map.insert(QStringLiteral("price_buy"), row.priceBuy);
    map.insert(QStringLiteral("price_sell"), row.priceSell);
    map.insert(QStringLiteral("subtotal"), row.subtotal);
    map.insert(QStringLiteral("action_type"), row.actionType ? QVariant(*row.actionType) : QVariant());
    map.insert(QStringLiteral("product"), product);
    return map;
}

} // namespace

TEST(SalePayloadItemTest, EachKindOfLineIsWrittenAsTheLineMapMergedByHand) {
    CartItemModel wholesale =
        cartLine(QStringLiteral("شاحن"), QStringLiteral("goods"), 4.5, 9.25, 3, QStringLiteral("بيع_بضاعة"));
    wholesale.pricingTier = QStringLiteral("wholesale");
    wholesale.product.priceWholesale = 8;
    wholesale.product.barcode = QStringLiteral("6200000001");
    wholesale.product.classificationName = QStringLiteral("أجهزة");
    CartItemModel returned =
        cartLine(QStringLiteral("كابل \"USB\""), QStringLiteral("Cat 1"), 2, 5, 1, QStringLiteral("بيع_بضاعة"));
    returned.originalItemId = QStringLiteral("inv_0");
    returned.status = QStringLiteral("returned");
    CartItemModel noProduct =
        cartLine(QStringLiteral("خدمة تركيب"), QStringLiteral("services"), 0, 30, 1, QStringLiteral("بيع_خدمة"));
    noProduct.product.documentId.reset();
    const CartItemModel lines[] = {
        wholesale,
        returned,
        noProduct,
        cartLine(QStringLiteral("خصم"), QStringLiteral("expenses"), 0, 15, 1, QStringLiteral("خصم_فاتورة")),
        cartLine(QStringLiteral("محفظة فودافون"), QStringLiteral("wallets"), 100, 101.5, 100,
                 QStringLiteral("شحن_رصيد")),
        cartLine(QStringLiteral("محفظة فودافون"), QStringLiteral("wallets"), 50, -50, 1, QStringLiteral("سحب_كاش")),
        cartLine(QStringLiteral("ماكينة فوري"), QStringLiteral("pos"), 20, 22, 1, QStringLiteral("إيداع_كاش")),
        cartLine(QStringLiteral("بند"), QStringLiteral("goods"), 1, 2, 0.5, std::nullopt),
    };
    for (const CartItemModel& line : lines)
        EXPECT_EQ(JsonText::compact(SalePayload::item(line)), JsonText::compact(mergedByHand(line)))
            << line.product.name.toStdString();
}
