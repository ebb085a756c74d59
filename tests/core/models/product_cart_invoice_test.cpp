/*
 * Fixes how products, categories, cart lines and invoices are read from maps with several key
 * spellings and written back. A cart line is the involved case: it may hold a nested product map,
 * flat keys of its own or both, and fromMap completes the product from the line. ProductModel
 * leaves its document id out of its map, so a caller has to pass it back to fromMap, whereas a
 * cart line carries it inside the nested product. sampleProduct feeds both round-trip tests.
 */
#include "../utils/local_zone.h"
#include "errors/tavlem_error.h"
#include "models/category_model.h"
#include "models/invoice_model.h"
#include "utils/time_text.h"

#include <gtest/gtest.h>

namespace {

// groupName and priceWholesale stay unset so that the round trip covers missing values. The spaces
// around the barcode and the fractional count show that neither is trimmed or rounded on the way.
ProductModel sampleProduct() {
    ProductModel p;
    p.documentId = "p1";
    p.userId = "shop";
    p.name = "شاحن";
    p.categoryName = "إكسسوارات";
    p.classificationName = "سريع";
    p.priceBuy = 40;
    p.priceSell = 55.5;
    p.count = 3.5;
    p.barcode = " 123 ";
    return p;
}

} // namespace

// The id is taken from the argument first, then documentId, then id, and stays empty if none is
// given.
TEST(ProductModel, FromMapKeysAndFallbacks) {
    const QVariantMap both{{"documentId", "d"}, {"id", "i"}};
    EXPECT_EQ(ProductModel::fromMap(both, QString("arg")).documentId, QString("arg"));
    EXPECT_EQ(ProductModel::fromMap(both).documentId, QString("d"));
    EXPECT_EQ(ProductModel::fromMap({{"id", "i"}}).documentId, QString("i"));
    EXPECT_FALSE(ProductModel::fromMap({}).documentId);

    // Numbers arrive as text here and are read leniently, where a transaction's amount would
    // throw.
    const ProductModel p = ProductModel::fromMap({{"shop_id", "s1"},
                                                  {"product_name", "x"},
                                                  {"category_name", "c"},
                                                  {"classificationName", "   "},
                                                  {"group_name", "  g  "},
                                                  {"price_buy", "4"},
                                                  {"count", "3"},
                                                  {"price_wholesale", "abc"},
                                                  {"barcode", " 9 "}});
    EXPECT_EQ(p.userId, QString("s1"));
    EXPECT_EQ(p.name, "x");
    EXPECT_EQ(p.categoryName, "c");
    // Blank text counts as no classification, while the group name is kept and trimmed to "g".
    EXPECT_FALSE(p.classificationName);
    EXPECT_EQ(p.groupName, QString("g"));
    EXPECT_DOUBLE_EQ(p.priceBuy, 4);
    EXPECT_DOUBLE_EQ(p.priceSell, 0);
    EXPECT_DOUBLE_EQ(p.count, 3);
    // An unreadable wholesale price becomes 0, which differs from the missing one below: that
    // stays empty.
    EXPECT_EQ(p.priceWholesale, 0.0);
    EXPECT_EQ(p.barcode, QString(" 9 "));
    EXPECT_FALSE(ProductModel::fromMap({{"priceSell", 1}}).priceWholesale);
}

TEST(ProductModel, MapFormRoundTripsAndKeepsNullWholesale) {
    const ProductModel p = sampleProduct();
    const QVariantMap map = p.toMap();
    // QVariantMap keeps its keys sorted, so this list must be alphabetical. It has no documentId.
    EXPECT_EQ(map.keys(), (QStringList{"barcode", "categoryName", "classificationName", "count", "groupName", "name",
                                       "priceBuy", "priceSell", "priceWholesale", "userId"}));
    EXPECT_TRUE(map.contains("priceWholesale"));
    // The key is written with a null value rather than dropped, so a reader can see that no
    // wholesale price is set.
    EXPECT_TRUE(map.value("priceWholesale").isNull());

    QVariantMap edited = map;
    edited["priceSell"] = 60.0;
    const ProductModel back = ProductModel::fromMap(edited, p.documentId);
    EXPECT_EQ(back.documentId, p.documentId);
    EXPECT_EQ(back.userId, p.userId);
    EXPECT_EQ(back.name, p.name);
    EXPECT_EQ(back.classificationName, p.classificationName);
    EXPECT_FALSE(back.groupName);
    EXPECT_DOUBLE_EQ(back.priceSell, 60.0);
    EXPECT_DOUBLE_EQ(back.count, p.count);
    EXPECT_EQ(back.barcode, p.barcode);
    EXPECT_FALSE(back.priceWholesale);

    const CategoryModel c{std::nullopt, "هواتف"};
    EXPECT_TRUE(c.toMap().value("documentId").isNull());
    EXPECT_EQ(c.toMap().value("name"), "هواتف");
}

