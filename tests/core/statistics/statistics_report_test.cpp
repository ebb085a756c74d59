/*
 * Stores products, invoices, transactions and other rows, loads a statistics report over them and
 * compares its totals, entries and product lists with figures worked out by hand. The rows must be
 * stored before the load, since a report reflects the database as it stood when its snapshot was
 * taken. One group of tests shares a prepared day of sales, a return and expenses; the others
 * store their own rows. The last test holds a load open at its snapshot while a sale is made, to
 * show that neither blocks the other.
 */
#include "core/statistics/statistics_fixture.h"

#include "local_db/local_snapshot_reader.h"
#include "services/supabase_session_service.h"

#include <gtest/gtest.h>
#include <QSemaphore>

namespace {

// The five named values replace fields of the same name in extra, which is for additional ones
// such as product_id or pricing_tier.
QVariantMap line(const QString& name, const QString& category, double qty, double subtotal, double buy,
                 QVariantMap extra = {}) {
    extra.insert(QStringLiteral("product_name"), name);
    extra.insert(QStringLiteral("category_name"), category);
    extra.insert(QStringLiteral("quantity"), qty);
    extra.insert(QStringLiteral("subtotal"), subtotal);
    extra.insert(QStringLiteral("price_buy"), buy);
    return extra;
}

} // namespace

// The period's sale, return, expense invoice, wallet deposit and two expense
// rows, one of them booked by the sale itself.
class StatisticsEntriesTest : public StatisticsFileTest {
protected:
    // The base fixture is set up first because the rows below are stored through its helpers.
    void SetUp() override {
        StatisticsFileTest::SetUp();
        // Ten hours into the day, so that the rows, and the return an hour later, fall between
        // m_from and m_to.
        const QDateTime day = daysAgo(2).addSecs(10 * 3600);
        put(QStringLiteral("v2_products"), {{QStringLiteral("id"), QStringLiteral("p-head")},
                                            {QStringLiteral("name"), QStringLiteral("سماعة")},
                                            {QStringLiteral("category_name"), QStringLiteral("اكسسوارات")},
                                            {QStringLiteral("price_buy"), 100},
                                            {QStringLiteral("count"), 5}});
        // The goods line sells 3 for 450 at a buying price of 100 each, a profit of 150. The
        // wallet deposit moves 200 and takes in 206, so it earns 6. The operation id links this
        // invoice to one of the expense rows below.
        putInvoice(QStringLiteral("sale-1"), QStringLiteral("SALE"), day,
                   {line(QStringLiteral("سماعة"), QStringLiteral("اكسسوارات"), 3, 450, 100,
                         {{QStringLiteral("product_id"), QStringLiteral("p-head")}}),
                    line(QStringLiteral("فودافون كاش - إيداع"), QStringLiteral("wallets"), -200, 206, 0)},
                   {{QStringLiteral("operation_id"), QStringLiteral("op-sale")}});
        // Takes back one piece for 150 that cost 100, which removes 50 of the profit.
        putInvoice(QStringLiteral("return-1"), QStringLiteral("RETURN_SALE"), day.addSecs(3600),
                   {line(QStringLiteral("سماعة"), QStringLiteral("اكسسوارات"), 1, 150, 100,
                         {{QStringLiteral("product_id"), QStringLiteral("p-head")}})});
        // Has no lines, so its amount can come only from total_amount.
        putInvoice(QStringLiteral("expense-1"), QStringLiteral("EXPENSE"), day, {},
                   {{QStringLiteral("total_amount"), 50}, {QStringLiteral("note"), QStringLiteral("كهرباء")}});
        // tx-sale carries the operation id of the sale invoice, so its 30 must not count as a
        // separate expense. tx-own matches no invoice and does count.
        for (const auto& [id, amount, operation] :
             {std::tuple{QStringLiteral("tx-own"), 20, QStringLiteral("op-own")},
              std::tuple{QStringLiteral("tx-sale"), 30, QStringLiteral("op-sale")}})
            put(QStringLiteral("v2_transactions"), {{QStringLiteral("id"), id},
                                                    {QStringLiteral("transaction_type"), QStringLiteral("مصاريف")},
                                                    {QStringLiteral("amount"), amount},
                                                    {QStringLiteral("operation_id"), operation},
                                                    {QStringLiteral("happened_at"), at(day)}});
        // One whole day; the end is exclusive.
        m_from = daysAgo(2);
        m_to = daysAgo(1);
    }

