// Drains 1,000 queued three-line sales (and 1,000 warehouse transfers, 1,000
// back-office operations, 100 twenty-line purchases; and times the partial-sale
// debt clean-up) into a backend stand-in and reports operations per second, the
// round trips each operation took and the share of the time the client spends
// working (CPU) rather than waiting on round trips. The stand-in is the running one TAVLEM_BACKEND_URL and
// TAVLEM_BACKEND_KEY name (as scripts/run starts it), else one started on the
// PostgreSQL server of TAVLEM_TEST_PG as the backend tests start theirs:
//   source scripts/lib/postgres.sh && pg_start_throwaway && build/bench/bench_outbox_drain
// TAVLEM_BENCH_ROUND_TRIP_MS=50 makes each request to a started stand-in take that
// much longer (the gateway sleeps that long in the database), as a far server would.
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/commit_unit.h"
#include "operations/local_purchase_backend.h"
#include "operations/local_resource_backend.h"
#include "operations/local_return_invoice_service.h"
#include "operations/local_transaction_backend.h"
#include "operations/local_warehouse_backend.h"
#include "remote/backend_client.h"
#include "services/device_identity_service.h"
#include "support/backend_stand_in.h"
#include "sync/mirror/local_partial_sale_debt_cleanup_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/mirror/mirror_sync_context.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "utils/app_paths.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Filled by main before the benchmarks run and read by DrainShop::open, so that one choice of
// backend serves the whole run.
BackendConfig g_backend;

// Counts the requests a client sends while it lives.
class RoundTrips {
public:
    // Counting starts here: requests the client made earlier, such as the sign-in and the product
    // inserts, are left out. The outcome's bool is ignored, so a failed request counts like a
    // successful one.
    explicit RoundTrips(BackendClient& client) {
        m_connection = QObject::connect(&client, &BackendClient::requestOutcome, [this](bool) { ++m_count; });
    }
    // The connected lambda holds a bare `this` and has no receiver object to end the connection
    // with. The client outlives the counter, so without this a later request would write to a
    // destroyed count.
    ~RoundTrips() { QObject::disconnect(m_connection); }
    long long count() const { return m_count; }

private:
    QMetaObject::Connection m_connection;
    long long m_count = 0;
};

// Ids are made on the client for rows on either side, so that the server's row and the device's
// row can carry the same one.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A signed-in shop on the stand-in holding `productCount` products of (almost)
// endless stock, a fresh local database, and the drain pointed at that shop.
struct DrainShop {
    // Declared first and so destroyed last: the folder is still there when ~DrainShop closes the
    // database in it.
    QTemporaryDir root;
    std::unique_ptr<BackendClient> client;
    QString user;
    QString shop;
    QString device;
    QStringList products;
    MirrorPullers pullers;
    // Built from `pullers.products`, so `pullers` has to stay declared above it; members are
    // initialised in the order of declaration.
    OutboxSyncService drain{OutboxUploaders::all(pullers.products)};

