/*
 * Exercises the local stores for treasuries, treasury links, machines, wallets, categories,
 * customers and debt transactions against one opened database. A first test drives all seven
 * through the same write, delete and write-again sequence, using lambdas that hide their differing
 * signatures. The remaining tests cover rules of single stores: balances, usage counters, merged
 * names, server versions and link lookup. The stores are singletons over the same database that
 * rowOf and the raw SQL read and change, so the steps within a test build on the rows left by the
 * steps before them.
 */
#include "local_db/local_category_store.h"
#include "local_db/local_customer_store.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_transaction_store.h"
#include "local_db/local_treasury_link_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/local_wallet_store.h"
#include "local_db/tavlem_local_database.h"
#include "support/temp_app_dir.h"

#include <QSignalSpy>

namespace {
const QString kEntityShop = QStringLiteral("shop-1");
const QString kEntityDevice = QStringLiteral("dev");

// Reads the row straight from its table, with no filter on shop or deletion, so soft deleted rows
// are seen as well; an id that was not stored gives an empty row. The table name is spliced in
// with arg() because an SQL placeholder can stand for a value but not for an identifier.
DbRow rowOf(const QString& table, const QString& id) {
    return TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table), {id});
}

// One store whose rows share the write / soft delete / revive shape.
struct StoreCase {
    const char* name;
    QString table;
    // Called twice with the same id, so it has to work both as a first insert and as a write over
    // a soft deleted row.
    std::function<void(const QString& id)> write;
    std::function<void(const QString& id)> remove;
    // Goes through the store's own fetch, so it shows what callers of the store see, while rowOf
    // shows what is really stored.
    std::function<QStringList()> liveIds;
};

// The lambdas capture nothing and reach their store only when called, so building the list touches
// no database. Each table name serves twice: rowOf reads from it, and the change signal must carry
// exactly that name.
QList<StoreCase> storeCases() {
    return {
        {"treasury", QStringLiteral("v2_treasuries"),
         [](const QString& id) {
             // The amount must not be close to zero: as the drawer test shows with 0.00009, such
             // an entry leaves no row, and the case would then find no live id.
             LocalTreasuryStore::instance().insertLocal(kEntityDevice, id, QStringLiteral("n"), QStringLiteral("op"),
                                                        kEntityShop, 10, QStringLiteral("t"), QStringLiteral("in"));
         },
         [](const QString& id) { LocalTreasuryStore::instance().markDeleted(kEntityDevice, id, kEntityShop); },
         [] {
             QStringList ids;
             for (const DbRow& r : LocalTreasuryStore::instance().fetchRows(kEntityShop))
                 ids << r.value("id").toString();
             return ids;
         }},
        {"treasury link", QStringLiteral("v2_treasury_links"),
         [](const QString& id) {
             // Without an entity id the link is held by its name alone, so the name must not be
             // blank; a link with neither is not kept.
             LocalTreasuryLinkStore::instance().upsertLocal(kEntityDevice, id, QStringLiteral("op"), kEntityShop,
                                                            std::nullopt, QStringLiteral("بقالة"),
                                                            QStringLiteral("category"), QStringLiteral("acc"));
         },
         [](const QString& id) { LocalTreasuryLinkStore::instance().markDeleted(kEntityDevice, id, kEntityShop); },
         [] {
             QStringList ids;
             for (const auto& l : LocalTreasuryLinkStore::instance().fetchLinks(kEntityShop)) ids << l.id;
             return ids;
         }},
        {"machine", QStringLiteral("v2_machines"),
         [](const QString& id) {
             LocalMachineStore::instance().upsertLocal(kEntityDevice, id,
                                                       POSMachineModel{id, kEntityShop, QStringLiteral("فوري"), 50},
                                                       QStringLiteral("op"), kEntityShop);
         },
         [](const QString& id) { LocalMachineStore::instance().markDeleted(kEntityDevice, id, kEntityShop); },
         [] {
             QStringList ids;
             for (const auto& m : LocalMachineStore::instance().fetchMachines(kEntityShop)) ids << m.documentId;
             return ids;
         }},
        {"wallet", QStringLiteral("v2_wallets"),
         [](const QString& id) {
             WalletModel w;
             w.documentId = id;
             w.name = QStringLiteral("فودافون");
             LocalWalletStore::instance().upsertLocal(kEntityDevice, id, QStringLiteral("op"), kEntityShop, w);
         },
         [](const QString& id) { LocalWalletStore::instance().markDeleted(kEntityDevice, id, kEntityShop); },
         [] {
             QStringList ids;
             for (const auto& w : LocalWalletStore::instance().fetchWallets(kEntityShop)) ids << w.documentId;
             return ids;
         }},
        {"category", QStringLiteral("v2_categories"),
         [](const QString& id) {
             LocalCategoryStore::instance().upsertLocal(CategoryModel{id, QStringLiteral("مشروبات")}, kEntityDevice, id,
                                                        QStringLiteral("op"), kEntityShop);
         },
         [](const QString& id) { LocalCategoryStore::instance().markDeleted(kEntityDevice, id, kEntityShop); },
         [] {
             QStringList ids;
             // Categories known only from goods carry no document id. One of those would show up
             // here as an empty string and fail the comparison, rather than go unnoticed.
             for (const auto& c : LocalCategoryStore::instance().fetchCategories(kEntityShop))
                 ids << c.documentId.value_or("");
             return ids;
         }},
        {"customer", QStringLiteral("v2_customers"),
         [](const QString& id) {
             CustomerModel c;
             c.id = id;
             c.name = QStringLiteral("أحمد");
             LocalCustomerStore::instance().upsertLocal(c, kEntityDevice, id, kEntityShop, QStringLiteral("op"));
         },
         [](const QString& id) { LocalCustomerStore::instance().markDeleted(kEntityDevice, id, kEntityShop); },
         [] {
             QStringList ids;
             for (const auto& c : LocalCustomerStore::instance().fetchCustomers(kEntityShop)) ids << c.id;
             return ids;
         }},
        {"debt transaction", QStringLiteral("v2_transactions"),
         [](const QString& id) {
             TransactionModel t;
             t.id = id;
             t.type = QStringLiteral("أجل");
             t.amount = 30;
             LocalTransactionStore::instance().upsertLocal(kEntityDevice, id, QStringLiteral("op"), kEntityShop, t);
         },
         [](const QString& id) { LocalTransactionStore::instance().markDeleted(kEntityDevice, id, kEntityShop); },
         [] {
             QStringList ids;
             for (const auto& t : LocalTransactionStore::instance().fetchTransactions(kEntityShop)) ids << t.id;
             return ids;
         }},
    };
}