    QDateTime m_from;
    QDateTime m_to;
};

TEST_F(StatisticsEntriesTest, TotalsOfThePeriodNetReturnsExpensesAndServices) {
    const StatisticsReport report = reportOf(m_from, m_to);
    const StatisticsTotals& totals = report.current;
    // 450 sold less 150 returned.
    EXPECT_DOUBLE_EQ(totals.goodsNetSales, 300.0);
    EXPECT_DOUBLE_EQ(totals.goodsReturns, 150.0);
    // 150 from the sale, less 50 for the return, plus 6 from the wallet deposit. Expenses are not
    // taken off here.
    EXPECT_DOUBLE_EQ(totals.activityProfit, 106.0);
    // 50 from the expense invoice and 20 from tx-own.
    EXPECT_DOUBLE_EQ(totals.expenses, 70.0);
    EXPECT_DOUBLE_EQ(totals.activityProfit - totals.expenses, 36.0);
    ASSERT_TRUE(totals.margin().has_value());
    // The profit after expenses, 36, over goods and services income of 300 + 6 gives 11.76
    // percent, compared as text rounded to one decimal.
    EXPECT_EQ(QString::number(*totals.margin(), 'f', 1), QStringLiteral("11.8"));
    EXPECT_DOUBLE_EQ(totals.averageInvoice(), 300.0);
    EXPECT_DOUBLE_EQ(totals.servicesFlow, 200.0);
    EXPECT_DOUBLE_EQ(totals.servicesProfit, 6.0);
    EXPECT_FALSE(totals.filtered);
    // The return line is a negative sale of the same product.
    const QList<StatisticsEntry> returned =
        report.where([](const StatisticsEntry& e) { return e.invoiceType == QLatin1String("RETURN_SALE"); });
    // Stops the test here if the entry is missing, as first() on an empty list is not allowed.
    ASSERT_EQ(returned.size(), 1);
    EXPECT_DOUBLE_EQ(returned.first().qty, -1);
    EXPECT_DOUBLE_EQ(returned.first().profit, -50);
    EXPECT_EQ(returned.first().key, QStringLiteral("p-head"));
    // The previous day holds nothing to compare with.
    EXPECT_TRUE(report.previousEntries.isEmpty());
    // Growth from zero has no percentage, so change() gives no value instead of dividing by it.
    EXPECT_FALSE(StatisticsReport::change(totals.goodsNetSales, report.previous.goodsNetSales).has_value());
}

TEST_F(StatisticsEntriesTest, AnActivityFilterKeepsOnlyItsSourceAndLeavesExpensesOut) {
    // The blanks around the category must not matter: the key has to equal the source of entries
    // stored without them.
    const QString accessories = ProfitSourceFilter::key(QStringLiteral("category"), QStringLiteral(" اكسسوارات "));
    const StatisticsReport report = reportOf(m_from, m_to, {accessories});
    EXPECT_TRUE(report.current.filtered);
    // Expenses belong to no single activity, so a filtered report leaves them out instead of
    // charging them to the chosen one.
    EXPECT_DOUBLE_EQ(report.current.expenses, 0.0);
    // The sale's 150 less the return's 50; the wallet's 6 is filtered away.
    EXPECT_DOUBLE_EQ(report.current.activityProfit, 100.0);
    EXPECT_DOUBLE_EQ(report.current.servicesProfit, 0.0);
    for (const StatisticsEntry& entry : report.entries) EXPECT_EQ(entry.source, accessories);
    // The unfiltered list stays whole for the activity options.
    EXPECT_EQ(report.allEntries.size(), 5);
}

