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
const QString kShop = QStringLiteral("shop-1");
const QString kDev = QStringLiteral("dev");

DbRow rowOf(const QString& table, const QString& id) {
    return TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table), {id});
}

// One store whose rows share the write / soft delete / revive shape.
struct StoreCase {
    const char* name;
    QString table;
    std::function<void(const QString& id)> write;
    std::function<void(const QString& id)> remove;
    std::function<QStringList()> liveIds;
};

QList<StoreCase> storeCases() {
    return {
        {"treasury", QStringLiteral("v2_treasuries"),
         [](const QString& id) {
             LocalTreasuryStore::instance().insertLocal(kDev, id, QStringLiteral("n"), QStringLiteral("op"), kShop, 10,
                                                        QStringLiteral("t"), QStringLiteral("in"));
         },
         [](const QString& id) { LocalTreasuryStore::instance().markDeleted(kDev, id, kShop); },
         [] {
             QStringList ids;
             for (const DbRow& r : LocalTreasuryStore::instance().fetchRows(kShop)) ids << r.value("id").toString();
             return ids;
         }},
        {"treasury link", QStringLiteral("v2_treasury_links"),
         [](const QString& id) {
             LocalTreasuryLinkStore::instance().upsertLocal(kDev, id, QStringLiteral("op"), kShop, std::nullopt,
                                                            QStringLiteral("بقالة"), QStringLiteral("category"),
                                                            QStringLiteral("acc"));
         },
         [](const QString& id) { LocalTreasuryLinkStore::instance().markDeleted(kDev, id, kShop); },
         [] {
             QStringList ids;
             for (const auto& l : LocalTreasuryLinkStore::instance().fetchLinks(kShop)) ids << l.id;
             return ids;
         }},
        {"machine", QStringLiteral("v2_machines"),
         [](const QString& id) {
             LocalMachineStore::instance().upsertLocal(kDev, id, POSMachineModel{id, kShop, QStringLiteral("فوري"), 50},
                                                       QStringLiteral("op"), kShop);
         },
         [](const QString& id) { LocalMachineStore::instance().markDeleted(kDev, id, kShop); },
         [] {
             QStringList ids;
             for (const auto& m : LocalMachineStore::instance().fetchMachines(kShop)) ids << m.documentId;
             return ids;
         }},
        {"wallet", QStringLiteral("v2_wallets"),
         [](const QString& id) {
             WalletModel w;
             w.documentId = id;
             w.name = QStringLiteral("فودافون");
             LocalWalletStore::instance().upsertLocal(kDev, id, QStringLiteral("op"), kShop, w);
         },
         [](const QString& id) { LocalWalletStore::instance().markDeleted(kDev, id, kShop); },
         [] {
             QStringList ids;
             for (const auto& w : LocalWalletStore::instance().fetchWallets(kShop)) ids << w.documentId;
             return ids;
         }},
        {"category", QStringLiteral("v2_categories"),
         [](const QString& id) {
             LocalCategoryStore::instance().upsertLocal(CategoryModel{id, QStringLiteral("مشروبات")}, kDev, id,
                                                        QStringLiteral("op"), kShop);
         },
         [](const QString& id) { LocalCategoryStore::instance().markDeleted(kDev, id, kShop); },
         [] {
             QStringList ids;
             for (const auto& c : LocalCategoryStore::instance().fetchCategories(kShop)) ids << c.documentId.value_or("");
             return ids;
         }},
        {"customer", QStringLiteral("v2_customers"),
         [](const QString& id) {
             CustomerModel c;
             c.id = id;
             c.name = QStringLiteral("أحمد");
             LocalCustomerStore::instance().upsertLocal(c, kDev, id, kShop, QStringLiteral("op"));
         },
         [](const QString& id) { LocalCustomerStore::instance().markDeleted(kDev, id, kShop); },
         [] {
             QStringList ids;
             for (const auto& c : LocalCustomerStore::instance().fetchCustomers(kShop)) ids << c.id;
             return ids;
         }},
        {"debt transaction", QStringLiteral("v2_transactions"),
         [](const QString& id) {
             TransactionModel t;
             t.id = id;
             t.type = QStringLiteral("أجل");
             t.amount = 30;
             LocalTransactionStore::instance().upsertLocal(kDev, id, QStringLiteral("op"), kShop, t);
         },
         [](const QString& id) { LocalTransactionStore::instance().markDeleted(kDev, id, kShop); },
         [] {
             QStringList ids;
             for (const auto& t : LocalTransactionStore::instance().fetchTransactions(kShop)) ids << t.id;
             return ids;
         }},
    };
}