TEST(CartItemModel, FinishesProductFromFlatLineKeys) {
    // Rows show which value wins. A flat row with only price_sell 20 uses it for the buying price
    // too, but a nested product without priceBuy keeps 0. A numeric selling price of 0 gives way
    // to unitPrice 15, yet the text "0" stays and price 9 is ignored. For wallets the line's 250
    // replaces the product's 100 while the buying price stays 90. A "wallets" category on the line
    // alone is enough to choose the line's price 8 over 3, but is not copied into the product.
    const struct {
        const char* name;
        QVariantMap line;
        QString id;
        QString productName;
        double sell;
        double buy;
        QString category;
    } cases[] = {
        {"flat row",
         {{"product_id", "p9"}, {"name", "كابل"}, {"price_sell", 20}, {"quantity", 2}},
         "p9",
         "كابل",
         20,
         20,
         ""},
        {"zero sell takes unitPrice",
         {{"product", QVariantMap{{"priceSell", 0}, {"priceBuy", 5}}}, {"unitPrice", 15}},
         "",
         "",
         15,
         5,
         ""},
        {"wallet line takes line prices",
         {{"product", QVariantMap{{"categoryName", "wallets"}, {"priceSell", 100}, {"priceBuy", 90}}},
          {"price_sell", 250}},
         "",
         "",
         250,
         90,
         "wallets"},
        {"category only tested",
         {{"product", QVariantMap{{"priceSell", 3}}}, {"category_name", "wallets"}, {"price_sell", 8}},
         "",
         "",
         8,
         0,
         ""},
        {"text zero sell is kept", {{"product", QVariantMap{{"priceSell", "0"}}}, {"price", 9}}, "", "", 0, 0, ""},
        {"documentId after product_id",
         {{"documentId", "d2"}, {"name", "n"}, {"product", QVariantMap{{"name", ""}}}},
         "d2",
         "n",
         0,
         0,
         ""},
    };
    for (const auto& c : cases) {
        const CartItemModel item = CartItemModel::fromMap(c.line);
        EXPECT_EQ(item.product.documentId.value_or(""), c.id) << c.name;
        EXPECT_EQ(item.product.name, c.productName) << c.name;
        EXPECT_DOUBLE_EQ(item.product.priceSell, c.sell) << c.name;
        EXPECT_DOUBLE_EQ(item.product.priceBuy, c.buy) << c.name;
        EXPECT_EQ(item.product.categoryName, c.category) << c.name;
    }
    EXPECT_DOUBLE_EQ(CartItemModel::fromMap({}).quantity, 0);
    EXPECT_DOUBLE_EQ(CartItemModel::fromMap({{"qty", "2"}}).quantity, 2);
    // A missing product is built from the line, but one that is present and not a map is an error.
    EXPECT_THROW(CartItemModel::fromMap({{"product", "not a map"}}), InvalidArgumentError);
}

TEST(CartItemModel, MapFormRoundTrips) {
    CartItemModel item;
    item.product = sampleProduct();
    item.quantity = 1.5;
    item.actionType = "بيع_خدمة";
    item.status = "ok";
    item.pricingTier = "wholesale";
    const QVariantMap map = item.toMap();
    EXPECT_TRUE(map.contains("pricing_tier"));
    // The nested map needs the id because fromMap(map) below gets no separate argument for it.
    EXPECT_EQ(map["product"].toMap()["documentId"], "p1");

    const CartItemModel back = CartItemModel::fromMap(map);
    EXPECT_EQ(back.product.documentId, item.product.documentId);
    EXPECT_EQ(back.product.name, item.product.name);
    EXPECT_DOUBLE_EQ(back.product.priceSell, item.product.priceSell);
    EXPECT_DOUBLE_EQ(back.quantity, 1.5);
    EXPECT_EQ(back.actionType, item.actionType);
    EXPECT_EQ(back.status, item.status);
    EXPECT_EQ(back.pricingTier, item.pricingTier);
    // The action type decides before the product does: a service sale gives "services" although
    // the product has a category. For the goods sale below, the product's own category is
    // returned.
    EXPECT_EQ(back.invoiceCategory(), "services");
    item.actionType = "بيع_بضاعة";
    EXPECT_EQ(item.invoiceCategory(), "إكسسوارات");
}

TEST(InvoiceModel, MapFormWritesUtcTimestamp) {
    // Set before the local timestamp is built and converted, since noon becomes 09:00 UTC only at
    // three hours ahead.
    ScopedTimeZone zone(kPlusThree);
    InvoiceModel invoice;
    invoice.userId = "shop";
    invoice.invoiceType = "SALE";
    invoice.totalAmount = 100;
    invoice.debtAmount = 40;
    invoice.partialPayment = true;
    QVariantMap map = invoice.toMap();
    // contains must be asked before map["timestamp"]: the map is not const, so operator[] would
    // insert a missing key and make this check pass by itself.
    EXPECT_TRUE(map.contains("timestamp"));
    EXPECT_TRUE(map["timestamp"].isNull());
    EXPECT_TRUE(map["customer_name"].isNull());
    EXPECT_EQ(map["partial_payment"], true);
    EXPECT_FALSE(map.contains("id"));

    invoice.timestamp = QDateTime(QDate(2026, 5, 10), QTime(12, 0), Qt::LocalTime);
    // An invoice converts local time to UTC, whereas a customer's createdAt is written in its own
    // zone.
    EXPECT_EQ(invoice.toMap()["timestamp"].toString(), "2026-05-10T09:00:00.000Z");
}