TEST_F(StatisticsFileTest, LineRulesForMachinesWalletsDiscountsAndMaintenance) {
    const QDateTime day = daysAgo(1).addSecs(9 * 3600);
    // One invoice mixes line kinds that are calculated differently. For a machine or a wallet,
    // quantity is the amount moved and only the difference is income: 110 - 100 = 10 for the
    // machine, and 100 - 95 = 5 for the withdrawal, whose subtotal is negative because cash is
    // paid out. The negative discount line becomes a cost of 20 with no revenue.
    putInvoice(QStringLiteral("s"), QStringLiteral("SALE"), day,
               {line(QStringLiteral("Fawry"), QStringLiteral("pos"), 100, 110, 0),
                line(QStringLiteral("Cash - سحب"), QStringLiteral("wallets"), 100, -95, 0),
                line(QStringLiteral("خصم"), QString(), 1, -20, 0),
                line(QStringLiteral("شحن"), QStringLiteral("services"), 1, 15, 0),
                line(QStringLiteral("Cable"), QStringLiteral("Cables"), 2, 0, 0,
                     {{QStringLiteral("pricing_tier"), QStringLiteral("wholesale")}})});
    // A maintenance invoice without lines still gives one entry, made from its totals: 300 - 120 =
    // 180 profit.
    putInvoice(QStringLiteral("m"), QStringLiteral("MAINTENANCE"), day, {},
               {{QStringLiteral("total_amount"), 300}, {QStringLiteral("total_wholesale_cost"), 120}});
    // Only the type differs from a return that counts, which is "RETURN_SALE".
    putInvoice(QStringLiteral("x"), QStringLiteral("RETURN"), day,
               {line(QStringLiteral("Cable"), QStringLiteral("Cables"), 1, 10, 5)});
    const StatisticsReport report = reportOf(daysAgo(1), daysAgo(0));
    // A later entry of the same name would replace an earlier one here, so the number of entries
    // is checked on the report itself.
    QHash<QString, StatisticsEntry> byName;
    for (const StatisticsEntry& e : report.entries) byName.insert(e.name, e);
    EXPECT_EQ(report.entries.size(), 6); // the "RETURN" invoice makes no entry
    // The label is the group an entry is shown under, not always its name: the wallet's drops the
    // operation suffix, and the discount is filed under expenses.
    const struct {
        const char* name;
        const char* kind;
        const char* label;
        double qty, revenue, cost, profit;
        bool warning;
    } expected[] = {
        {"Fawry", "machine", "Fawry", 100, 10, 0, 10, false},
        {"Cash - سحب", "wallet", "Cash", 100, 5, 0, 5, false},
        {"خصم", "adjustment", "المصروفات", 1, 0, 20, -20, false},
        {"شحن", "service", "خدمات", 1, 15, 0, 15, false},
        {"Cable", "category", "Cables", 2, 0, 0, 0, true},
        {"عملية صيانة", "maintenance", "الصيانة", 1, 300, 120, 180, false},
    };
    for (const auto& c : expected) {
        // A missing name yields a default entry, so the comparisons below fail with the traced
        // name.
        const StatisticsEntry e = byName.value(QString::fromUtf8(c.name));
        SCOPED_TRACE(c.name);
        EXPECT_EQ(e.kind, QString::fromUtf8(c.kind));
        EXPECT_EQ(e.label, QString::fromUtf8(c.label));
        EXPECT_DOUBLE_EQ(e.qty, c.qty);
        EXPECT_DOUBLE_EQ(e.revenue, c.revenue);
        EXPECT_DOUBLE_EQ(e.cost, c.cost);
        EXPECT_DOUBLE_EQ(e.profit, c.profit);
        EXPECT_EQ(e.warning, c.warning);
    }
    EXPECT_EQ(byName.value(QStringLiteral("Cable")).tier, QStringLiteral("wholesale"));
    // Only the cable, which has neither a subtotal nor a buying price, is flagged. The other lines
    // without a buying price are not goods of a category.
    EXPECT_EQ(report.current.warnings, 1);
    // 100 through the machine and 100 through the wallet; the plain service line adds nothing.
    EXPECT_DOUBLE_EQ(report.current.servicesFlow, 200);
    EXPECT_DOUBLE_EQ(report.current.maintenanceRevenue, 300);
}

