/*
 * Runs LocalMirrorSyncService against the fixture's test server and checks two things: which rows
 * reach the local database and which stages the service publishes on the way. The fixture stores
 * each published progress value in a list, and a test notes the list's length before it acts so
 * that it can read back only the stages that followed. Connection changes come from a monitor
 * injected through a factory, while server changes are made with SQL, REST or RPC calls. The tests
 * that begin with a settled mirror wait for both pull passes and for the realtime channels, since
 * a change made earlier could be picked up by the first pull instead of the path under test.
 */
#include "outbox_upload_fixture.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "support/await_task.h"
#include "sync/mirror/connectivity_monitor.h"
#include "sync/mirror/local_mirror_sync_service.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/outbox_sync_service.h"

#include <QUuid>

namespace {
using namespace std::chrono_literals;

// Connection reports the test makes.
class TestConnectivity : public ConnectivityMonitor {
public:
    // The service builds its monitor through the factory, so this pointer is how a test reaches
    // that instance. It is null until the factory has run.
    static inline TestConnectivity* current = nullptr;
    TestConnectivity() { current = this; }
    ~TestConnectivity() override {
        // Clears the pointer only if it still refers to this object, so destroying an older
        // monitor after a newer one was built leaves the newer one reachable.
        if (current == this) current = nullptr;
    }
    void report(const QStringList& kinds) { emit changed(kinds); }
};

class MirrorServiceTest : public OutboxUploadTest {
protected:
    void SetUp() override {
        OutboxUploadTest::SetUp();
        // A short wait lets the deferred pass follow the first one almost at once. A test that
        // needs the gap to stay open calls setTimings again before it starts auto sync.
        setTimings(50ms);
        sync().setConnectivityFactory([] { return std::make_unique<TestConnectivity>(); });
        QObject::connect(&sync(), &LocalMirrorSyncService::progressChanged, &m_watch, [this] {
            const auto progress = sync().progress();
            if (progress)
                m_progress << *progress;
            else
                m_cleared << m_progress.size();
        });
    }
    void TearDown() override {
        // Sync is stopped and waited for first, so that no pass is still running while the base
        // fixture is taken down.
        awaitTask(sync().stopAutoSyncAndWait());
        OutboxUploadTest::TearDown();
    }
    LocalMirrorSyncService& sync() { return m_sync; }
    const LocalMirrorSyncService& sync() const { return m_sync; }
    void setTimings(std::chrono::milliseconds deferredPass) {
        // The flush interval is longer than any single wait in these tests, and the debounce is
        // long enough for statements sent back to back to fall into one drain.
        sync().setTimings({.deferredPassDelay = deferredPass,
                           .flushInterval = 60000ms,
                           .targetDebounce = 250ms,
                           .reconnectBase = 100ms,
                           .reconnectMax = 2000ms});
    }
    TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
    // Meant for queries of one column: gives the value as text, so a count compares with "1" and
    // not 1. A missing row and a NULL both come back as an empty string.
    QString local(const QString& sql, const QVariantList& args = {}) {
        const DbRow row = db().selectOne(sql, args);
        return row.isEmpty() ? QString() : row.first().toString();
    }
    static QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    // The running stages published so far, from position `from`.
    QStringList stagesSince(qsizetype from = 0) const {
        QStringList stages;
        for (qsizetype i = from; i < m_progress.size(); ++i)
            if (m_progress.at(i).running && (stages.isEmpty() || stages.last() != m_progress.at(i).target))
                stages << m_progress.at(i).target;
        return stages;
    }
    // The stage ran (since position `from`) and nothing runs now.
    bool stageFinished(const QString& target, qsizetype from = 0) const {
        return stagesSince(from).contains(target) && !sync().progress().has_value();
    }
    // Starts auto sync and waits for both passes of the first pull.
    void startAndSettle() {
        // Warehouses is the last stage of the deferred pass, so once it has run and progress is
        // empty, both passes are over.
        awaitTask(sync().startAutoSync(shopId));
        ASSERT_TRUE(waitUntil([&] { return stageFinished("warehouses"); }, 20000))
            << stagesSince().join(",").toStdString();
        ASSERT_TRUE(waitUntil([&] { return realtimeReady(); }, 10000));
    }
    bool realtimeReady() {
        for (RealtimeChannel* channel : client->realtime().channels())
            if (!channel->isJoined()) return false;
        // The exact count matters as well as the joined state: with no channels yet, the loop
        // above finds nothing to reject. A change in the number of channels has to be matched
        // here.
        return client->realtime().channels().size() == 15;
    }

