// The rows of the category products page: which products the view by
// classification and group and the search leave, and what each row says.
#include "features/inventory/inventory_product_list.h"

#include <gtest/gtest.h>

namespace {
// The products filed under "acc" and " Acc" differ from this name only by case or by a blank, and
// no expected list holds them.
const QString kListCategory = QStringLiteral("Acc");

// The optional fields are stored as given, so a case can tell an absent barcode from an empty or a
// blank one. Count and prices keep the model's defaults until a test sets them.
ProductModel listedProduct(const char* name, const char* category, std::optional<QString> classification,
                           std::optional<QString> group, std::optional<QString> barcode) {
    ProductModel product;
    product.name = QString::fromUtf8(name);
    product.categoryName = QString::fromUtf8(category);
    product.classificationName = std::move(classification);
    product.groupName = std::move(group);
    product.barcode = std::move(barcode);
    return product;
}

// data() without a role asks for Qt::DisplayRole, which the cases expect to be the name. The names
// come in row order, so comparing the lists checks the order too.
QStringList shownNames(const InventoryProductListModel& model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) names << model.index(row).data().toString();
    return names;
}
} // namespace

TEST(InventoryProductListModel, TheViewByClassificationAndGroupDecidesWhetherTheSearchApplies) {
    InventoryProductListModel model;
    // The products are set once and the cases change just the filter, so setFilter() has to work
    // out the rows again from the full list. The last two products carry the classification
    // "Cables" on purpose: a loose comparison of categories would let them into the classification
    // cases.
    model.setProducts(
        {listedProduct("Cable USB", "Acc", QStringLiteral("Cables"), QStringLiteral("Short"), QStringLiteral("111")),
         listedProduct("Charger", "Acc", QStringLiteral(" Cables"), QStringLiteral("Long"), std::nullopt),
         listedProduct("cable mini", "Acc", QStringLiteral("cables"), std::nullopt, QStringLiteral("222")),
         listedProduct("Cover", "Acc", std::nullopt, std::nullopt, QStringLiteral("  ")),
         listedProduct("Cable other case", "acc", QStringLiteral("Cables"), std::nullopt, std::nullopt),
         listedProduct("Cable blank", " Acc", QStringLiteral("Cables"), std::nullopt, std::nullopt)});
    // A query may be given where it must have no effect. "cover" with no classification chosen
    // leaves the three classified products and drops "Cover" itself, which has none; "zzz" under
    // the group "Short" still leaves "Cable USB".
    const struct {
        const char* what;
        bool byClassification;
        std::optional<QString> classification;
        std::optional<QString> group;
        const char* query;
        QStringList shown;
    } cases[] = {
        {"every product of the category, by its exact name",
         false,
         {},
         {},
         "",
         {"Cable USB", "Charger", "cable mini", "Cover"}},
        {"the search reads the name lower-cased", false, {}, {}, "cable", {"Cable USB", "cable mini"}},
        {"and the barcode", false, {}, {}, "22", {"cable mini"}},
        {"no classification chosen: the classified ones, unsearched",
         true,
         {},
         {},
         "cover",
         {"Cable USB", "Charger", "cable mini"}},
        {"a classification matches trimmed, case and all",
         true,
         QStringLiteral("Cables"),
         {},
         "",
         {"Cable USB", "Charger"}},
        {"a classification without a group is searched", true, QStringLiteral("Cables"), {}, "charger", {"Charger"}},
        {"a group chosen: unsearched", true, QStringLiteral("Cables"), QStringLiteral("Short"), "zzz", {"Cable USB"}},
        {"a blank group counts as none", true, QStringLiteral("Cables"), QStringLiteral("  "), "usb", {"Cable USB"}},
        {"the other spelling of the classification", true, QStringLiteral("cables"), {}, "", {"cable mini"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All five filter fields are given each time, so nothing carries over from the case
        // before.
        model.setFilter({.category = kListCategory,
                         .query = QString::fromUtf8(c.query),
                         .byClassification = c.byClassification,
                         .classification = c.classification,
                         .group = c.group});
        EXPECT_EQ(shownNames(model), c.shown);
    }
    // The chips of those products: trimmed, each once, in character-code order.
    QList<std::optional<QString>> classifications;
    // The last filter leaves one row, "cable mini", yet "Cables" is expected as well, so
    // products() must not be limited to the shown rows. " Cables" merges into "Cables" once
    // trimmed, and capital C sorts before small c.
    for (const ProductModel& product : model.products()) classifications << product.classificationName;
    EXPECT_EQ(InventoryProductFilter::distinctCleanValues(classifications),
              (QStringList{QStringLiteral("Cables"), QStringLiteral("cables")}));
}

TEST(InventoryProductListModel, ARowShowsTheBarcodeAsStoredAndNumbersWithoutNeedlessDecimals) {
    // Whole numbers show no decimals and others show two: 12 gives "12", 2.5 gives "2.50". An
    // empty barcode is left out like an absent one, but two blanks are printed: with one blank
    // before them and two after, five stand before the bar.
    const struct {
        const char* what;
        std::optional<QString> barcode;
        double count;
        double price;
        const char* subtitle;
        const char* priceText;
    } cases[] = {
        {"no barcode", std::nullopt, 3, 12, "الكمية: 3", "12"},
        {"an empty barcode", QStringLiteral(""), 2.5, 7.25, "الكمية: 2.50", "7.25"},
        {"a barcode of blanks is shown", QStringLiteral("  "), 0, 0.5, "باركود:     |  الكمية: 0", "0.50"},
        {"a barcode", QStringLiteral("6221"), 1, 100, "باركود: 6221  |  الكمية: 1", "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductModel product = listedProduct("Item", "Acc", std::nullopt, std::nullopt, c.barcode);
        product.count = c.count;
        product.priceSell = c.price;
        InventoryProductListModel model;
        // The filter comes before the products here, the reverse of the first test, so products
        // must also be filtered as they arrive.
        model.setFilter({.category = kListCategory});
        model.setProducts({product});
        // Without a row, index(0) would be invalid and both texts would read as empty, so the test
        // stops here.
        ASSERT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.index(0).data(InventoryProductListModel::SubtitleRole).toString(),
                  QString::fromUtf8(c.subtitle));
        EXPECT_EQ(model.index(0).data(InventoryProductListModel::PriceRole).toString(), QString::fromUtf8(c.priceText));
    }
}