    // Empty on success, else why the shop could not be made.
    std::string open(int productCount) {
        // Has to come before the local database is opened further down, so that its files land in
        // this shop's temporary folder.
        AppPaths::setOverrideRoot(root.path());
        client = std::make_unique<BackendClient>(g_backend);
        try {
            // QCoro::waitFor runs an event loop until the task is done, so the set-up reads as
            // plain sequential code. It also rethrows the task's exception, which is how a refused
            // sign-in reaches the catch.
            QCoro::waitFor(client->auth().signInAnonymously());
        } catch (const std::exception& e) {
            return "the backend stand-in refused the sign-in: " + std::string(e.what());
        }
        // There is a current user to read only once the sign-in above has succeeded. The id is
        // kept as a copy for the shop request and for the outbox's user provider.
        user = client->auth().currentUser()->id;
        shop = QCoro::waitFor(client->rpc(QStringLiteral("v2_ensure_current_shop"),
                                          {{QStringLiteral("p_firebase_user_id"), user}}))
                   .toString();
        // One request for each product, made before a RoundTrips exists, so none of them shows up
        // in the reported counts. With a productCount of 0, as the debt clean-up uses, the loop
        // does nothing and `products` stays empty.
        for (int i = 0; i < productCount; ++i) {
            products << newId();
            QCoro::waitFor(client->from(QStringLiteral("v2_products"))
                               .insert(QVariantMap{{"id", products.last()},
                                                   {"shop_id", shop},
                                                   {"name", "P"},
                                                   {"category_name", "goods"},
                                                   {"count", 1e9}})
                               .minimal()
                               .execute());
        }
        TavlemLocalDatabase::instance().open();
        // The outbox service is a singleton and outlives this shop, so the lambda keeps its own
        // copy of the user id rather than a reference to the member.
        LocalOutboxService::instance().setSignedInUserIdProvider([u = user] { return QVariant(u); });
        device = QCoro::waitFor(DeviceIdentityService::instance().getOrCreateDeviceId());
        // The drain gets a bare pointer while `client` keeps the ownership, which is why the
        // destructor takes the pointer back.
        drain.setBackendClient(client.get());
        // Both sources answer at once with fixed values, so that looking up the shop or the device
        // adds no work of its own to a timed drain.
        drain.setSources({
            .savedShopId = [s = shop]() -> QCoro::Task<QString> { co_return s; },
            .deviceId = [d = device]() -> QCoro::Task<QString> { co_return d; },
        });
        return {};
    }
    // The products as goods of (almost) endless stock on the device too.
    void storeProductsLocally() {
        // The local rows take the ids the server already knows, so that an operation written on
        // the device names a product that exists on both sides.
        for (const QString& id : products) {
            ProductModel product;
            product.name = QStringLiteral("P");
            product.categoryName = QStringLiteral("goods");
            product.count = 1e9;
            LocalProductStore::instance().upsertLocal(shop, device, newId(), id, product);
        }
    }
    // Runs before the members are destroyed: the drain lets go of the client while that is still
    // alive, and the singleton database is closed so that the next benchmark can open its own in
    // another folder.
    ~DrainShop() {
        drain.setBackendClient(nullptr);
        TavlemLocalDatabase::instance().close();
    }
};

