#include "core/statistics/statistics_fixture.h"

#include "local_db/local_invoice_store.h"
#include "local_db/local_product_store.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace {

QStringList describedStats(const QString& list, const QList<ProductStat>& stats) {
    QStringList lines;
    for (const ProductStat& s : stats)
        lines << QStringLiteral("%1: %2 | %3 | %4 | %5 | %6")
                     .arg(list, s.name, QString::number(s.count), s.categoryName.value_or(QStringLiteral("-")),
                          s.lastSale.toString(Qt::ISODateWithMs), QString::number(s.value));
    return lines;
}

// What a load shows of the products: the list, the inventory, stagnant, best-selling and reorder figures.
QStringList describedProducts(const StatisticsReport& report) {
    QStringList lines;
    for (const StatisticsProduct& p : report.products)
        lines << QStringLiteral("product: %1 | %2 | %3 | %4 | %5 | %6 | %7")
                     .arg(p.key, p.name, p.category, QString::number(p.count), QString::number(p.buy),
                          QString::number(p.stock), p.createdAt.toString());
    lines << QStringLiteral("inventory: %1").arg(report.stats.inventoryValue);
    lines << QStringLiteral("uncertain: %1").arg(report.uncertainInventoryHistory);
    lines << describedStats(QStringLiteral("stagnant"), report.stats.stagnant)
          << describedStats(QStringLiteral("top"), report.stats.topProducts)
          << describedStats(QStringLiteral("low"), report.stats.lowStock);
    return lines;
}

QVariantMap keptProductsLine(const ProductModel& product, double quantity) {
    // Both ids, as a sale stores them.
    return {{QStringLiteral("product_id"), *product.documentId},
            {QStringLiteral("firebase_product_doc_id"), *product.documentId},
            {QStringLiteral("product_name"), product.name},
            {QStringLiteral("category_name"), product.categoryName},
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("price_buy"), product.priceBuy},
            {QStringLiteral("subtotal"), quantity * product.priceSell}};
}

} // namespace

// Loads keep the shop's products and last sales between them and re-read only
// what the bus says was written: after each kind of write, a load shows what a
// cold read of the same file shows.
class StatisticsKeptProductsTest : public StatisticsFileTest {
protected:
    static StatisticsPeriod thisMonth() { return StatisticsPeriod::resolve(QStringLiteral("this_month")); }

    void expectLoadAsCold(const char* after) {
        // The bus delivers on a later turn; the page's reload comes after that delivery.
        QCoreApplication::processEvents();
        const StatisticsReport kept = awaitTask(loader.load(thisMonth(), {}, 30));
        const StatisticsDataSource::Request request{kShop, thisMonth(), {}, 30, StatisticsDataSource::levels(kShop)};
        const StatisticsReport cold =
            db().transaction([&] { return StatisticsDataSource::buildReport(db(), request); });
        EXPECT_EQ(describedProducts(kept), describedProducts(cold)) << "after " << after;
    }
};

TEST_F(StatisticsKeptProductsTest, EachLoadAfterAWriteShowsWhatAColdReadShows) {
    const ProductModel phone = storedProduct(QStringLiteral("Phone"), QStringLiteral("Phones"), 100, 5);
    const ProductModel cable = storedProduct(QStringLiteral("Cable"), QStringLiteral("Cables"), 5, 2);
    const ProductModel charger = storedProduct(QStringLiteral("Charger"), QStringLiteral("Chargers"), 20, 8);
    const ProductModel lamp = storedProduct(QStringLiteral("Lamp"), QStringLiteral("Lamps"), 30, 4);
    // Sold long ago (stagnant) and lately, before the first load.
    putInvoice(QStringLiteral("old"), QStringLiteral("SALE"), daysAgo(90), {keptProductsLine(lamp, 1)});
    putInvoice(QStringLiteral("recent"), QStringLiteral("SALE"), daysAgo(2),
               {keptProductsLine(charger, 2), keptProductsLine(cable, 1)});
    expectLoadAsCold("the first load");

    // A sale moves a few counts and last sales: the lamp leaves the stagnant list.
    pos().addResolvedItem(kSellGoods, lamp, 1);
    pos().addResolvedItem(kSellGoods, phone, 2);
    ASSERT_TRUE(checkout(lamp.priceSell + 2 * phone.priceSell).has_value());
    expectLoadAsCold("a sale");

    LocalProductStore& products = LocalProductStore::instance();
    products.updateSharedLocal(kShop, *charger.documentId, charger.name, charger.categoryName, 12, 25, std::nullopt,
                               QStringLiteral("dev"), QStringLiteral("op-price"));
    expectLoadAsCold("a price edit");
    products.updateSharedLocal(kShop, *phone.documentId, QStringLiteral("Phone X"), QStringLiteral("Phones"), 100, 150,
                               std::nullopt, QStringLiteral("dev"), QStringLiteral("op-rename"));
    expectLoadAsCold("a rename");

    products.markDeleted(*charger.documentId, kShop, QStringLiteral("dev"), QStringLiteral("op-delete"));
    expectLoadAsCold("a deletion");

    // A pulled row takes the cable's place: the cable's lines and last sale move to the server's id.
    ServerProductUpsert pulled{kShop,        QStringLiteral("srv-cable"), *cable.documentId, cable,
                               std::nullopt, QStringLiteral("srv")};
    pulled.product.count = 9;
    products.upsertManyFromServer({pulled});
    expectLoadAsCold("a pulled row replacing a local one");

    // An invoice deleted as the whole table's change: its lamp sale goes, the lamp is stagnant again.
    const QString sold = rows(QStringLiteral("SELECT id FROM v2_invoices WHERE id NOT IN ('old', 'recent')"))
                             .first()
                             .value(QStringLiteral("id"))
                             .toString();
    LocalInvoiceStore::instance().markDeleted(sold, kShop, QStringLiteral("dev"), QStringLiteral("op-gone"));
    expectLoadAsCold("a deleted invoice");
}
