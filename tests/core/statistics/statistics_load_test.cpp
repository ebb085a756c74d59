#include "core/statistics/statistics_fixture.h"
#include "core/utils/local_zone.h"

#include <gtest/gtest.h>

namespace {

QVariantMap soldLine(double subtotal, QVariantMap extra = {}) {
    extra.insert(QStringLiteral("product_name"), QStringLiteral("Cable"));
    extra.insert(QStringLiteral("category_name"), QStringLiteral("Cables"));
    extra.insert(QStringLiteral("quantity"), 1);
    extra.insert(QStringLiteral("subtotal"), subtotal);
    extra.insert(QStringLiteral("price_buy"), 1);
    return extra;
}

} // namespace

// Reports of resolved periods over rows stored straight into the file.
class StatisticsLoadTest : public StatisticsFileTest {
protected:
    // A sale of one line and an expense row, each of `amount`, stored at the local reading `at`.
    void putSaleAndExpense(const QString& id, const QString& at, double amount) {
        put(QStringLiteral("v2_invoices"), {{QStringLiteral("id"), id},
                                            {QStringLiteral("invoice_type"), QStringLiteral("SALE")},
                                            {QStringLiteral("happened_at"), at},
                                            {QStringLiteral("created_at"), at}});
        put(QStringLiteral("v2_invoice_items"),
            soldLine(amount, {{QStringLiteral("id"), id + QStringLiteral("-line")},
                              {QStringLiteral("invoice_id"), id},
                              {QStringLiteral("product_id"), QStringLiteral("cable")}}));
        put(QStringLiteral("v2_transactions"), {{QStringLiteral("id"), id + QStringLiteral("-expense")},
                                                {QStringLiteral("transaction_type"), QStringLiteral("مصاريف")},
                                                {QStringLiteral("amount"), amount},
                                                {QStringLiteral("happened_at"), at}});
    }

    StatisticsReport reportFor(const StatisticsPeriod& period) {
        const StatisticsDataSource::Request request{kShop, period, {}, 30, {}};
        return db().transaction([&] { return StatisticsDataSource::buildReport(db(), request); });
    }
};

// This month and the same days of last month: every row of either counts
// once, in its own period, and nothing from the days around or between them.
TEST_F(StatisticsLoadTest, ThisMonthAndLastMonthCountEachRowOnce) {
    const StatisticsPeriod period =
        StatisticsPeriod::resolve(QStringLiteral("this_month"), {}, {}, QDateTime(QDate(2026, 3, 20), QTime(12, 0)));
    // Amounts 1xx belong to this month, 2xx to last month's part, 9xx to neither.
    const struct {
        const char* at;
        double amount;
    } rows[] = {
        {"2026-01-31T23:30:00.000", 901}, // a day before last month: fetched, cut away
        {"2026-02-01T00:00:00.000", 201}, {"2026-02-20T11:59:59.000", 202},
        {"2026-02-20T12:00:00.000", 902}, // last month's part ends at today's clock time
        {"2026-02-25T10:00:00.000", 903}, // between the two parts
        {"2026-02-28T23:30:00.000", 904}, {"2026-03-01T00:00:00.000", 101},
        {"2026-03-20T11:59:59.000", 102}, {"2026-03-20T12:00:00.000", 905},
    };
    int n = 0;
    for (const auto& row : rows)
        putSaleAndExpense(QStringLiteral("r%1").arg(n++), QString::fromLatin1(row.at), row.amount);

    const StatisticsReport report = reportFor(period);
    EXPECT_DOUBLE_EQ(report.current.goodsNetSales, 203);
    EXPECT_DOUBLE_EQ(report.current.expenses, 203);
    EXPECT_DOUBLE_EQ(report.previous.goodsNetSales, 403);
    EXPECT_DOUBLE_EQ(report.previous.expenses, 403);
    EXPECT_EQ(report.entries.size(), 4);
    EXPECT_EQ(report.previousEntries.size(), 4);
}