class LocalEntityStoresTest : public TempAppDirTest {};
} // namespace

TEST_F(LocalEntityStoresTest, WriteSoftDeleteAndReviveKeepCreationTime) {
    for (const StoreCase& c : storeCases()) {
        SCOPED_TRACE(c.name);
        QSignalSpy changes(&LocalDbChangeBus::instance(), &LocalDbChangeBus::tableChanged);
        c.write(QStringLiteral("a"));
        EXPECT_EQ(c.liveIds(), QStringList{QStringLiteral("a")});
        const QString createdAt = rowOf(c.table, QStringLiteral("a")).value(QStringLiteral("created_at")).toString();
        EXPECT_FALSE(createdAt.isEmpty());

        c.remove(QStringLiteral("a"));
        EXPECT_TRUE(c.liveIds().isEmpty());
        const DbRow deleted = rowOf(c.table, QStringLiteral("a"));
        EXPECT_EQ(deleted.value(QStringLiteral("is_deleted")).toLongLong(), 1);
        EXPECT_FALSE(deleted.value(QStringLiteral("deleted_at")).toString().isEmpty());

        c.write(QStringLiteral("a"));
        EXPECT_EQ(c.liveIds(), QStringList{QStringLiteral("a")});
        EXPECT_EQ(rowOf(c.table, QStringLiteral("a")).value(QStringLiteral("created_at")).toString(), createdAt);
        ASSERT_TRUE(waitUntil([&] { return !changes.isEmpty(); }));
        EXPECT_EQ(changes.first().first().toString(), c.table);
    }
}

TEST_F(LocalEntityStoresTest, DrawerBalanceAndLinkedAccountMoves) {
    auto& treasury = LocalTreasuryStore::instance();
    treasury.insertLocal(kDev, QStringLiteral("in-1"), {}, QStringLiteral("op"), kShop, -100, QStringLiteral("بيع"),
                         QStringLiteral("in"));
    treasury.insertLocal(kDev, QStringLiteral("out-1"), {}, QStringLiteral("op"), kShop, 30, QStringLiteral("مصروف"),
                         QStringLiteral("OUT"));
    treasury.insertLocal(kDev, QStringLiteral("tiny"), {}, QStringLiteral("op"), kShop, 0.00009, QStringLiteral("x"),
                         QStringLiteral("IN"));
    treasury.upsertAccountLocal(kDev, QStringLiteral("acc"), {}, QStringLiteral("op"), kShop, 50,
                                QStringLiteral("حساب البنك"));
    EXPECT_NEAR(treasury.balance(kShop), 70, 0.0001);
    EXPECT_TRUE(rowOf(QStringLiteral("v2_treasuries"), QStringLiteral("tiny")).isEmpty());

    struct Move { const char* name; QString movementId; double amount; bool applied; double balanceAfter; };
    const QList<Move> moves = {
        {"too large", QStringLiteral("m1"), -50.01, false, 50},
        {"exact", QStringLiteral("m2"), -50, true, 0},
        {"already applied", QStringLiteral("m2"), -50, true, 0},
        {"deposit", QStringLiteral("m3"), 20, true, 20},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(treasury.applyLinkedAccountMove(kDev, m.movementId, {}, QStringLiteral("op"), kShop, m.amount,
                                                  QStringLiteral("تحويل"), QStringLiteral("acc")),
                  m.applied);
        EXPECT_NEAR(rowOf(QStringLiteral("v2_treasuries"), QStringLiteral("acc")).value("amount").toDouble(),
                    m.balanceAfter, 0.0001);
    }
    EXPECT_EQ(rowOf(QStringLiteral("v2_treasuries"), QStringLiteral("m2")).value("type").toString(),
              QStringLiteral("TREASURY_OUT"));
    EXPECT_TRUE(rowOf(QStringLiteral("v2_treasuries"), QStringLiteral("m1")).isEmpty());
    EXPECT_FALSE(treasury.applyLinkedAccountMove(kDev, {}, {}, QStringLiteral("op"), kShop, 5, QStringLiteral("x"),
                                                 QStringLiteral("missing")));
    EXPECT_NEAR(treasury.balance(kShop), 70, 0.0001);
}