// Puts the finished payloads straight into the outbox instead of going through a local sales
// backend, so the timed part is the drain alone. Each iteration queues 1,000 sales with the clock
// paused, flushes them in one call and then checks that the outbox is empty before it counts them.
void BM_DrainThreeLineSales(benchmark::State& state) {
    DrainShop world;
    if (const std::string error = world.open(3); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const QString& shop = world.shop;
    const QString& device = world.device;
    const QStringList& products = world.products;
    LocalOutboxService& outbox = LocalOutboxService::instance();
    OutboxSyncService& sync = world.drain;

    constexpr int kSales = 1000;
    qint64 totalNs = 0;
    int sales = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int s = 0; s < kSales; ++s) {
            // One line for each of the three products, at a quantity of 1 and a price of 10: 3 x
            // 10 = 30, which is the invoice's total and also its paid amount, so no sale leaves a
            // debt.
            QVariantList items;
            for (const QString& product : products)
                items.append(QVariantMap{
                    {"product",
                     QVariantMap{{"name", "P"}, {"categoryName", "goods"}, {"documentId", product}, {"id", product}}},
                    {"product_id", product},
                    {"category_name", "goods"},
                    {"quantity", 1},
                    {"price_sell", 10},
                    {"subtotal", 10},
                    {"actionType", "بيع_بضاعة"}});
            CommitUnit unit({shop, device});
            unit.enqueue(
                {QStringLiteral("create_sale_invoice"),
                 QStringLiteral("v2_invoices"),
                 {{"invoice", QVariantMap{{"invoice_type", "SALE"}, {"total_amount", 30}, {"paid_amount", 30}}},
                  {"invoice_doc_id", newId()},
                  {"invoice_number", QStringLiteral("S-%1").arg(s)},
                  {"items", items}}});
            // Nothing is to follow the commit: the timed flush below has to find all 1,000 sales
            // still waiting.
            unit.commit(CommitUnit::AfterCommit::Nothing);
        }
        // std::clock gives the processor time of the whole process, so the start value is taken
        // only after the queueing, whose work would otherwise count as the drain's.
        const std::clock_t cpuBefore = std::clock();
        const RoundTrips trips(*world.client);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // The limit equals the number of queued sales, so this one call may take them all.
        // Whatever it leaves behind is caught by the check below.
        QCoro::waitFor(sync.flushPending(kSales, shop));
        // Kept beside the library's own timing because the per-second counter needs the summed
        // drain time as a number.
        totalNs += timer.nsecsElapsed();
        // Overwritten in each iteration rather than summed. As an example, 2,000 requests for
        // 1,000 sales would be reported as 2.
        state.counters["round_trips_per_sale"] = double(trips.count()) / kSales;
        // A drain whose uploads failed measured nothing.
        if (outbox.activeOperations(shop).size() > 0) {
            state.SkipWithError("sales were left in the outbox");
            break;
        }
        // Reached only when the outbox is empty, so a failed drain adds nothing to the rate.
        sales += kSales;
        // The client's own work (payload reading, SQLite, JSON, request building)
        // is its CPU time; the rest of the wall time is spent waiting on the server.
        state.counters["client_cpu_share"] =
            (double(std::clock() - cpuBefore) / CLOCKS_PER_SEC) / (double(timer.nsecsElapsed()) / 1e9);
    }
    // Nanoseconds become seconds first: 1,000 sales drained in 4 s are reported as 250.
    state.counters["sales_per_second"] = sales / (double(totalNs) / 1e9);
}
// A single iteration is enough, as it already holds 1,000 sales. Real time is asked for because a
// drain mostly waits, and waiting does not show in processor time.
BENCHMARK(BM_DrainThreeLineSales)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 1,000 transfers from the main stock into a warehouse, written through the
// local backend and drained into the stand-in.
void BM_DrainWarehouseTransfers(benchmark::State& state) {
    DrainShop world;
    if (const std::string error = world.open(10); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The warehouse is inserted on the server alone; the moves written on the device refer to it
    // by this id.
    const QString warehouse = newId();
    QCoro::waitFor(world.client->from(QStringLiteral("v2_warehouses"))
                       .insert(QVariantMap{{"id", warehouse}, {"shop_id", world.shop}, {"name", "W"}})
                       .minimal()
                       .execute());
    // Each product gives up 100 units in an iteration (1,000 transfers of one unit over 10
    // products), so a stock of 1e9 cannot run out.
    for (const QString& id : world.products) {
        ProductModel product;
        product.name = QStringLiteral("P");
        product.count = 1e9;
        LocalProductStore::instance().upsertLocal(world.shop, world.device, newId(), id, product);
    }
    LocalWarehouseBackend backend;
    constexpr int kTransfers = 1000;
    qint64 totalNs = 0;
    int transfers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kTransfers; ++i) {
            WarehouseMove move;
            move.kind = WarehouseMove::Kind::MainToWarehouse;
            // Goes round the products in turn: transfers 0, 10 and 20 take the first one, so the
            // load is spread evenly and the same stock row is hit again and again.
            move.productId = world.products[i % world.products.size()];
            move.destinationWarehouseId = warehouse;
            move.quantity = 1;
            // Each move is waited for, so all of them are written, one after another, before the
            // clock starts.
            QCoro::waitFor(backend.move({world.shop, world.device, std::nullopt}, move));
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(world.drain.flushPending(kTransfers, world.shop));
        totalNs += timer.nsecsElapsed();
        // An outbox that is not empty means that fewer transfers arrived than the rate would
        // claim, so the run is marked as failed instead.
        if (LocalOutboxService::instance().activeOperations(world.shop).size() > 0) {
            state.SkipWithError("transfers were left in the outbox");
            break;
        }
        transfers += kTransfers;
    }
    state.counters["transfers_per_second"] = transfers / (double(totalNs) / 1e9);
}
BENCHMARK(BM_DrainWarehouseTransfers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 1,000 back-office operations (purchases raising stock, wallet top-ups, debt
// entries and sale returns, a quarter each), written through their local
// backends and drained into the stand-in.
void BM_DrainMixedBackOffice(benchmark::State& state) {
    DrainShop world;
    if (const std::string error = world.open(10); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    world.storeProductsLocally();
    const OperationContext context{world.shop, world.device, std::nullopt};
    LocalWalletBackend wallets;
    // The wallet is made once, ahead of the rounds, because every charge needs its id.
    const QString wallet = wallets.add(context, QStringLiteral("W"));
    // Uploads what the set-up has queued, the wallet included, so that this work is not part of
    // the timed drain.
    QCoro::waitFor(world.drain.flushPending(10, world.shop));
    constexpr int kRounds = 250;
    qint64 totalNs = 0;
    int operations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kRounds; ++i) {
            const QString product = world.products[i % world.products.size()];
            PurchaseRequest purchase;
            // Five names take turns, and the debt entry further down uses the same `i % 5`, so
            // purchases and debts of a round fall on the same person and build up on a few
            // accounts.
            purchase.supplierName = QStringLiteral("مورد %1").arg(i % 5);
            purchase.raisesCounts = true;
            PurchaseLine line;
            line.product.documentId = product;
            line.product.name = QStringLiteral("P");
            line.product.categoryName = QStringLiteral("goods");
            line.product.priceBuy = 100;
            line.product.priceSell = 100;
            // Two pieces at a buying price of 100 come to 200, of which 50 is paid below, so the
            // purchase is paid only in part.
            line.quantity = 2;
            purchase.lines = {line};
            purchase.paidAmount = 50;
            purchase.context = context;
            LocalPurchaseBackend().createPurchaseInvoice(purchase);

            ResourceChargeRequest charge;
            charge.context = context;
            charge.resourceId = wallet;
            charge.resourceName = QStringLiteral("W");
            charge.amount = 10;
            charge.payType = QStringLiteral("نقدي");
            wallets.charge(charge);

            TransactionModel entry;
            entry.name = QStringLiteral("مورد %1").arg(i % 5);
            entry.debtType = QStringLiteral("له");
            entry.amount = 20;
            LocalTransactionBackend().createTransaction(context, entry);

            SaleReturnRequest giveBack;
            giveBack.lines = {ReturnLine{product, QStringLiteral("P"), QStringLiteral("goods"), 1, 50, 100, {}, false}};
            giveBack.originalDisplayId = QStringLiteral("S-%1").arg(i);
            // A fresh id for each return, so the original invoice it names is not one stored on
            // the device.
            giveBack.originalInvoiceId = newId();
            giveBack.refundMethod = QStringLiteral("نقدًا");
            giveBack.context = context;
            LocalReturnInvoiceService().createSaleReturn(giveBack);
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // The limit is 4 x 250 + 50 = 1,050, which leaves room for 50 outbox rows beyond one per
        // operation.
        QCoro::waitFor(world.drain.flushPending(kRounds * 4 + 50, world.shop));
        totalNs += timer.nsecsElapsed();
        if (LocalOutboxService::instance().activeOperations(world.shop).size() > 0) {
            state.SkipWithError("operations were left in the outbox");
            break;
        }
        // Counts the operations as written, four a round, and not the outbox rows, so extra rows
        // do not raise the rate.
        operations += kRounds * 4;
    }
    state.counters["operations_per_second"] = operations / (double(totalNs) / 1e9);
}
BENCHMARK(BM_DrainMixedBackOffice)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 100 purchases of 20 lines each (stock raised, paid in part, the rest owed to
// the supplier), written through the local backend and drained into the stand-in.
void BM_DrainTwentyLinePurchases(benchmark::State& state) {
    DrainShop world;
    // The number of products sets the size of a purchase, as each one becomes a line below: 20
    // products, 20 lines.
    if (const std::string error = world.open(20); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    world.storeProductsLocally();
    const OperationContext context{world.shop, world.device, std::nullopt};
    constexpr int kPurchases = 100;
    qint64 totalNs = 0;
    int purchases = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kPurchases; ++i) {
            PurchaseRequest purchase;
            purchase.supplierName = QStringLiteral("مورد %1").arg(i % 5);
            purchase.raisesCounts = true;
            // Every purchase buys the same 20 products, 2 x 5 = 10 a line and so 200 in all, with
            // 50 paid. Over 100 purchases each product's stock is raised by 200, always through
            // the same 20 rows.
            for (const QString& product : world.products) {
                PurchaseLine line;
                line.product.documentId = product;
                line.product.name = QStringLiteral("P");
                line.product.categoryName = QStringLiteral("goods");
                line.product.priceBuy = 5;
                line.product.priceSell = 10;
                line.quantity = 2;
                purchase.lines << line;
            }
            purchase.paidAmount = 50;
            purchase.context = context;
            LocalPurchaseBackend().createPurchaseInvoice(purchase);
        }
        // Made after the purchases are written, so that it sees the requests of the drain only.
        const RoundTrips trips(*world.client);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // Allows two outbox rows for each purchase. The check below fails the run if that was not
        // enough to empty the outbox.
        QCoro::waitFor(world.drain.flushPending(kPurchases * 2, world.shop));
        totalNs += timer.nsecsElapsed();
        if (LocalOutboxService::instance().activeOperations(world.shop).size() > 0) {
            state.SkipWithError("purchases were left in the outbox");
            break;
        }
        purchases += kPurchases;
        state.counters["round_trips_per_purchase"] = double(trips.count()) / kPurchases;
    }
    // A time per purchase rather than a rate: 2 s for the 100 purchases would be 2,000 ms / 100 =
    // 20.
    state.counters["ms_per_purchase"] = double(totalNs) / 1e6 / purchases;
}
BENCHMARK(BM_DrainTwentyLinePurchases)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The one-time partial-sale debt clean-up of a shop whose server holds 50k
// debt entries (read in pages of 500), with 1,000 unpaid-part rows on the
// device, half of them absent from the server.
void BM_PartialSaleDebtCleanup50k(benchmark::State& state) {
    DrainShop world;
    if (const std::string error = world.open(0); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The context is static and does not own the client, so it must be set before the clean-up
    // runs and cleared before `world` goes.
    MirrorSyncContext::setClient(world.client.get());
    // 50 requests of 1,000 rows give the ids inv0 to inv49999 without a gap; batch 2 with i = 5,
    // for instance, makes inv2005.
    for (int batch = 0; batch < 50; ++batch) {
        QList<QVariantMap> rows;
        for (int i = 0; i < 1000; ++i) {
            // The device rows further down are given ids of the same form, since it is by id that
            // a row counts as present on or absent from the server.
            const QString id = QStringLiteral("inv%1_sale_debt_balance").arg(batch * 1000 + i);
            rows << QVariantMap{
                {"id", id},    {"shop_id", world.shop}, {"firebase_doc_id", id}, {"transaction_type", "فاتورة بيع آجل"},
                {"amount", 5}, {"debt_type", "عليه"}};
        }
        QCoro::waitFor(world.client->from(QStringLiteral("v2_transactions")).insert(rows).minimal().execute());
    }
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    LocalPartialSaleDebtCleanupService cleanup;
    for (auto _ : state) {
        state.PauseTiming();
        db.transaction([&] {
            // Each iteration starts with no saved state, so that the mark of an earlier finished
            // run cannot keep the one-time clean-up from doing its work again.
            db.execute(QStringLiteral("DELETE FROM local_app_state"));
            for (int i = 0; i < 1000; ++i) {
                // Every other row lies beyond the server's 50k.
                const QString invoice = QStringLiteral("inv%1").arg(i % 2 ? 100000 + i : i);
                // The rows the server also holds survive an iteration, and OR IGNORE skips those;
                // only the 500 removed ones are really written again. For example, i = 2 gives
                // inv2, which the server has, and i = 3 gives inv100003, which it does not.
                db.execute(QStringLiteral("INSERT OR IGNORE INTO v2_transactions (id, shop_id, firebase_doc_id, "
                                          "transaction_type, amount, debt_type, invoice_id) VALUES (?, ?, ?, "
                                          "'فاتورة بيع آجل', 5, 'عليه', ?)"),
                           {invoice + QStringLiteral("_sale_debt_balance"), world.shop,
                            invoice + QStringLiteral("_sale_debt_balance"), invoice});
            }
        });
        state.ResumeTiming();
        const auto result = QCoro::waitFor(cleanup.runForShop(world.shop));
        // The 500 are the odd values of i among the 1,000. Any other number would mean that rows
        // known to the server were removed or that absent ones were kept, and the time would be
        // worthless.
        if (!result.completed || result.removedCount != 500) {
            state.SkipWithError("the clean-up did not complete as expected");
            break;
        }
    }
    // The context would otherwise go on pointing at a client that is destroyed with `world` at the
    // end of this function.
    MirrorSyncContext::setClient(nullptr);
}
// Several iterations are possible here because the paused part restores the same starting state
// each time.
BENCHMARK(BM_PartialSaleDebtCleanup50k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<BackendStandIn> standIn;
    if (qEnvironmentVariableIsEmpty("TAVLEM_BACKEND_URL")) {
        standIn = std::make_unique<BackendStandIn>();
        try {
            standIn->start();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_outbox_drain: no backend stand-in: %s\n", e.what());
            // Without a backend there is nothing to measure, so the program ends before a
            // benchmark runs, with an exit code a script can test.
            return 1;
        }
        g_backend = standIn->clientConfig();
        // The value reads as 0 when the variable is missing or not a number, and then no delay is
        // set. The repeat count of 1 << 30, over a thousand million, is more than a run can use
        // up.
        if (const int ms = qEnvironmentVariableIntValue("TAVLEM_BENCH_ROUND_TRIP_MS"); ms > 0)
            standIn->armFault({{"mode", "sleep"}, {"path", "/rest/v1/"}, {"times", 1 << 30}, {"sleep_ms", ms}});
    } else {
        g_backend = BackendConfig::load();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
