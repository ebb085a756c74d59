// The liquidity sheets' writes uploaded to the stand-in: the server holds the
// device's rows, a set balance reaches it while an edit without one (or an
// account's rename) leaves the server's balance alone, and a links save reports
// whether its upload went through.
#include "outbox_upload_fixture.h"

#include "local_db/local_category_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_treasury_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/local_liquidity_backend.h"
#include "operations/local_resource_backend.h"
#include "repositories/liquidity_repository.h"
#include "services/supabase_session_service.h"
#include "sync/outbox_sync_service.h"

#include <QCoroTask>

// Device writes go into the local database and its outbox first. A test sees them on the server
// only after a drain, so each comparison with server rows follows drainAll() or a save that drains
// by itself.
class LiquidityUploadTest : public OutboxUploadTest {
protected:
    // The saved shop id sits in a process-wide service and would otherwise carry over into the
    // next test.
    void TearDown() override {
        SupabaseSessionService::instance().clearSavedShopId();
        OutboxUploadTest::TearDown();
    }
    OperationContext context() const { return {shopId, deviceId, std::nullopt}; }
    double serverNumber(const QString& sql, const QList<QVariant>& params) const {
        return serverValue(sql, params).toDouble();
    }
    // The links save waits for a real drain of this shop.
    void wireDrain() {
        // Once this is wired, saving links can push the outbox by itself. The shop id is copied
        // into the callback, but the drain is held by reference, so the callback may run only
        // while this fixture exists.
        SupabaseSessionService::instance().setSavedShopId(shopId);
        const QString shop = shopId;
        LocalOutboxService::instance().setFlush(
            [shop, &drain = drain](int limit) { return drain.flushPending(limit, shop); });
    }
    // Whether the save's upload went through; "error: ..." when it threw (waitFor never ends on a task that throws).
    static QCoro::Task<QString> saveLinksOutcome(TreasuryLinksRequest request) {
        // The request is taken by value so that the coroutine owns it while suspended. Exceptions
        // are turned into text here because the waiting caller could not receive them.
        LiquidityRepository repository;
        try {
            co_return co_await repository.saveLinks(request) ? QStringLiteral("uploaded") : QStringLiteral("queued");
        } catch (const std::exception& e) {
            co_return QStringLiteral("error: ") + QString::fromUtf8(e.what());
        }
    }
    QString linksSave(const TreasuryLinksRequest& request) { return QCoro::waitFor(saveLinksOutcome(request)); }

    LocalLiquidityBackend liquidity;
};

// Traces three drawer operations. 1000 goes in, 400 moves to the account, and setting the drawer
// to 500 is recorded as a movement of the difference, not as an overwritten balance.
TEST_F(LiquidityUploadTest, AnAccountItsTransferAndADrawerSetReachTheServer) {
    const QString account = liquidity.addAccount(context(), QStringLiteral("خزنة المحل"));
    liquidity.moveDrawer({context(), 1000, false, {}});
    liquidity.transfer({context(), account, QStringLiteral("خزنة المحل"), 400, true});
    liquidity.setDrawer(context(), 500);
    drainAll();

    // Sorting by type and then amount fixes the order: ACCOUNT, IN, then the two OUT rows with 100
    // before 400. The indexes below depend on it.
    const auto rows = server(QStringLiteral("SELECT type, amount, title, note FROM v2_treasuries WHERE shop_id = $1 "
                                            "AND NOT is_deleted ORDER BY type, amount"),
                             {shopId});
    ASSERT_EQ(rows.size(), 4) << rows.size();
    EXPECT_EQ(rows[0].value("type").toString(), QStringLiteral("ACCOUNT"));
    EXPECT_DOUBLE_EQ(rows[0].value("amount").toDouble(), 400);
    EXPECT_EQ(rows[0].value("title").toString(), QStringLiteral("خزنة المحل"));
    EXPECT_EQ(rows[0].value("note").toString(), QStringLiteral("TREASURY_ACCOUNT"));
    EXPECT_EQ(rows[1].value("type").toString(), QStringLiteral("IN"));
    EXPECT_DOUBLE_EQ(rows[1].value("amount").toDouble(), 1000);
    // The transfer's movement, then the set: 1000 - 400 = 600 brought to 500.
    EXPECT_EQ(rows[2].value("type").toString(), QStringLiteral("OUT"));
    EXPECT_DOUBLE_EQ(rows[2].value("amount").toDouble(), 100);
    EXPECT_EQ(rows[2].value("title").toString(), QStringLiteral("تعيين رصيد الدرج إلى 500.00"));
    // The transfer shows twice on the server: as the account's balance of 400 and as this movement
    // out of the drawer.
    EXPECT_DOUBLE_EQ(rows[3].value("amount").toDouble(), 400);
    EXPECT_EQ(rows[3].value("title").toString(), QStringLiteral("إيداع إلى خزنة: خزنة المحل"));

    // The last argument is the direction: false takes the 400 back out of the account before it is
    // deleted.
    liquidity.transfer({context(), account, QStringLiteral("خزنة المحل"), 400, false});
    liquidity.deleteAccount(context(), account);
    drainAll();
    // Deletion is a mark on the row, which itself stays on the server.
    EXPECT_EQ(
        serverValue(QStringLiteral("SELECT is_deleted::text FROM v2_treasuries WHERE firebase_doc_id = $1"), {account}),
        QStringLiteral("true"));
}