// A load reads its two windows on two connections beside the products and
// types the lines afterwards; the next load, with the products kept, types
// them as each window is read. Either way each period's entries, with their
// invoices' lines, are those a read on one connection gives.
TEST_F(StatisticsLoadTest, ALoadReadBesideTheProductsFilesEachLineUnderItsOwnInvoice) {
    const StatisticsPeriod period =
        StatisticsPeriod::resolve(QStringLiteral("this_month"), {}, {}, QDateTime(QDate(2026, 3, 20), QTime(12, 0)));
    int n = 0;
    for (const char* at : {"2026-02-03T09:00:00.000", "2026-02-10T09:00:00.000", "2026-03-02T09:00:00.000",
                           "2026-03-05T09:00:00.000", "2026-03-09T09:00:00.000"}) {
        const QString id = QStringLiteral("inv%1").arg(n++);
        putSaleAndExpense(id, QString::fromLatin1(at), 10 * n);
        put(QStringLiteral("v2_invoice_items"),
            soldLine(n, {{QStringLiteral("id"), id + QStringLiteral("-second")},
                         {QStringLiteral("invoice_id"), id},
                         {QStringLiteral("product_name"), QStringLiteral("Plug %1").arg(n)}}));
    }
    const auto described = [](const QList<StatisticsEntry>& entries) {
        QStringList lines;
        for (const StatisticsEntry& e : entries) {
            QStringList items;
            for (const StatisticsInvoiceItem& item : e.items)
                items << item.name + QLatin1Char('=') + item.subtotal.toString();
            lines << QStringLiteral("%1 %2 %3 %4 [%5]")
                         .arg(e.invoiceId, e.name)
                         .arg(e.qty)
                         .arg(e.revenue)
                         .arg(items.join(u','));
        }
        return lines;
    };
    const StatisticsReport loaded = awaitTask(loader.load(period, {}, 30));
    const StatisticsReport oneConnection = reportFor(period);
    EXPECT_EQ(described(loaded.entries), described(oneConnection.entries));
    EXPECT_EQ(described(loaded.previousEntries), described(oneConnection.previousEntries));
    EXPECT_EQ(loaded.entries.size(), 9);
    EXPECT_EQ(loaded.previousEntries.size(), 6);
    const StatisticsReport kept = awaitTask(loader.load(period, {}, 30));
    EXPECT_EQ(described(kept.entries), described(oneConnection.entries));
    EXPECT_EQ(described(kept.previousEntries), described(oneConnection.previousEntries));
}

// Entry and last-sale times keep the stored local reading (the day and hour
// the trend files them under) on both days the clocks change, the repeated
// hour of autumn included, and stay in the order they happened.
TEST_F(StatisticsLoadTest, TimesKeepTheirLocalReadingWhenTheClocksChange) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const char* readings[] = {"2026-03-29T01:30:00.000", "2026-03-29T03:30:00.000", "2026-10-25T01:30:00.000",
                              "2026-10-25T02:30:00.000", "2026-10-25T03:30:00.000"};
    int n = 0;
    for (const char* reading : readings)
        putSaleAndExpense(QStringLiteral("dst%1").arg(n++), QString::fromLatin1(reading), 10);

    const StatisticsReport report = reportFor(StatisticsPeriod::resolve(QStringLiteral("all")));
    QHash<QString, QDateTime> saleTimes;
    QHash<QString, QDateTime> expenseTimes;
    for (const StatisticsEntry& entry : report.entries)
        (entry.kind == QLatin1String("adjustment") ? expenseTimes : saleTimes).insert(entry.invoiceId, entry.time);
    ASSERT_EQ(saleTimes.size(), 5);
    ASSERT_EQ(expenseTimes.size(), 5);
    QDateTime before;
    for (int i = 0; i < 5; ++i) {
        const QString reading = QString::fromLatin1(readings[i]).left(16);
        const QDateTime sale = saleTimes.value(QStringLiteral("dst%1").arg(i));
        const QDateTime expense = expenseTimes.value(QStringLiteral("dst%1-expense").arg(i));
        SCOPED_TRACE(reading.toStdString());
        EXPECT_EQ(sale.date().toString(Qt::ISODate) + QLatin1Char('T') + sale.time().toString(QStringLiteral("HH:mm")),
                  reading);
        EXPECT_EQ(expense.date(), sale.date());
        EXPECT_EQ(expense.time(), sale.time());
        EXPECT_EQ(expense, sale);
        if (before.isValid()) {
            EXPECT_LT(before, sale);
        }
        before = sale;
    }
    ASSERT_EQ(report.stats.topProducts.size(), 1);
    const QDateTime lastSale = report.stats.topProducts.first().lastSale;
    EXPECT_EQ(lastSale.date(), QDate(2026, 10, 25));
    EXPECT_EQ(lastSale.time(), QTime(3, 30));
    EXPECT_EQ(lastSale, before);
}