TEST_F(LocalEntityStoresTest, WalletChargesCountUsagePerDayAndMonth) {
    auto& wallets = LocalWalletStore::instance();
    WalletModel w;
    w.documentId = QStringLiteral("w");
    w.name = QStringLiteral("محفظة");
    w.currentBalance = 1000;
    w.dailyUsage = 700;
    w.monthlyUsage = 900;
    w.lastUpdateDay = QStringLiteral("2000-01-01");
    w.lastUpdateMonth = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    wallets.upsertLocal(kDev, QStringLiteral("w"), QStringLiteral("op"), kShop, w);

    wallets.chargeLocal(kDev, QStringLiteral("w"), QStringLiteral("op"), kShop, -300);
    wallets.chargeLocal(kDev, QStringLiteral("w"), QStringLiteral("op"), kShop, 100);
    wallets.chargeLocal(kDev, QStringLiteral("w"), QStringLiteral("op"), kShop, 50, false);
    wallets.chargeLocal(kDev, QStringLiteral("nobody"), QStringLiteral("op"), kShop, 50);
    const WalletModel charged = wallets.fetchWallets(kShop).first();
    EXPECT_DOUBLE_EQ(charged.currentBalance, 850);
    EXPECT_DOUBLE_EQ(charged.dailyUsage, 400);
    EXPECT_DOUBLE_EQ(charged.monthlyUsage, 1300);
    EXPECT_EQ(charged.lastUpdateDay, QDate::currentDate().toString(Qt::ISODate));
    EXPECT_DOUBLE_EQ(charged.maxDailyLimit, 60000);
}

TEST_F(LocalEntityStoresTest, CategoriesMergeStoredNamesWithGoodsNames) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    LocalCategoryStore::instance().upsertLocal(CategoryModel{std::nullopt, QStringLiteral("Drinks")}, kDev,
                                               QStringLiteral("c1"), QStringLiteral("op"), kShop);
    for (const QString& category : {QStringLiteral(" drinks "), QStringLiteral("Snacks"), QStringLiteral("POS"),
                                    QStringLiteral("wallets"), QStringLiteral("  ")}) {
        db.execute(QStringLiteral("INSERT INTO v2_products (id, shop_id, name, category_name) VALUES (?, ?, 'x', ?)"),
                   {category + QStringLiteral("-p"), kShop, category});
    }
    const QList<CategoryModel> categories = LocalCategoryStore::instance().fetchCategories(kShop);
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories[0].name, QStringLiteral("Drinks"));
    EXPECT_EQ(categories[0].documentId, QStringLiteral("c1"));
    EXPECT_EQ(categories[1].name, QStringLiteral("Snacks"));
    EXPECT_FALSE(categories[1].documentId.has_value());
    EXPECT_TRUE(LocalCategoryStore::instance().hasProductsForCategory(QStringLiteral("Snacks"), kShop));
    EXPECT_FALSE(LocalCategoryStore::instance().hasProductsForCategory(QStringLiteral(" Snacks"), kShop));

    // A deleted category under another id moves onto the new id instead of clashing on its name.
    LocalCategoryStore::instance().markDeleted(kDev, QStringLiteral("c1"), kShop);
    LocalCategoryStore::instance().upsertLocal(CategoryModel{std::nullopt, QStringLiteral("Drinks")}, kDev,
                                               QStringLiteral("c2"), QStringLiteral("op"), kShop);
    EXPECT_EQ(LocalCategoryStore::instance().fetchCategories(kShop).first().documentId, QStringLiteral("c2"));
}