TEST_F(StatisticsFileTest, ProductListsTopTenLowStockAndStagnant) {
    const QDateTime day = daysAgo(1).addSecs(9 * 3600);
    // Twelve products sold in quantities 1 to 12, so a list of ten has to leave two out. Their
    // stock of 20 keeps them off the low list, and yesterday's sale keeps them off the stagnant
    // one.
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("sold-%1").arg(i);
        put(QStringLiteral("v2_products"), {{QStringLiteral("id"), id},
                                            {QStringLiteral("name"), QStringLiteral("صنف %1").arg(i)},
                                            {QStringLiteral("category_name"), QStringLiteral("عام")},
                                            {QStringLiteral("count"), 20},
                                            {QStringLiteral("price_buy"), 2}});
        putInvoice(QStringLiteral("inv-%1").arg(i), QStringLiteral("SALE"), day,
                   {line(QStringLiteral("صنف %1").arg(i), QStringLiteral("عام"), i + 1, 10, 2,
                         {{QStringLiteral("product_id"), id}})});
    }
    // Stores a product that is never sold, so its stock and age alone decide which lists it
    // enters.
    const auto product = [&](const QString& id, double count, const QDateTime& created) {
        put(QStringLiteral("v2_products"), {{QStringLiteral("id"), id},
                                            {QStringLiteral("name"), id},
                                            {QStringLiteral("category_name"), QStringLiteral("عام")},
                                            {QStringLiteral("count"), count},
                                            {QStringLiteral("price_buy"), 4},
                                            {QStringLiteral("created_at"), at(created)}});
    };
    product(QStringLiteral("zero-with-level"), 0, daysAgo(1));
    product(QStringLiteral("half"), 0.5, daysAgo(1));
    // Just above the default low level, so it must stay off the list.
    product(QStringLiteral("one-and-half"), 1.5, daysAgo(1));
    // The only unsold product older than 30 days.
    product(QStringLiteral("old"), 6, daysAgo(35));
    // Low-stock levels are saved per shop as JSON from product id to level. A level of 0 must
    // still report a product whose stock is 0.
    AppPreferences::instance().setString(StatisticsDataSource::preferenceKey(kShop),
                                         QStringLiteral("{\"zero-with-level\":0}"));

    const StatisticsReport report = reportOf(daysAgo(1), daysAgo(0));
    // Guards first() below as well as checking the limit of ten.
    ASSERT_EQ(report.stats.topProducts.size(), 10);
    EXPECT_EQ(report.stats.topProducts.first().name, QStringLiteral("صنف 11"));
    EXPECT_DOUBLE_EQ(report.stats.topProducts.first().count, 12);
    // Each sale was stored nine hours into its day.
    EXPECT_EQ(report.stats.peakHour, QStringLiteral("9:00"));
    QStringList low;
    for (const ProductStat& p : report.stats.lowStock) low.append(p.name);
    // The order counts too: the emptier product comes first.
    EXPECT_EQ(low, (QStringList{QStringLiteral("zero-with-level"), QStringLiteral("half")}));
    ASSERT_EQ(report.stats.stagnant.size(), 1);
    EXPECT_EQ(report.stats.stagnant.first().name, QStringLiteral("old"));
    // Never sold, so it is stagnant by its creation date and has no last sale to show.
    EXPECT_FALSE(report.stats.stagnant.first().lastSale.isValid());
    // With a limit of 60 days, a product created 35 days ago is not yet stagnant.
    EXPECT_TRUE(reportOf(daysAgo(1), daysAgo(0), {}, 60).stats.stagnant.isEmpty());
    // Stock times buying price: 480 for the sold products and 8 pieces at 4 for the others, 512 in
    // all.
    EXPECT_DOUBLE_EQ(report.stats.inventoryValue, 12 * 20 * 2 + (0 + 0.5 + 1.5 + 6) * 4);
}