// The tests compare whole results of one shared shop id, so the base fixture has to give each of
// them fresh tables. A treasury row of 10 left over from the first test, for example, would turn
// the expected drawer balance of 70 into 80.
class LocalEntityStoresTest : public TempAppDirTest {};
} // namespace

TEST_F(LocalEntityStoresTest, WriteSoftDeleteAndReviveKeepCreationTime) {
    for (const StoreCase& c : storeCases()) {
        SCOPED_TRACE(c.name);
        // Must exist before the first write, since a spy records only what is emitted after its
        // construction. A new one for each case keeps the signals recorded during earlier cases
        // out of the list.
        QSignalSpy changes(&LocalDbChangeBus::instance(), &LocalDbChangeBus::tableChanged);
        c.write(QStringLiteral("a"));
        EXPECT_EQ(c.liveIds(), QStringList{QStringLiteral("a")});
        const QString createdAt = rowOf(c.table, QStringLiteral("a")).value(QStringLiteral("created_at")).toString();
        // Without this check the comparison after the revival could pass on two empty strings.
        EXPECT_FALSE(createdAt.isEmpty());

        c.remove(QStringLiteral("a"));
        EXPECT_TRUE(c.liveIds().isEmpty());
        // Deletion only marks the row: it is gone from the store's fetch but still in the table,
        // with its flag and deletion time set.
        const DbRow deleted = rowOf(c.table, QStringLiteral("a"));
        EXPECT_EQ(deleted.value(QStringLiteral("is_deleted")).toLongLong(), 1);
        EXPECT_FALSE(deleted.value(QStringLiteral("deleted_at")).toString().isEmpty());

        // Writing the same id again must bring the marked row back. A write that replaced the row
        // as a whole would lose the first creation time, which is compared below.
        c.write(QStringLiteral("a"));
        EXPECT_EQ(c.liveIds(), QStringList{QStringLiteral("a")});
        EXPECT_EQ(rowOf(c.table, QStringLiteral("a")).value(QStringLiteral("created_at")).toString(), createdAt);
        // The signal need not have arrived by the time the write returns, hence the wait. It is an
        // ASSERT because first() on an empty list is not allowed.
        ASSERT_TRUE(waitUntil([&] { return !changes.isEmpty(); }));
        EXPECT_EQ(changes.first().first().toString(), c.table);
    }
}