// Tells apart an edit that carries a balance from one that does not. An upload without one must
// leave the column out, or the device's outdated figure would replace what other devices booked.
TEST_F(LiquidityUploadTest, ASetBalanceReachesTheServerAndAnEditWithoutOneKeepsTheServers) {
    LocalWalletBackend wallets;
    LocalMachineBackend machines;
    const QString wallet = wallets.add(context(), QStringLiteral("فودافون"));
    const QString machine = machines.add(context(), QStringLiteral("فوري"));
    // The wallet and the machine must exist on the server before the updates below can change
    // them, and their own uploads must not come after those updates.
    drainAll();
    // Another device's top-ups reached the server meanwhile.
    backend.sql(QStringLiteral("UPDATE v2_wallets SET current_balance = 900, daily_usage = 900 WHERE id = $1"),
                {wallet});
    backend.sql(QStringLiteral("UPDATE v2_machines SET balance = 300 WHERE id = $1"), {machine});

    // std::nullopt means that the user set no balance. The name and the limits still go up, while
    // 900 and 300 stay as the server has them.
    liquidity.editWallet({context(), wallet, QStringLiteral("فودافون كاش"), std::nullopt, 60000, 150000});
    liquidity.editMachine({context(), machine, QStringLiteral("فوري 2"), std::nullopt});
    drainAll();
    EXPECT_DOUBLE_EQ(serverNumber(QStringLiteral("SELECT current_balance FROM v2_wallets WHERE id = $1"), {wallet}),
                     900);
    EXPECT_DOUBLE_EQ(serverNumber(QStringLiteral("SELECT max_monthly_limit FROM v2_wallets WHERE id = $1"), {wallet}),
                     150000);
    EXPECT_EQ(serverValue(QStringLiteral("SELECT name FROM v2_machines WHERE id = $1"), {machine}),
              QStringLiteral("فوري 2"));
    EXPECT_DOUBLE_EQ(serverNumber(QStringLiteral("SELECT balance FROM v2_machines WHERE id = $1"), {machine}), 300);

    // Now a balance is given, and the server must take it over its own.
    liquidity.editWallet({context(), wallet, QStringLiteral("فودافون كاش"), 250, 60000, 150000});
    liquidity.editMachine({context(), machine, QStringLiteral("فوري 2"), 0});
    drainAll();
    EXPECT_DOUBLE_EQ(serverNumber(QStringLiteral("SELECT current_balance FROM v2_wallets WHERE id = $1"), {wallet}),
                     250);
    // Setting the balance leaves the day's usage alone, so the 900 booked by the other device
    // survives.
    EXPECT_DOUBLE_EQ(serverNumber(QStringLiteral("SELECT daily_usage FROM v2_wallets WHERE id = $1"), {wallet}), 900);
    // 0 is a balance like any other and must not be taken for "none given".
    EXPECT_DOUBLE_EQ(serverNumber(QStringLiteral("SELECT balance FROM v2_machines WHERE id = $1"), {machine}), 0);
    liquidity.deleteMachine(context(), machine);
    drainAll();
    EXPECT_EQ(serverValue(QStringLiteral("SELECT is_deleted::text FROM v2_machines WHERE id = $1"), {machine}),
              QStringLiteral("true"));
}

TEST_F(LiquidityUploadTest, ARenamedAccountKeepsTheBalanceTheServerBooked) {
    const QString account = liquidity.addAccount(context(), QStringLiteral("خزنة"));
    drainAll();
    // Another till's sale, booked on the account, reached the server meanwhile.
    backend.sql(QStringLiteral("UPDATE v2_treasuries SET amount = 700 WHERE id = $1"), {account});

    // The device knows nothing of the 700. If the rename sent the account's whole row, its amount
    // would overwrite the server's.
    liquidity.renameAccount(context(), account, QStringLiteral("خزنة المحل"));
    drainAll();
    const auto row = server(QStringLiteral("SELECT title, amount FROM v2_treasuries WHERE id = $1"), {account});
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row[0].value("title").toString(), QStringLiteral("خزنة المحل"));
    EXPECT_DOUBLE_EQ(row[0].value("amount").toDouble(), 700);
}

// Covers both answers of a links save, with the server reachable and with it stopped. In the
// second case the change must be kept on the device and wait in the outbox.
TEST_F(LiquidityUploadTest, ALinksSaveTellsWhetherItsUploadWentThrough) {
    // Needed before the first save, which reports the result of the drain set up here.
    wireDrain();
    LocalCategoryStore::instance().upsertLocal(CategoryModel{QStringLiteral("cat-1"), QStringLiteral("شواحن")},
                                               deviceId, QStringLiteral("cat-1"), newId(), shopId);
    const QString account = liquidity.addAccount(context(), QStringLiteral("خزنة"));
    // The link refers to the category and the account, so both are sent ahead of it.
    drainAll();
    const TreasuryLinkSource chargers{QStringLiteral("category"), QStringLiteral("cat-1"), QStringLiteral("شواحن")};
    EXPECT_EQ(linksSave({{}, account, {chargers}}), QStringLiteral("uploaded"));
    EXPECT_EQ(
        serverValue(QStringLiteral("SELECT treasury_id FROM v2_treasury_links WHERE shop_id = $1 AND NOT is_deleted"),
                    {shopId}),
        account);

    backend.stop();
    // Shortens the wait for a server that no longer answers.
    client->setDefaultTimeout(1000);
    // An empty list of sources removes the link saved before, which queues a deletion.
    EXPECT_EQ(linksSave({{}, account, {}}), QStringLiteral("queued"));
    // Stored and queued all the same.
    EXPECT_EQ(LiquidityRepository().links(shopId).size(), 0);
    // Exactly one deletion is waiting: the change was neither lost nor queued twice.
    EXPECT_EQ(TavlemLocalDatabase::instance()
                  .openedDatabase()
                  .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM local_outbox_operations WHERE action = "
                                            "'delete_treasury_link' AND status <> 'applied'"))
                  .value("n")
                  .toInt(),
              1);
}