TEST_F(StatisticsFileTest, LoadReadsHistoryJobsAndBalancesOfTheSavedShop) {
    // Two products with the same name and category, told apart only by their ids.
    for (const QString& id : {QStringLiteral("twin-a"), QStringLiteral("twin-b")})
        put(QStringLiteral("v2_products"), {{QStringLiteral("id"), id},
                                            {QStringLiteral("name"), QStringLiteral("Charger")},
                                            {QStringLiteral("category_name"), QStringLiteral("Chargers")},
                                            {QStringLiteral("count"), 3},
                                            {QStringLiteral("created_at"), at(daysAgo(100))}});
    // An old sale line without product id: which charger it was is unknown.
    putInvoice(QStringLiteral("old-sale"), QStringLiteral("SALE"), daysAgo(90),
               {line(QStringLiteral("charger "), QStringLiteral("Chargers"), 1, 50, 20)});
    // A job marked as deleted is still handed on in the report.
    put(QStringLiteral("v2_maintenance_jobs"),
        {{QStringLiteral("id"), QStringLiteral("job-gone")}, {QStringLiteral("is_deleted"), 1}});
    put(QStringLiteral("v2_wallets"), {{QStringLiteral("id"), QStringLiteral("w")},
                                       {QStringLiteral("name"), QStringLiteral("W")},
                                       {QStringLiteral("current_balance"), 75}});
    // Its status is "failed", yet it has to count as pending because it has not gone through.
    put(QStringLiteral("local_outbox_operations"), {{QStringLiteral("id"), QStringLiteral("o1")},
                                                    {QStringLiteral("operation_id"), QStringLiteral("o1")},
                                                    {QStringLiteral("device_id"), QStringLiteral("d")},
                                                    {QStringLiteral("payload"), QStringLiteral("{}")},
                                                    {QStringLiteral("entity"), QStringLiteral("x")},
                                                    {QStringLiteral("action"), QStringLiteral("y")},
                                                    {QStringLiteral("status"), QStringLiteral("failed")}});

    const StatisticsReport report =
        awaitTask(loader.load(StatisticsPeriod::resolve(QStringLiteral("this_month")), {}, 30));
    // Both chargers are uncertain: the old line matches each of them once case and blanks are
    // ignored, and nothing in it says which one was sold.
    EXPECT_EQ(report.uncertainInventoryHistory, 2);
    // Both are 100 days old with no recent sale, but a product with an uncertain history is not
    // called stagnant.
    EXPECT_TRUE(report.stats.stagnant.isEmpty());
    ASSERT_EQ(report.maintenanceJobs.size(), 1);
    EXPECT_EQ(report.maintenanceJobs.first().value(QStringLiteral("id")), QStringLiteral("job-gone"));
    // Checked before at(1), which needs a valid index.
    ASSERT_EQ(report.balances.size(), 4);
    EXPECT_EQ(report.balances.at(1), (QPair<QString, double>{QStringLiteral("المحافظ"), 75.0}));
    EXPECT_EQ(report.pendingOperations, 1);

    // The saved shop is removed and a blank id stored in its place. The load must treat the blank
    // as no shop at all and fail, not return an empty report.
    SupabaseSessionService::instance().clearSavedShopId();
    AppPreferences::instance().setString(SupabaseSessionService::kShopIdKey, QStringLiteral(" "));
    try {
        awaitTask(loader.load(StatisticsPeriod::resolve(QStringLiteral("today")), {}, 30));
        ADD_FAILURE() << "loaded without a shop";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("لم يتم اختيار المحل"));
    }
}

// Two semaphores force the order: the load takes its snapshot and waits, the sale completes, then
// the load goes on.
TEST_F(StatisticsFileTest, ASaleDuringALoadCompletesAndTheReportShowsTheStateAtItsStart) {
    const ProductModel product = storedProduct(QStringLiteral("Phone"), QStringLiteral("Phones"), 100);
    QSemaphore snapshotTaken;
    QSemaphore proceed;
    // Runs inside the load once its snapshot exists. It first reports that to the test, then holds
    // the reader until proceed is released.
    LocalSnapshotReader::instance().setSnapshotTakenHook([&] {
        snapshotTaken.release();
        proceed.acquire();
    });
    auto load = loader.load(StatisticsPeriod::resolve(QStringLiteral("today")), {}, 30);
    // Without this wait the sale could be stored before the snapshot and rightly appear in the
    // report.
    snapshotTaken.acquire();
    // The reader holds its snapshot open while the till sells.
    pos().addResolvedItem(kSellGoods, product, 1);
    // The reader is released only after this returns, so a checkout that had to wait for the
    // reader would hang here.
    const std::optional<InvoiceModel> sold = checkout(100);
    proceed.release();
    // Removed before the assertion, which may leave the test early: the hook refers to local
    // semaphores. Left in place, it would also block the second load below, as nothing releases
    // proceed again.
    LocalSnapshotReader::instance().setSnapshotTakenHook({});
    ASSERT_TRUE(sold.has_value());
    // The sale is already stored, so an empty report below can only come from the older snapshot.
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM v2_invoices WHERE invoice_type = 'SALE'")).size(), 1);

    const StatisticsReport report = awaitTask(std::move(load));
    EXPECT_TRUE(report.entries.isEmpty());
    // A new load takes a new snapshot and finds the sale of 100.
    EXPECT_DOUBLE_EQ(
        awaitTask(loader.load(StatisticsPeriod::resolve(QStringLiteral("today")), {}, 30)).current.goodsNetSales,
        100.0);
}