TEST_F(LocalEntityStoresTest, DrawerBalanceAndLinkedAccountMoves) {
    auto& treasury = LocalTreasuryStore::instance();
    // The direction decides the sign, not the amount: -100 with "in" counts as +100. The direction
    // is also read without regard to case, as "in" here and "OUT" below both take effect.
    treasury.insertLocal(kEntityDevice, QStringLiteral("in-1"), {}, QStringLiteral("op"), kEntityShop, -100,
                         QStringLiteral("بيع"), QStringLiteral("in"));
    treasury.insertLocal(kEntityDevice, QStringLiteral("out-1"), {}, QStringLiteral("op"), kEntityShop, 30,
                         QStringLiteral("مصروف"), QStringLiteral("OUT"));
    treasury.insertLocal(kEntityDevice, QStringLiteral("tiny"), {}, QStringLiteral("op"), kEntityShop, 0.00009,
                         QStringLiteral("x"), QStringLiteral("IN"));
    // An account lives in the same table as the drawer's entries but holds its own balance, which
    // stays out of the drawer's: 100 - 30 gives 70, not 120 with the account's 50.
    treasury.upsertAccountLocal(kEntityDevice, QStringLiteral("acc"), {}, QStringLiteral("op"), kEntityShop, 50,
                                QStringLiteral("حساب البنك"));
    EXPECT_NEAR(treasury.balance(kEntityShop), 70, 0.0001);
    // The balance check cannot tell whether the tiny entry was stored, because 0.00009 lies within
    // its tolerance of 0.0001. The missing row proves that it was dropped.
    EXPECT_TRUE(rowOf(QStringLiteral("v2_treasuries"), QStringLiteral("tiny")).isEmpty());

    struct Move {
        const char* name;
        QString movementId;
        double amount;
        // The expected return value. True means that the move is in effect, which includes a
        // repeat of one applied earlier.
        bool applied;
        double balanceAfter;
    };
    // The moves share one account and depend on their order. From 50, taking 50.01 is refused and
    // leaves 50; taking 50 is allowed and leaves 0; the same movement id again reports success but
    // takes nothing more; the deposit then gives 20.
    const QList<Move> moves = {
        {"too large", QStringLiteral("m1"), -50.01, false, 50},
        {"exact", QStringLiteral("m2"), -50, true, 0},
        {"already applied", QStringLiteral("m2"), -50, true, 0},
        {"deposit", QStringLiteral("m3"), 20, true, 20},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(treasury.applyLinkedAccountMove(kEntityDevice, m.movementId, {}, QStringLiteral("op"), kEntityShop,
                                                  m.amount, QStringLiteral("تحويل"), QStringLiteral("acc")),
                  m.applied);
        // The account's balance is the amount column of its own row, so it is read from the table
        // and not from balance(), which covers the drawer.
        EXPECT_NEAR(rowOf(QStringLiteral("v2_treasuries"), QStringLiteral("acc")).value("amount").toDouble(),
                    m.balanceAfter, 0.0001);
    }
    // The movement's type follows from the sign of the amount, here -50.
    EXPECT_EQ(rowOf(QStringLiteral("v2_treasuries"), QStringLiteral("m2")).value("type").toString(),
              QStringLiteral("TREASURY_OUT"));
    // A refused move must leave no trace, neither on the account nor as a movement row.
    EXPECT_TRUE(rowOf(QStringLiteral("v2_treasuries"), QStringLiteral("m1")).isEmpty());
    // Even a deposit, which no lack of funds could stop, is refused when it comes with an empty
    // movement id and names an account that was not stored.
    EXPECT_FALSE(treasury.applyLinkedAccountMove(kEntityDevice, {}, {}, QStringLiteral("op"), kEntityShop, 5,
                                                 QStringLiteral("x"), QStringLiteral("missing")));
    // The applied moves add up to -30 and their rows sit in the same table, yet the drawer stays
    // at 70 rather than falling to 40.
    EXPECT_NEAR(treasury.balance(kEntityShop), 70, 0.0001);
}