    LocalMirrorSyncService m_sync{drain, pullers};
    // Context object of the progress connection. Declared after m_sync, it is destroyed before it,
    // which disconnects the recording lambda before the service goes away.
    QObject m_watch;
    QList<MirrorSyncProgress> m_progress;
    QList<qsizetype> m_cleared;
};

TEST_F(MirrorServiceTest, TheFirstPullRunsTheSalesPageTablesFirstAndTheRestAfterTheWait) {
    startAndSettle();
    // The first pass ends with treasury_links and the deferred one begins with invoices. The
    // comparison is exact, so a new or moved stage must be entered here too.
    EXPECT_EQ(stagesSince(), (QStringList{"outbox", "categories", "products", "wallets", "machines", "treasuries",
                                          "treasury_links", "invoices", "invoice_deletions", "outbox_deletions",
                                          "customers", "transactions", "maintenance", "warehouses"}));
    // The same shop again starts nothing.
    const qsizetype before = m_progress.size();
    // The leading space shows that the id is normalised before it is compared with the running
    // shop.
    awaitTask(sync().startAutoSync(QStringLiteral(" ") + shopId));
    processEvents();
    EXPECT_EQ(m_progress.size(), before);
}

TEST_F(MirrorServiceTest, ALostConnectionBlocksSyncAndARegainedOneFlushesAndPullsTheCatalogue) {
    startAndSettle();
    TestConnectivity::current->report({"none"});
    // There is no wait here: the blocked state must already be set when the emitted signal
    // returns.
    ASSERT_TRUE(sync().progress());
    EXPECT_TRUE(sync().progress()->blocked);
    EXPECT_EQ(sync().progress()->target, "network");
    EXPECT_EQ(sync().progress()->message, "Server connection unavailable");

    // Two customers queued while offline: one whose attempts failed for want of the network and now waits
    // minutes for its next one, one the server refused; only the first is due once the network is back.
    const QString waiting = newId();
    const QString refused = newId();
    for (const auto& [operation, error] : {std::pair{waiting, QStringLiteral("network Connection closed")},
                                           std::pair{refused, QStringLiteral("23514 check violation")}}) {
        queue("upsert_customer", "v2_customers", operation,
              {{"docId", newId()}, {"customer", QVariantMap{{"name", operation}}}});
        // Repeated failures push the next retry far ahead, so a prompt upload can only come from
        // the reconnect. The two operations differ in their error text, which is what separates a
        // network failure from a refusal.
        for (int attempt = 0; attempt < 8; ++attempt)
            LocalOutboxService::instance().markFailed(error, operation, shopId);
    }
    drain.setClock({}); // the present, not the fixture's day ahead
    const QString refusedRetry =
        local("SELECT next_retry_at FROM local_outbox_operations WHERE operation_id = ?", {refused});

    const qsizetype from = m_progress.size();
    // A list that holds "none" beside a real connection still counts as online.
    TestConnectivity::current->report({"wifi", "none"});
    EXPECT_FALSE(sync().progress()); // online again
    ASSERT_TRUE(waitUntil([&] { return stageFinished("categories", from); }));
    // The catalogue first; the uploaded customer's own pull may follow.
    EXPECT_EQ(stagesSince(from).mid(0, 2), (QStringList{"products", "categories"}));
    EXPECT_TRUE(waitUntil([&] { return status(waiting) == "applied"; })) << status(waiting).toStdString();
    EXPECT_EQ(status(refused), "failed");
    // The status alone would not prove much, because another failed attempt would also read
    // "failed". An unchanged retry time shows that the operation was neither made due nor tried
    // again.
    EXPECT_EQ(local("SELECT next_retry_at FROM local_outbox_operations WHERE operation_id = ?", {refused}),
              refusedRetry);
}

TEST_F(MirrorServiceTest, ChangesOfOneQuietSpellArePulledByIdInOneDrainAndOneBusBatch) {
    const QString customer = newId();
    const QString invoice = newId();
    server("INSERT INTO v2_customers (id, shop_id, firebase_doc_id, name) VALUES ($1, $2, $1, 'سعيد')",
           {customer, shopId});
    server(
        "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, total_amount) "
        "VALUES ($1, $2, $1, 'S-1', 'SALE', 10)",
        {invoice, shopId});
    startAndSettle();

    bool customerChangeSawTheNewLine = false;
    bool invoicesSeen = false;
    const qsizetype from = m_progress.size();
    // The bus is a singleton that outlives this test. Destroying the probe disconnects the lambda
    // before the locals it captures by reference are gone.
    QObject probe;
    QObject::connect(&LocalDbChangeBus::instance(), &LocalDbChangeBus::changed, &probe,
                     [&](const LocalDbChange& change) {
                         // Only the drain's notices count, not a late one of the first pull.
                         if (!stagesSince(from).contains("invoices")) return;
                         if (change.table == "v2_customers")
                             customerChangeSawTheNewLine =
                                 local("SELECT count(*) FROM v2_invoice_items WHERE invoice_id = ?", {invoice}) == "1";
                         if (change.table == "v2_invoices") invoicesSeen = true;
                     });
    server("UPDATE v2_customers SET phone = '0100' WHERE id = $1", {customer});
    // Only a line is inserted and the invoice row stays untouched, so the change to the child
    // table has to lead to a pull of its invoice.
    server(
        "INSERT INTO v2_invoice_items (shop_id, invoice_id, product_name, quantity, price_sell) "
        "VALUES ($1, $2, 'شاي', 1, 10)",
        {shopId, invoice});
    ASSERT_TRUE(waitUntil([&] { return invoicesSeen && !sync().progress(); }, 10000));
    EXPECT_EQ(stagesSince(from), (QStringList{"customers", "invoices"}));
    EXPECT_EQ(local("SELECT phone FROM v2_customers WHERE id = ?", {customer}), "0100");
    EXPECT_TRUE(customerChangeSawTheNewLine); // both tables were told after the whole drain

    // A stock movement pulls every warehouse table.
    const QString warehouse = newId();
    server("INSERT INTO v2_warehouses (id, shop_id, name) VALUES ($1, $2, 'مخزن')", {warehouse, shopId});
    server("INSERT INTO v2_stock_movements (shop_id, movement_type, quantity, warehouse_id) VALUES ($1, 'in', 3, $2)",
           {shopId, warehouse});
    ASSERT_TRUE(
        waitUntil([&] { return local("SELECT count(*) FROM v2_stock_movements WHERE shop_id = ?", {shopId}) == "1"; }));
    // Read without a further wait, so the warehouse must be stored by the time its movement is
    // visible.
    EXPECT_EQ(local("SELECT name FROM v2_warehouses WHERE id = ?", {warehouse}), QStringLiteral("مخزن"));
}

TEST_F(MirrorServiceTest, ChannelsBackAfterALostConnectionCatchUpOnWhatTheyMissed) {
    const QString product = seedProduct("P", 15);
    startAndSettle();
    backend.dropRealtimeSockets(1500);
    ASSERT_TRUE(waitUntil([&] { return sync().progress() && sync().progress()->target == "realtime"; }));
    EXPECT_EQ(sync().progress()->message, "Server sync is currently unavailable");
    EXPECT_TRUE(sync().progress()->blocked);
    // Changes made while no channel listens.
    server("UPDATE v2_products SET price_sell = 145 WHERE id = $1", {product});
    const QString customer = newId();
    server("INSERT INTO v2_customers (id, shop_id, firebase_doc_id, name) VALUES ($1, $2, $1, 'منى')",
           {customer, shopId});

    // Products belong to the first pass and customers to the deferred one, so the catch-up has to
    // reach tables of both.
    ASSERT_TRUE(waitUntil(
        [&] {
            return local("SELECT price_sell FROM v2_products WHERE id = ?", {product}) == "145" &&
                   local("SELECT name FROM v2_customers WHERE id = ?", {customer}) == QStringLiteral("منى");
        },
        20000));
}

TEST_F(MirrorServiceTest, DeletionsMadeWhileTheDeviceWasStoppedReachItWhenItStarts) {
    const QString debt = newId();
    const QString customer = newId();
    server(
        "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, debt_type, person_name) "
        "VALUES ($1, $2, $1, 'أجل', 50, 'عليه', 'سعيد')",
        {debt, shopId});
    server("INSERT INTO v2_customers (id, shop_id, firebase_doc_id, name) VALUES ($1, $2, $1, 'سعيد')",
           {customer, shopId});
    startAndSettle();
    // Proves that the row was mirrored as live; a missing row would give an empty string and fail
    // here.
    ASSERT_EQ(local("SELECT is_deleted FROM v2_transactions WHERE id = ?", {debt}), "0");
    // With sync stopped, no channel can deliver the deletions below, so only the next start can
    // bring them.
    awaitTask(sync().stopAutoSyncAndWait());

    // As the uploads delete: a REST deletion and the permanent deletion of a customer.
    awaitTask(client->from("v2_transactions").remove().eq("shop_id", shopId).eq("id", debt).execute());
    awaitTask(client->rpc("v2_delete_customer_permanently", {{"p_shop_id", shopId}, {"p_customer_id", customer}}));

    // Without this, the warehouses entry of the first run would satisfy startAndSettle before the
    // second pull had finished.
    m_progress.clear();
    startAndSettle();
    // A deletion leaves the local row in place and sets its flag.
    EXPECT_EQ(local("SELECT is_deleted FROM v2_transactions WHERE id = ?", {debt}), "1");
    EXPECT_EQ(local("SELECT is_deleted FROM v2_customers WHERE id = ?", {customer}), "1");
}

TEST_F(MirrorServiceTest, AResetRefusesABlankShopAndAFailingStageKeepsWhatWasPulledBeforeIt) {
    server("INSERT INTO v2_categories (id, shop_id, firebase_doc_id, name) VALUES ('c1', $1, 'c1', 'عام')", {shopId});
    seedProduct("P", 3);
    server("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number) VALUES ('i1', $1, 'i1', 'S-1')",
           {shopId});
    startAndSettle();

    try {
        awaitTask(sync().resetLocalDataAndReload("  "));
        FAIL() << "expected a refusal";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("لم يتم تحديد المحل الحالي"));
    }
    // A refused reset must leave the running sync as it was.
    EXPECT_TRUE(sync().isAutoSyncRunning());

