#include "core/statistics/statistics_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

// A sold line of `name` filed under the product id `productId`.
QVariantMap filedLine(const QString& name, const QString& productId) {
    return {{QStringLiteral("product_id"), productId},
            {QStringLiteral("product_name"), name},
            {QStringLiteral("category_name"), QStringLiteral("Parts")},
            {QStringLiteral("quantity"), 1},
            {QStringLiteral("subtotal"), 10},
            {QStringLiteral("price_buy"), 4}};
}

// One product and the sales of it, and where they must land in the report.
struct FilingCase {
    const char* name;
    QVariantMap product;              // id, name and category are added by the test
    QStringList periodSaleIds;        // one sale today per id
    std::optional<QString> oldSaleId; // one sale 40 days ago
    double topCount;                  // 0: not among the top products
    QString entryKey;                 // the key of its period entries
    bool lowStock;
    int stagnantSaleDaysAgo; // -1: not stagnant; 0: stagnant, last sale unknown
};

} // namespace

// Every line and last sale of a product finds it, whatever id of it the sale
// carries and with blanks around it: the entries, the top list and the
// stagnant list file a product under its one key.
TEST_F(StatisticsFileTest, SalesFindTheirProductUnderAnyOfItsIdsWithBlanksAroundThem) {
    const auto id = [](const char* text) { return QString::fromUtf8(text); };
    const FilingCase cases[] = {
        // a last sale under the id with blanks around it
        {"Alpha", {{QStringLiteral("id"), id("a-1")}}, {}, id(" a-1 "), 0, {}, false, 40},
        // a product id stored with blanks, its last sale without
        {"Beta", {{QStringLiteral("id"), id(" b-1 ")}}, {}, id("b-1"), 0, {}, false, 40},
        // sales under the id with and without blanks: one product
        {"Gamma", {{QStringLiteral("id"), id("c-1")}}, {id("c-1"), id(" c-1")}, std::nullopt, 2, id("c-1"), false, -1},
        // sales under the document id and under the id: one product
        {"Delta",
         {{QStringLiteral("id"), id("d-1")}, {QStringLiteral("firebase_doc_id"), id("doc-d")}},
         {id("doc-d"), id("d-1")},
         std::nullopt,
         2,
         id("d-1"),
         false,
         -1},
        // a deleted product still sells in the period, but is no stock
        {"Epsilon",
         {{QStringLiteral("id"), id("e-1")}, {QStringLiteral("is_deleted"), 1}},
         {id("e-1")},
         std::nullopt,
         1,
         id("e-1"),
         false,
         -1},
        // a hidden product sells too, and is no stock
        {"Phi",
         {{QStringLiteral("id"), id("f-1")}, {QStringLiteral("main_visible"), 0}, {QStringLiteral("count"), 0}},
         {id("f-1")},
         std::nullopt,
         1,
         id("f-1"),
         false,
         -1},
        // a last sale whose id is all blanks is filed by its name
        {"Omega", {{QStringLiteral("id"), id("g-1")}}, {}, id("  "), 0, {}, false, 40},
        // never sold: stagnant without a last sale, and low at count 1
        {"Zeta", {{QStringLiteral("id"), id("z-1")}, {QStringLiteral("count"), 1}}, {}, std::nullopt, 0, {}, true, 0},
    };
    int n = 0;
    for (const FilingCase& c : cases) {
        QVariantMap product = c.product;
        product.insert(QStringLiteral("name"), QString::fromUtf8(c.name));
        product.insert(QStringLiteral("category_name"), QStringLiteral("Parts"));
        if (!product.contains(QStringLiteral("count"))) product.insert(QStringLiteral("count"), 5);
        product.insert(QStringLiteral("created_at"), at(daysAgo(100)));
        put(QStringLiteral("v2_products"), product);
        for (const QString& saleId : c.periodSaleIds)
            putInvoice(QStringLiteral("now-%1").arg(n++), QStringLiteral("SALE"), daysAgo(0).addSecs(-3600),
                       {filedLine(QString::fromUtf8(c.name), saleId)});
        if (c.oldSaleId)
            putInvoice(QStringLiteral("old-%1").arg(n++), QStringLiteral("SALE"), daysAgo(40),
                       {filedLine(QString::fromUtf8(c.name), *c.oldSaleId)});
    }

    const StatisticsReport report = reportOf(daysAgo(1), daysAgo(0));
    for (const FilingCase& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        const auto top = std::find_if(report.stats.topProducts.cbegin(), report.stats.topProducts.cend(),
                                      [&](const ProductStat& p) { return p.name == name; });
        EXPECT_EQ(top == report.stats.topProducts.cend() ? 0.0 : top->count, c.topCount);
        QSet<QString> keys;
        for (const StatisticsEntry& entry : report.entries)
            if (entry.name == name) keys.insert(entry.key);
        EXPECT_EQ(keys, c.entryKey.isEmpty() ? QSet<QString>() : QSet<QString>{c.entryKey});
        EXPECT_EQ(std::any_of(report.stats.lowStock.cbegin(), report.stats.lowStock.cend(),
                              [&](const ProductStat& p) { return p.name == name; }),
                  c.lowStock);
        const auto stagnant = std::find_if(report.stats.stagnant.cbegin(), report.stats.stagnant.cend(),
                                           [&](const ProductStat& p) { return p.name == name; });
        ASSERT_EQ(stagnant != report.stats.stagnant.cend(), c.stagnantSaleDaysAgo >= 0);
        if (c.stagnantSaleDaysAgo >= 0) {
            EXPECT_EQ(stagnant->lastSale, c.stagnantSaleDaysAgo > 0 ? daysAgo(c.stagnantSaleDaysAgo) : QDateTime());
        }
    }
    EXPECT_EQ(report.uncertainInventoryHistory, 0);
}
