/*
 * Follows a write from a store through LocalDbChangeBus to the watchers of live lists. A notice
 * names a table and, where known, the rows and columns written; the bus merges the notices of a
 * batch and emits them later from the event loop. A list then patches the named rows or reads
 * itself whole, and its callback gets the new list, for some stores with a LiveListPatch telling
 * what moved. Tests therefore run processEvents() after their setup writes, so that those notices
 * are gone before a watch starts, and wait for later deliveries with waitUntil().
 */
#include "local_db/local_category_store.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_product_store.h"
#include "local_db/local_transaction_store.h"
#include "local_db/local_wallet_store.h"
#include "local_db/tavlem_local_database.h"
#include "support/stored_product.h"
#include "support/temp_app_dir.h"

#include <QSignalSpy>

namespace {
const QString kShop = QStringLiteral("shop-1");

// Products merge {a, b} and {b, c} into {a, b, c}. For wallets, the whole-table notice drops the
// earlier key w and also swallows x, which comes after it. The empty machines notice emits
// nothing, so five calls end in two changes, in the order the tables were first told.
TEST(ChangeBusRowsTest, ABatchMergesRowKeysPerTableAndAWholeTableChangeAbsorbsThem) {
    auto& bus = LocalDbChangeBus::instance();
    QSignalSpy changes(&bus, &LocalDbChangeBus::changed);
    QSignalSpy names(&bus, &LocalDbChangeBus::tableChanged);
    bus.batch([&] {
        bus.notifyRows(QStringLiteral("v2_products"), {QStringLiteral("a"), QStringLiteral("b")});
        bus.notifyRows(QStringLiteral("v2_wallets"), {QStringLiteral("w")});
        bus.notifyRows(QStringLiteral("v2_products"), {QStringLiteral("b"), QStringLiteral("c")});
        bus.notify(QStringLiteral("v2_wallets"));
        bus.notifyRows(QStringLiteral("v2_wallets"), {QStringLiteral("x")});
        bus.notifyRows(QStringLiteral("v2_machines"), {}); // nothing written, nothing told
    });
    ASSERT_TRUE(waitUntil([&] { return changes.count() == 2; }));
    // The wait ends as soon as two changes are there. Pumping the loop once more gives a third,
    // unwanted one the chance to arrive before the exact count is checked.
    processEvents();
    ASSERT_EQ(changes.count(), 2);
    const auto products = changes.at(0).at(0).value<LocalDbChange>();
    EXPECT_EQ(products.table, QStringLiteral("v2_products"));
    EXPECT_FALSE(products.wholeTable);
    EXPECT_EQ(products.keys, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    const auto wallets = changes.at(1).at(0).value<LocalDbChange>();
    EXPECT_TRUE(wallets.wholeTable);
    EXPECT_TRUE(wallets.keys.isEmpty());
    // Watchers of table names see the same emissions.
    ASSERT_EQ(names.count(), 2);
    EXPECT_EQ(names.at(0).at(0).toString(), QStringLiteral("v2_products"));

    QStringList many;
    // The loop includes its upper bound, so it makes kMaxKeysPerChange + 1 distinct keys, one more
    // than a change may name. The bus then reports the whole table instead of a cut list of keys.
    for (int i = 0; i <= LocalDbChangeBus::kMaxKeysPerChange; ++i) many << QString::number(i);
    bus.batch([&] { bus.notifyRows(QStringLiteral("v2_products"), many); });
    ASSERT_TRUE(waitUntil([&] { return changes.count() == 3; }));
    EXPECT_TRUE(changes.at(2).at(0).value<LocalDbChange>().wholeTable);
}

class KeyedLiveListTest : public TempAppDirTest {
protected:
    // SQL run through this handle changes tables without a notice on the bus, so a live list goes
    // on showing its old values. Tests use that to see which rows a list reads again.
    TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
    // The counts of the list by product name.
    static QMap<QString, double> counts(const QList<ProductModel>& list) {
        // Keyed by name, so list order is lost and products of equal name would fold into one. A
        // test that cares about order compares it separately.
        QMap<QString, double> out;
        for (const ProductModel& p : list) out.insert(p.name, p.count);
        return out;
    }
};

TEST_F(KeyedLiveListTest, AChangeOfKnownRowsPatchesOnlyThoseRowsAndANewRowIsReadWhole) {
    auto& store = LocalProductStore::instance();
    const ProductModel tea = storeLocalProduct(kShop, QStringLiteral("شاي"), QStringLiteral("عام"), 10, 20);
    const ProductModel sugar = storeLocalProduct(kShop, QStringLiteral("سكر"), QStringLiteral("عام"), 12, 30);
    const ProductModel rice = storeLocalProduct(kShop, QStringLiteral("أرز"), QStringLiteral("عام"), 15, 40);
    // Left pending, the notices of the three setup writes could reach the watch below as extra
    // deliveries and upset the exact counts.
    processEvents();

    QObject owner;
    QList<QList<ProductModel>> deliveries;
    QList<LiveListPatch> patches;
    store.watchProducts(kShop, &owner, [&](const QList<ProductModel>& list, const LiveListPatch& patch) {
        deliveries << list;
        patches << patch;
    });
    ASSERT_EQ(deliveries.size(), 1); // the first read is there at once
    EXPECT_TRUE(patches.last().whole);
    const QList<ProductModel> first = deliveries.last();

    // A row changed behind the store's back is not read again by a change that names another row.
    db().execute(QStringLiteral("UPDATE v2_products SET count = 99 WHERE id = ?"), {*tea.documentId});
    // Sugar goes from 30 to 26. Tea is already 99 in the table but must still show 20, which
    // proves that the change naming sugar read sugar alone.
    store.adjustCount(kShop, *sugar.documentId, -4, QStringLiteral("dev"), QStringLiteral("op-sale"));
    ASSERT_TRUE(waitUntil([&] { return deliveries.size() == 2; }));
    EXPECT_EQ(counts(deliveries.last()), (QMap<QString, double>{{tea.name, 20}, {sugar.name, 26}, {rice.name, 40}}));
    QStringList order, firstOrder;
    for (const ProductModel& p : deliveries.last()) order << p.name;
    for (const ProductModel& p : first) firstOrder << p.name;
    EXPECT_EQ(order, firstOrder);
    // The delivery names the one row it re-read, at its place in the list.
    ASSERT_FALSE(patches.last().whole);
    ASSERT_EQ(patches.last().updated.size(), 1);
    // updated holds positions in the delivered list, so it must be used with the list of the same
    // delivery.
    EXPECT_EQ(deliveries.last().at(patches.last().updated.first()).name, sugar.name);
    EXPECT_TRUE(patches.last().removed.isEmpty());

    // markDeleted() takes the id before the shop, while adjustCount() takes the shop first. Both
    // are plain strings, so a swap would compile.
    store.markDeleted(*rice.documentId, kShop);
    ASSERT_TRUE(waitUntil([&] { return deliveries.size() == 3; }));
    EXPECT_EQ(counts(deliveries.last()), (QMap<QString, double>{{tea.name, 20}, {sugar.name, 26}}));
    EXPECT_FALSE(patches.last().whole);
    // removed holds document ids rather than positions, since a removed row has no place in the
    // new list.
    EXPECT_EQ(patches.last().removed, QStringList{*rice.documentId});

    // A new row has no place yet: the whole list is read on the worker and swapped in.
    const ProductModel salt = storeLocalProduct(kShop, QStringLiteral("ملح"), QStringLiteral("عام"), 5, 7);
    // The list has two rows after the deletion, so a size of 3 can only mean that salt has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return deliveries.last().size() == 3; }));
    // Tea jumps to 99 here because a whole read takes every row from the table, including the
    // update no notice told of.
    EXPECT_EQ(counts(deliveries.last()), (QMap<QString, double>{{tea.name, 99}, {sugar.name, 26}, {salt.name, 7}}));
    EXPECT_TRUE(patches.last().whole);
}

// A whole read runs on a worker while the main thread goes on writing. An answer read before a
// write holds the old count of that row, and showing it as it is would undo a patch already made.
TEST_F(KeyedLiveListTest, RowsWrittenWhileTheWorkerReadsAreNotLostWhenItsAnswerArrives) {
    auto& store = LocalProductStore::instance();
    QList<ProductModel> products;
    for (int i = 0; i < 300; ++i)
        products << storeLocalProduct(kShop, QStringLiteral("صنف %1").arg(i), QStringLiteral("عام"), 10, 100);
    processEvents();
    QObject owner;
    // Just the latest list is kept, because how many deliveries come, and of which kind, depends
    // on timing.
    QList<ProductModel> shown;
    store.watchProducts(kShop, &owner, [&](const QList<ProductModel>& list, const LiveListPatch&) { shown = list; });

    LocalDbChangeBus::instance().notify(QStringLiteral("v2_products")); // a whole read starts
    // Pumping events before each write lets patches and the worker's answer land between the
    // writes, in whatever order the run gives. Products 0 to 19 each lose one unit.
    for (int round = 0; round < 20; ++round) {
        processEvents();
        store.adjustCount(kShop, *products.at(round).documentId, -1, QStringLiteral("dev"), QStringLiteral("op"));
    }
    // The list must settle on what a direct read of the table returns; the wait allows for states
    // in between.
    ASSERT_TRUE(waitUntil([&] { return counts(shown) == counts(store.fetchProducts(kShop)); }));
    // Equality alone does not show that the sales were counted. Product 0 must have gone from 100
    // to 99.
    EXPECT_EQ(counts(shown).value(QStringLiteral("صنف 0")), 99);
}

// Both charges are signed amounts added to the balance: 100 - 30 = 70 for the machine and 500 + 50
// = 550 for the wallet.
TEST_F(KeyedLiveListTest, MachineAndWalletChargesPatchTheirLists) {
    LocalMachineStore::instance().upsertLocal(QStringLiteral("dev"), QStringLiteral("m1"),
                                              POSMachineModel{QStringLiteral("m1"), kShop, QStringLiteral("فوري"), 100},
                                              QStringLiteral("op"), kShop);
    WalletModel wallet;
    wallet.name = QStringLiteral("فودافون");
    wallet.currentBalance = 500;
    LocalWalletStore::instance().upsertLocal(QStringLiteral("dev"), QStringLiteral("w1"), QStringLiteral("op"), kShop,
                                             wallet);
    processEvents();
    QObject owner;
    double machineBalance = 0, walletBalance = 0;
    // value(0) returns a default model when the list is empty, so the callback is free of an
    // out-of-range access even if no row is delivered.
    LocalMachineStore::instance().watchMachines(
        kShop, &owner, [&](const QList<POSMachineModel>& list) { machineBalance = list.value(0).balance; });
    LocalWalletStore::instance().watchWallets(
        kShop, &owner, [&](const QList<WalletModel>& list) { walletBalance = list.value(0).currentBalance; });
    LocalMachineStore::instance().chargeLocal(QStringLiteral("dev"), QStringLiteral("m1"), QStringLiteral("op2"), kShop,
                                              -30);
    LocalWalletStore::instance().chargeLocal(QStringLiteral("dev"), QStringLiteral("w1"), QStringLiteral("op2"), kShop,
                                             50);
    EXPECT_TRUE(waitUntil([&] { return machineBalance == 70 && walletBalance == 550; }));
}

// Column names are merged like keys, but they hold only while each writer in the batch gave them.
// The wallet notice that names balance is followed by one without columns, so the set is emptied,
// and an empty set stands for any column, not for none.
TEST(ChangeBusRowsTest, HeldChangesNameTheirColumnsOnlyWhileEveryWriterDid) {
    auto& bus = LocalDbChangeBus::instance();
    QSignalSpy changes(&bus, &LocalDbChangeBus::changed);
    const QString products = QStringLiteral("v2_products");
    bus.batch([&] {
        bus.notifyRowColumns(products, {QStringLiteral("a")}, {QStringLiteral("count")});
        bus.notifyRowColumns(products, {QStringLiteral("b")}, {QStringLiteral("updated_at")});
        bus.notifyRowColumns(QStringLiteral("v2_wallets"), {QStringLiteral("w")}, {QStringLiteral("balance")});
        bus.notifyRows(QStringLiteral("v2_wallets"), {QStringLiteral("x")});
    });
    ASSERT_TRUE(waitUntil([&] { return changes.count() == 2; }));
    const auto counted = changes.at(0).at(0).value<LocalDbChange>();
    EXPECT_EQ(counted.columns, (QSet<QString>{QStringLiteral("count"), QStringLiteral("updated_at")}));
    // Categories depend on columns such as these. No overlap with count and updated_at means such
    // a reader may skip the change.
    EXPECT_FALSE(counted.touchesAny({QStringLiteral("category_name"), QStringLiteral("is_deleted")}));
    EXPECT_TRUE(counted.touchesAny({QStringLiteral("count")}));
    EXPECT_TRUE(counted.touchesAny({})) << "a reader of the whole row follows every change";
    const auto wallets = changes.at(1).at(0).value<LocalDbChange>();
    EXPECT_TRUE(wallets.columns.isEmpty()) << "a writer that did not say may have written any column";
    EXPECT_TRUE(wallets.touchesAny({QStringLiteral("name")}));
}

// Category names come from the products, so the category watch must follow product changes, but
// just those that can alter a name or hide a product. Each step checks the number of deliveries as
// well as the names.
TEST_F(KeyedLiveListTest, CategoriesFollowTheGoodsCategoriesButNotTheirStockCounts) {
    const ProductModel tea = storeLocalProduct(kShop, QStringLiteral("شاي"), QStringLiteral("مشروبات"), 10, 20);
    processEvents();
    QObject owner;
    QList<QStringList> deliveries;
    LocalCategoryStore::instance().watchCategories(kShop, &owner, [&](const QList<CategoryModel>& categories) {
        QStringList names;
        for (const CategoryModel& category : categories) names << category.name;
        deliveries << names;
    });
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(deliveries.last(), QStringList{QStringLiteral("مشروبات")});

    // A sale's stock move: the product list follows it, the categories are not read again.
    QList<LiveListPatch> patches;
    // The product watch also serves as a marker. Once it has its first read and the patch, the
    // stock change has gone through the bus, so a category count still at 1 means the change was
    // passed over and not merely late.
    LocalProductStore::instance().watchProducts(
        kShop, &owner, [&](const QList<ProductModel>&, const LiveListPatch& p) { patches << p; });
    LocalProductStore::instance().adjustCount(kShop, *tea.documentId, -3, QStringLiteral("dev"),
                                              QStringLiteral("op-1"));
    ASSERT_TRUE(waitUntil([&] { return patches.size() == 2; }));
    processEvents();
    EXPECT_EQ(deliveries.size(), 1);

    // The server's copy of the sold product coming back, with its new count only, is not followed either.
    ServerProductUpsert echo;
    echo.shopId = kShop;
    echo.productId = *tea.documentId;
    echo.documentId = *tea.documentId;
    // The copy differs from the stored product in its count alone, 20 - 3 = 17, so neither
    // category nor visibility changes.
    echo.product = tea;
    echo.product.count = 17;
    echo.deviceId = QStringLiteral("dev");
    echo.serverUpdatedAt = QStringLiteral("2026-01-02T10:00:00.000Z");
    LocalProductStore::instance().upsertManyFromServer({echo});
    // The product list does follow the server copy, which again shows that the change was
    // delivered before the categories are checked.
    ASSERT_TRUE(waitUntil([&] { return patches.size() == 3; }));
    processEvents();
    EXPECT_EQ(deliveries.size(), 1);

    // Moving the product to another category is followed, locally and from the server.
    LocalProductStore::instance().updateSharedLocal(kShop, *tea.documentId, tea.name, QStringLiteral("أعشاب"), 5, 10,
                                                    std::nullopt, QStringLiteral("dev"), QStringLiteral("op-2"));
    ASSERT_TRUE(waitUntil([&] { return deliveries.size() == 2; }));
    EXPECT_EQ(deliveries.last(), QStringList{QStringLiteral("أعشاب")});
    echo.product.categoryName = QStringLiteral("مشروبات ساخنة");
    // Each server copy carries a later time than the one before, so none of them arrives as older
    // data.
    echo.serverUpdatedAt = QStringLiteral("2026-01-03T10:00:00.000Z");
    LocalProductStore::instance().upsertManyFromServer({echo});
    ASSERT_TRUE(waitUntil([&] { return deliveries.size() == 3; }));
    EXPECT_EQ(deliveries.last(), QStringList{QStringLiteral("مشروبات ساخنة")});
    echo.mainVisible = false;
    echo.serverUpdatedAt = QStringLiteral("2026-01-04T10:00:00.000Z");
    LocalProductStore::instance().upsertManyFromServer({echo});
    ASSERT_TRUE(waitUntil([&] { return deliveries.size() == 4; }));
    EXPECT_TRUE(deliveries.last().isEmpty()) << "a hidden product names no category";
}

} // namespace

// A list that failed its first read has nothing to patch or append to. The next notice, though it
// names one row, must lead to a whole read, and appending starts after that.
TEST_F(KeyedLiveListTest, AnAppendingListUnreadAtFirstReadsWholeOnTheNextChangeThenAppends) {
    const auto storeEntry = [](const QString& id) {
        TransactionModel entry;
        entry.id = id;
        entry.type = QStringLiteral("أجل");
        entry.amount = 5;
        entry.debtType = QStringLiteral("له");
        LocalTransactionStore::instance().upsertLocal(QStringLiteral("dev"), id, QStringLiteral("op-") + id, kShop,
                                                      entry);
    };
    storeEntry(QStringLiteral("a"));
    storeEntry(QStringLiteral("b"));
    processEvents();
    // Renaming the table away makes the first read fail without touching the stored rows a and b.
    db().execute(QStringLiteral("ALTER TABLE v2_transactions RENAME TO v2_transactions_away"));

    QObject owner;
    QList<QStringList> deliveries;
    QList<LiveListPatch> patches;
    QStringList failures;
    LocalTransactionStore::instance().watchTransactions(
        kShop, &owner,
        [&](const QList<TransactionModel>& list, const LiveListPatch& patch) {
            QStringList ids;
            for (const TransactionModel& entry : list) ids << entry.id;
            deliveries << ids;
            patches << patch;
        },
        [&](const QString& message) { failures << message; });
    // The failure is reported before watchTransactions() returns, just as a good first read is
    // delivered at once.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(QStringLiteral("v2_transactions")));
    EXPECT_TRUE(deliveries.isEmpty());

    // One named row after a failed first read: the whole list, not that row alone.
    db().execute(QStringLiteral("ALTER TABLE v2_transactions_away RENAME TO v2_transactions"));
    storeEntry(QStringLiteral("c"));
    // deliveries is still empty here, so the wait must not call last() until the whole read has
    // landed.
    ASSERT_TRUE(waitUntil([&] { return !deliveries.isEmpty(); }));
    // Compared as a set, because this step is about which rows are there and not about their
    // order.
    EXPECT_EQ(QSet<QString>(deliveries.last().cbegin(), deliveries.last().cend()),
              (QSet<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(patches.last().whole);
    // Afterwards a new row joins at the end, without a whole read.
    storeEntry(QStringLiteral("0"));
    ASSERT_TRUE(waitUntil([&] { return deliveries.last().size() == 4; }));
    EXPECT_EQ(deliveries.last().last(), QStringLiteral("0"));
    EXPECT_FALSE(patches.last().whole);
    // Like updated, added holds positions: the fourth entry of the list is at 3.
    EXPECT_EQ(patches.last().added, QList<qsizetype>{3});
}