TEST_F(LocalEntityStoresTest, PulledRowsOfTheStoredServerVersionAreLeftAlone) {
    CustomerModel c;
    c.id = QStringLiteral("c");
    c.name = QStringLiteral("أحمد");
    c.phone = QStringLiteral("");
    auto& customers = LocalCustomerStore::instance();
    const QString version = QStringLiteral("2024-05-01T10:00:00.000Z");
    customers.upsertLocal(c, kDev, QStringLiteral("c"), kShop, std::nullopt, version);
    c.name = QStringLiteral("تغيير");
    customers.upsertLocal(c, kDev, QStringLiteral("c"), kShop, std::nullopt, version);
    EXPECT_EQ(customers.fetchCustomers(kShop).first().name, QStringLiteral("أحمد"));
    EXPECT_FALSE(customers.fetchCustomers(kShop).first().phone.has_value());
    customers.markDeleted(kDev, QStringLiteral("c"), kShop);
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE v2_customers SET server_updated_at = ?"), {version});
    customers.upsertLocal(c, kDev, QStringLiteral("c"), kShop, std::nullopt, version);
    EXPECT_EQ(customers.fetchCustomers(kShop).first().name, QStringLiteral("تغيير"));

    TransactionModel t;
    t.type = QStringLiteral("أجل");
    t.amount = 10;
    auto& debts = LocalTransactionStore::instance();
    debts.upsertLocal(kDev, QStringLiteral("t1"), QStringLiteral("op"), kShop, t, version);
    t.amount = 99;
    debts.upsertLocal(kDev, QStringLiteral("t1"), QStringLiteral("op"), kShop, t, version);
    EXPECT_DOUBLE_EQ(debts.fetchTransactions(kShop).first().amount, 10);
    debts.setArchived(true, kDev, QStringLiteral("op"), kShop, {QStringLiteral(" t1"), QStringLiteral("t1"), {}});
    EXPECT_TRUE(debts.fetchTransactions(kShop).first().isArchived);
}

TEST_F(LocalEntityStoresTest, TreasuryLinksResolveByIdThenByName) {
    auto& links = LocalTreasuryLinkStore::instance();
    links.upsertLocal(kDev, QStringLiteral("l1"), QStringLiteral("op"), kShop, QStringLiteral("w-1"),
                      QStringLiteral(" vodafone "), QStringLiteral("wallet"), QStringLiteral("acc-1"));
    links.upsertLocal(kDev, QStringLiteral("l2"), QStringLiteral("op"), kShop, std::nullopt, QStringLiteral("   "),
                      QStringLiteral("wallet"), QStringLiteral("acc-2"));
    EXPECT_EQ(links.fetchLinks(kShop).size(), 1);
    EXPECT_EQ(links.resolve(kShop, QStringLiteral("w-1"), {}, QStringLiteral("wallet"))->treasuryId,
              QStringLiteral("acc-1"));
    EXPECT_EQ(links.resolve(kShop, QStringLiteral("other"), QStringLiteral(" VODAFONE"), QStringLiteral("wallet"))->id,
              QStringLiteral("l1"));
    EXPECT_FALSE(links.resolve(kShop, QStringLiteral("w-1"), QStringLiteral("vodafone"), QStringLiteral("machine")));
    EXPECT_FALSE(links.resolve(kShop, QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("wallet")));
}