TEST_F(LocalEntityStoresTest, WalletChargesCountUsagePerDayAndMonth) {
    auto& wallets = LocalWalletStore::instance();
    WalletModel w;
    w.documentId = QStringLiteral("w");
    w.name = QStringLiteral("محفظة");
    w.currentBalance = 1000;
    w.dailyUsage = 700;
    w.monthlyUsage = 900;
    // The stored day is long past while the stored month is the current one, so the first charge
    // with usage must restart the daily count but carry the monthly one on.
    w.lastUpdateDay = QStringLiteral("2000-01-01");
    w.lastUpdateMonth = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    wallets.upsertLocal(kEntityDevice, QStringLiteral("w"), QStringLiteral("op"), kEntityShop, w);

    const QDate today = QDate::currentDate();
    // The signed amount moves the balance, and the pair adds a positive usage on a given day,
    // whichever way the money goes.
    wallets.chargeLocal(kEntityDevice, QStringLiteral("w"), QStringLiteral("op"), kEntityShop, -300, {300, today});
    wallets.chargeLocal(kEntityDevice, QStringLiteral("w"), QStringLiteral("op"), kEntityShop, 100, {100, today});
    // Without a usage pair only the balance changes, so this 50 must not appear in either counter.
    wallets.chargeLocal(kEntityDevice, QStringLiteral("w"), QStringLiteral("op"), kEntityShop, 50);
    // Charging an id that has no wallet must pass without an error and leave the stored wallet as
    // it is.
    wallets.chargeLocal(kEntityDevice, QStringLiteral("nobody"), QStringLiteral("op"), kEntityShop, 50);
    const WalletModel charged = wallets.fetchWallets(kEntityShop).first();
    // Balance: 1000 - 300 + 100 + 50 = 850. Daily usage: the old 700 is dropped, leaving 300 + 100
    // = 400. Monthly usage: 900 + 400 = 1300.
    EXPECT_DOUBLE_EQ(charged.currentBalance, 850);
    EXPECT_DOUBLE_EQ(charged.dailyUsage, 400);
    EXPECT_DOUBLE_EQ(charged.monthlyUsage, 1300);
    EXPECT_EQ(charged.lastUpdateDay, QDate::currentDate().toString(Qt::ISODate));
    // The test sets no limit, so this is the default, and it has to survive the write and the
    // charges.
    EXPECT_DOUBLE_EQ(charged.maxDailyLimit, 60000);
}

TEST_F(LocalEntityStoresTest, CategoriesMergeStoredNamesWithGoodsNames) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    LocalCategoryStore::instance().upsertLocal(CategoryModel{std::nullopt, QStringLiteral("Drinks")}, kEntityDevice,
                                               QStringLiteral("c1"), QStringLiteral("op"), kEntityShop);
    for (const QString& category :
         {QStringLiteral(" drinks "), QStringLiteral("Snacks"), QStringLiteral("Snacks "), QStringLiteral("POS"),
          QStringLiteral(" pos"), QStringLiteral("wallets"), QStringLiteral("  ")}) {
        // The untrimmed category is part of the id, which keeps the rows for "Snacks" and "Snacks
        // " apart.
        db.execute(QStringLiteral("INSERT INTO v2_products (id, shop_id, name, category_name) VALUES (?, ?, 'x', ?)"),
                   {category + QStringLiteral("-p"), kEntityShop, category});
    }
    // Goods out of sight name no category.
    for (const QString& hidden : {QStringLiteral("main_visible"), QStringLiteral("is_active")})
        db.execute(QStringLiteral("INSERT INTO v2_products (id, shop_id, name, category_name, %1) "
                                  "VALUES (?, ?, 'x', 'Hidden', 0)")
                       .arg(hidden),
                   {QStringLiteral("hidden-") + hidden, kEntityShop});
    db.execute(QStringLiteral("INSERT INTO v2_products (id, shop_id, name, category_name, is_deleted) "
                              "VALUES ('gone', ?, 'x', 'Gone', 1)"),
               {kEntityShop});
    const QList<CategoryModel> categories = LocalCategoryStore::instance().fetchCategories(kEntityShop);
    // Names are merged after trimming and without regard to case, so " drinks " joins the stored
    // Drinks and both spellings of Snacks become one. POS in either case, wallets, blank names and
    // the names of hidden or deleted goods add nothing, which leaves two.
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories[0].name, QStringLiteral("Drinks"));
    EXPECT_EQ(categories[0].documentId, QStringLiteral("c1"));
    EXPECT_EQ(categories[1].name, QStringLiteral("Snacks"));
    // Only goods name this category, so there is no stored row whose id it could carry.
    EXPECT_FALSE(categories[1].documentId.has_value());
    EXPECT_TRUE(LocalCategoryStore::instance().hasProductsForCategory(QStringLiteral("Snacks"), kEntityShop));
    // Unlike the merge, this lookup does not trim the name it is given: goods exist under "Snacks"
    // and "Snacks ", but none with a leading blank.
    EXPECT_FALSE(LocalCategoryStore::instance().hasProductsForCategory(QStringLiteral(" Snacks"), kEntityShop));

    // A deleted category under another id moves onto the new id instead of clashing on its name.
    LocalCategoryStore::instance().markDeleted(kEntityDevice, QStringLiteral("c1"), kEntityShop);
    LocalCategoryStore::instance().upsertLocal(CategoryModel{std::nullopt, QStringLiteral("Drinks")}, kEntityDevice,
                                               QStringLiteral("c2"), QStringLiteral("op"), kEntityShop);
    EXPECT_EQ(LocalCategoryStore::instance().fetchCategories(kEntityShop).first().documentId, QStringLiteral("c2"));
}