// The product rows carry what the lists read: a hidden product is no stock,
// and a sale filed under a product's document id is that product's last sale.
TEST_F(StatisticsLoadTest, ProductRowsCarryVisibilityAndDocumentIds) {
    put(QStringLiteral("v2_products"), {{QStringLiteral("id"), QStringLiteral("hidden")},
                                        {QStringLiteral("name"), QStringLiteral("Hidden")},
                                        {QStringLiteral("count"), 0},
                                        {QStringLiteral("main_visible"), 0}});
    put(QStringLiteral("v2_products"), {{QStringLiteral("id"), QStringLiteral("local-1")},
                                        {QStringLiteral("firebase_doc_id"), QStringLiteral("doc-1")},
                                        {QStringLiteral("name"), QStringLiteral("Charger")},
                                        {QStringLiteral("category_name"), QStringLiteral("Chargers")},
                                        {QStringLiteral("count"), 5},
                                        {QStringLiteral("created_at"), at(daysAgo(100))}});
    putInvoice(QStringLiteral("old"), QStringLiteral("SALE"), daysAgo(40),
               {soldLine(10, {{QStringLiteral("firebase_product_doc_id"), QStringLiteral("doc-1")}})});

    const StatisticsReport report = reportOf(daysAgo(1), daysAgo(0));
    for (const ProductStat& low : report.stats.lowStock) EXPECT_NE(low.name, QStringLiteral("Hidden"));
    ASSERT_EQ(report.stats.stagnant.size(), 1);
    EXPECT_EQ(report.stats.stagnant.first().name, QStringLiteral("Charger"));
    EXPECT_EQ(report.stats.stagnant.first().lastSale, daysAgo(40));
    EXPECT_EQ(report.products.size(), 2);
}

// The invoice details list each invoice's own live lines as stored, in their
// order: name, quantity, sell price and subtotal as their texts. A document
// without lines (a maintenance invoice, an expense row) lists none.
TEST_F(StatisticsLoadTest, EntriesCarryTheirInvoicesStoredLinesToTheDetails) {
    using namespace Qt::Literals::StringLiterals;
    const QDateTime time = daysAgo(0).addSecs(3600);
    const auto line = [](const char* name, double quantity, double price, double subtotal) {
        return QVariantMap{{QStringLiteral("product_name"), QString::fromLatin1(name)},
                           {QStringLiteral("category_name"), QStringLiteral("Cables")},
                           {QStringLiteral("quantity"), quantity},
                           {QStringLiteral("price_sell"), price},
                           {QStringLiteral("subtotal"), subtotal}};
    };
    QVariantMap gone = line("Gone", 1, 9, 9);
    gone.insert(QStringLiteral("is_deleted"), 1);
    putInvoice(QStringLiteral("a"), QStringLiteral("SALE"), time,
               {line("Cable", 2, 7.5, 15), gone, line("Case", 1, 4, 4)});
    putInvoice(QStringLiteral("b"), QStringLiteral("SALE"), time.addSecs(60), {line("Charger", 0.5, 20, 10)});
    putInvoice(QStringLiteral("job"), QStringLiteral("MAINTENANCE"), time, {}, {{QStringLiteral("total_amount"), 50}});
    put(QStringLiteral("v2_transactions"), {{QStringLiteral("id"), QStringLiteral("rent")},
                                            {QStringLiteral("transaction_type"), QStringLiteral("مصاريف")},
                                            {QStringLiteral("amount"), 30},
                                            {QStringLiteral("happened_at"), at(time)}});

    const StatisticsReport report = reportOf(daysAgo(1), daysAgo(-1));
    QHash<QString, QStringList> shown;
    for (const StatisticsEntry& entry : report.entries) {
        QStringList texts;
        for (const StatisticsInvoiceItem& item : entry.items)
            texts.append(item.name + u" • "_s + item.quantity.toString() + u" × "_s + item.price.toString() + u" • "_s +
                         item.subtotal.toString());
        shown.insert(entry.invoiceId, texts);
    }
    EXPECT_EQ(shown.value(QStringLiteral("a")), (QStringList{u"Cable • 2 × 7.5 • 15"_s, u"Case • 1 × 4 • 4"_s}));
    EXPECT_EQ(shown.value(QStringLiteral("b")), QStringList{u"Charger • 0.5 × 20 • 10"_s});
    ASSERT_TRUE(shown.contains(QStringLiteral("job")));
    EXPECT_TRUE(shown.value(QStringLiteral("job")).isEmpty());
    ASSERT_TRUE(shown.contains(QStringLiteral("rent")));
    EXPECT_TRUE(shown.value(QStringLiteral("rent")).isEmpty());
}