    // The fault is armed for many requests, so that a repeated request for customers fails too.
    backend.armFault(
        QJsonObject{{"mode", "status_500"}, {"path", "/rest/v1/v2_customers"}, {"method", "GET"}, {"times", 20}});
    EXPECT_ANY_THROW(awaitTask(sync().resetLocalDataAndReload(shopId)));
    // Categories, products and invoices all come before customers in the stage order, so their
    // rows must be present although the reset as a whole threw.
    EXPECT_EQ(local("SELECT count(*) FROM v2_categories WHERE shop_id = ?", {shopId}), "1");
    EXPECT_EQ(local("SELECT count(*) FROM v2_products WHERE shop_id = ?", {shopId}), "1");
    EXPECT_EQ(local("SELECT count(*) FROM v2_invoices WHERE shop_id = ?", {shopId}), "1");
    EXPECT_EQ(local("SELECT count(*) FROM v2_transactions WHERE shop_id = ?", {shopId}), "0");
    EXPECT_TRUE(sync().isAutoSyncRunning());
    backend.clearFaults();
}

TEST_F(MirrorServiceTest, AStopDuringTheWaitBetweenThePassesRunsNoDeferredPass) {
    setTimings(60000ms);
    awaitTask(sync().startAutoSync(shopId));
    // startAndSettle cannot be used here, as it waits for warehouses, which lies beyond the
    // one-minute gap. Once treasury_links is done and progress is empty, the service is inside
    // that gap.
    ASSERT_TRUE(waitUntil([&] { return stageFinished("treasury_links"); }, 20000));
    awaitTask(sync().stopAutoSyncAndWait()); // returns without waiting out the minute
    processEvents();
    EXPECT_FALSE(stagesSince().contains("invoices"));
    EXPECT_FALSE(stagesSince().contains("customers"));
}

} // namespace