TEST_F(LocalEntityStoresTest, PulledRowsOfTheStoredServerVersionAreLeftAlone) {
    CustomerModel c;
    c.id = QStringLiteral("c");
    c.name = QStringLiteral("أحمد");
    // An empty phone is written on purpose; it must read back as no phone at all.
    c.phone = QStringLiteral("");
    auto& customers = LocalCustomerStore::instance();
    const QString version = QStringLiteral("2024-05-01T10:00:00.000Z");
    customers.upsertLocal(c, kEntityDevice, QStringLiteral("c"), kEntityShop, std::nullopt, version);
    c.name = QStringLiteral("تغيير");
    // Carries a new name but the version already stored, so the live row must keep its old name.
    customers.upsertLocal(c, kEntityDevice, QStringLiteral("c"), kEntityShop, std::nullopt, version);
    EXPECT_EQ(customers.fetchCustomers(kEntityShop).first().name, QStringLiteral("أحمد"));
    EXPECT_FALSE(customers.fetchCustomers(kEntityShop).first().phone.has_value());
    customers.markDeleted(kEntityDevice, QStringLiteral("c"), kEntityShop);
    // Puts the known version back on the deleted row, whatever the deletion did to it. The next
    // write then meets an equal version, and only the deletion can explain why it goes through.
    // There is no WHERE because this customer is the only row.
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE v2_customers SET server_updated_at = ?"), {version});
    customers.upsertLocal(c, kEntityDevice, QStringLiteral("c"), kEntityShop, std::nullopt, version);
    EXPECT_EQ(customers.fetchCustomers(kEntityShop).first().name, QStringLiteral("تغيير"));

    TransactionModel t;
    t.type = QStringLiteral("أجل");
    t.amount = 10;
    auto& debts = LocalTransactionStore::instance();
    debts.upsertLocal(kEntityDevice, QStringLiteral("t1"), QStringLiteral("op"), kEntityShop, t, version);
    // The same rule for debts: 99 under the stored version must not replace 10.
    t.amount = 99;
    debts.upsertLocal(kEntityDevice, QStringLiteral("t1"), QStringLiteral("op"), kEntityShop, t, version);
    EXPECT_DOUBLE_EQ(debts.fetchTransactions(kEntityShop).first().amount, 10);
    // The list mixes an id with a leading blank, the plain id and an empty one; the odd entries
    // must not keep t1 from being archived. No version is passed, so the rule for equal versions
    // does not hold this change back.
    debts.setArchived(true, kEntityDevice, QStringLiteral("op"), kEntityShop,
                      {QStringLiteral(" t1"), QStringLiteral("t1"), {}});
    EXPECT_TRUE(debts.fetchTransactions(kEntityShop).first().isArchived);
}

TEST_F(LocalEntityStoresTest, TreasuryLinksResolveByIdThenByName) {
    auto& links = LocalTreasuryLinkStore::instance();
    links.upsertLocal(kEntityDevice, QStringLiteral("l1"), QStringLiteral("op"), kEntityShop, QStringLiteral("w-1"),
                      QStringLiteral(" vodafone "), QStringLiteral("wallet"), QStringLiteral("acc-1"));
    // Has neither an entity id nor a name once trimmed, so nothing could ever resolve to it, and
    // it is not kept.
    links.upsertLocal(kEntityDevice, QStringLiteral("l2"), QStringLiteral("op"), kEntityShop, std::nullopt,
                      QStringLiteral("   "), QStringLiteral("wallet"), QStringLiteral("acc-2"));
    EXPECT_EQ(links.fetchLinks(kEntityShop).size(), 1);
    EXPECT_EQ(links.resolve(kEntityShop, QStringLiteral("w-1"), {}, QStringLiteral("wallet"))->treasuryId,
              QStringLiteral("acc-1"));
    // No link has the id "other", so the name decides. Trimming and ignoring case make " VODAFONE"
    // equal to the stored " vodafone ".
    EXPECT_EQ(
        links.resolve(kEntityShop, QStringLiteral("other"), QStringLiteral(" VODAFONE"), QStringLiteral("wallet"))->id,
        QStringLiteral("l1"));
    // Both id and name would match, but the link is of type wallet, and the type must agree as
    // well.
    EXPECT_FALSE(
        links.resolve(kEntityShop, QStringLiteral("w-1"), QStringLiteral("vodafone"), QStringLiteral("machine")));
    // Blank keys count as absent and must not match anything.
    EXPECT_FALSE(links.resolve(kEntityShop, QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("wallet")));
}

// The category asked for by name (the damaged returns' one) is the shop's one
// row of that name: kept while live, brought back under its id once deleted;
// the file refuses a second row of the name, live or deleted.
TEST_F(LocalEntityStoresTest, ACategoryAskedForByNameIsTheOneRowOfThatName) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    auto& store = LocalCategoryStore::instance();
    const QString name = QStringLiteral("مرتجع هالك");
    // Queries anew at each call and does not filter on deletion, so it counts live and deleted
    // rows of the name alike.
    const auto rowsNamed = [&] {
        return db.select(QStringLiteral("SELECT id, is_deleted, operation_id FROM v2_categories "
                                        "WHERE shop_id = ? AND name = ?"),
                         {kEntityShop, name});
    };
    // No id is passed in: the store settles it and returns it, and the later calls must give the
    // same one.
    const QString made = store.ensureNamed(name, kEntityDevice, QStringLiteral("op-1"), kEntityShop);
    EXPECT_EQ(store.ensureNamed(name, kEntityDevice, QStringLiteral("op-2"), kEntityShop), made);
    ASSERT_EQ(rowsNamed().size(), 1);
    EXPECT_EQ(rowsNamed().first().value(QStringLiteral("operation_id")).toString(), QStringLiteral("op-1"))
        << "a live row is left as it is";

    store.markDeleted(kEntityDevice, made, kEntityShop);
    // Raw SQL goes past the store, so the refusal comes from the database itself. It holds even
    // while the existing row is deleted, which is why ensureNamed has to revive that row and
    // cannot add another.
    for (const int isDeleted : {0, 1})
        EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO v2_categories (id, shop_id, firebase_doc_id, name, "
                                               "is_deleted) VALUES ('other', ?, 'other', ?, ?)"),
                                {kEntityShop, name, isDeleted}),
                     std::exception)
            << isDeleted;
    EXPECT_EQ(store.ensureNamed(name, kEntityDevice, QStringLiteral("op-3"), kEntityShop), made);
    const DbRows rows = rowsNamed();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("is_deleted")).toLongLong(), 0);
    // The revival is a real write and takes the new operation id, unlike the call on the live row,
    // which left op-1 in place.
    EXPECT_EQ(rows.first().value(QStringLiteral("operation_id")).toString(), QStringLiteral("op-3"));
    EXPECT_EQ(store.fetchCategories(kEntityShop).size(), 1);
}
