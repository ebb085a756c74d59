// Warehouse reads and moves on a database of 100k products, one warehouse of
// 20k stock rows in 200 categories (one of them 5k rows) and 500k movements;
// a local transfer against the same rows written by hand-written SQL.
#include "bench_catalogue.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_warehouse_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/local_warehouse_backend.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

namespace {
const QString kShop = QStringLiteral("shop-1");
// The reads all ask for this warehouse, which holds the stock rows and categories, while both
// transfer benchmarks move stock into kOther. That keeps the rows the reads go through the same
// size whichever benchmarks ran before.
const QString kWarehouse = QStringLiteral("w-main");
const QString kOther = QStringLiteral("w-other");
// Kept well above kStockRows: only p0 to p19999 get a stock row, so the transfers can take
// products from p50000 and p60000 up that start with none in any warehouse.
constexpr int kProducts = 100000;
constexpr int kStockRows = 20000;
constexpr int kBigCategoryRows = 5000;
constexpr int kMovements = 500000;

// The seeded shop that the benchmarks share. The constructor does all the work, and the temporary
// folder lives as long as the object, so the database files stay in place for the whole run.
struct World {
    QTemporaryDir dir;

    World() {
        // The root is redirected before the preferences are reloaded and the database is opened,
        // so that both use the temporary folder and not the user's own data.
        AppPaths::setOverrideRoot(dir.path());
        AppPreferences::instance().reload();
        LocalOutboxService::instance().setSignedInUserIdProvider([] { return QVariant(QStringLiteral("user-1")); });
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        const QString now = QStringLiteral("2026-01-01T10:00:00.000");
        // One transaction for more than 600,000 inserts: SQLite would otherwise commit, and
        // possibly sync, after every row.
        db.transaction([&] {
            insertBenchProducts(db, kShop, kProducts);
            for (const QString& id : {kWarehouse, kOther})
                db.execute(QStringLiteral("INSERT INTO v2_warehouses (id, shop_id, name, created_at, updated_at, "
                                          "is_deleted) VALUES (?, ?, ?, ?, ?, 0)"),
                           {id, kShop, id, now, now});
            // Row i is the stock of product p<i>, so a product has at most one row in the
            // warehouse, as the conflict target of the hand-written transfer expects. Row 4999
            // goes to Section 0 and row 5000 to section 1 + 5000 % 199 = 26; the 15,000 later rows
            // leave 75 or 76 in each small section.
            for (int i = 0; i < kStockRows; ++i) {
                // Rows 0..4999 fill "Section 0"; the rest spread over 199 sections.
                const int section = i < kBigCategoryRows ? 0 : 1 + i % 199;
                db.execute(QStringLiteral("INSERT INTO v2_warehouse_product_stocks (id, shop_id, warehouse_id, "
                                          "product_id, quantity, created_at, updated_at, warehouse_category_name) "
                                          "VALUES (?, ?, ?, ?, 50, ?, ?, ?)"),
                           {QStringLiteral("s%1").arg(i), kShop, kWarehouse, QStringLiteral("p%1").arg(i), now, now,
                            QStringLiteral("Section %1").arg(section)});
            }
            // The names must match the "Section <n>" text written in the stock rows above, which
            // carry the category by name and not by id.
            for (int i = 0; i < 200; ++i)
                db.execute(
                    QStringLiteral("INSERT INTO v2_warehouse_categories (id, shop_id, warehouse_id, name, "
                                   "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)"),
                    {QStringLiteral("c%1").arg(i), kShop, kWarehouse, QStringLiteral("Section %1").arg(i), now, now});
            for (int i = 0; i < kMovements; ++i) {
                // Every fiftieth movement goes to kWarehouse in place of "w0", which gives it
                // 10,000 of the 500,000; w1 to w49 get 10,000 each. The generated created_at is no
                // real date, but its nine padded digits make text order equal insertion order: i =
                // 50 gives "2025-000000050".
                const QString warehouse = QStringLiteral("w%1").arg(i % 50);
                db.execute(
                    QStringLiteral("INSERT INTO v2_stock_movements (id, shop_id, product_id, movement_type, "
                                   "source_type, destination_type, destination_warehouse_id, quantity, "
                                   "created_at, warehouse_id, operation_id, happened_at) "
                                   "VALUES (?, ?, ?, 'main_to_warehouse', 'main', 'warehouse', ?, 1, ?, ?, ?, ?)"),
                    {QStringLiteral("m%1").arg(i), kShop, QStringLiteral("p%1").arg(i % kProducts),
                     i % 50 == 0 ? kWarehouse : warehouse, QStringLiteral("2025-%1").arg(i, 9, 10, QLatin1Char('0')),
                     i % 50 == 0 ? kWarehouse : warehouse, QStringLiteral("op%1").arg(i), QStringLiteral("2025")});
            }
        });
    }
};

// Seeds on the first call and returns the same object afterwards. Each benchmark calls it before
// its loop, so the seeding is never timed and any benchmark can be run alone through a filter.
World& world() {
    static World w;
    return w;
}

void BM_CategorySummaries(benchmark::State& state) {
    world();
    for (auto _ : state)
        benchmark::DoNotOptimize(LocalWarehouseStore::instance().fetchWarehouseCategorySummaries(kWarehouse));
}
// Each repetition calls the function again, but the static world is built once, so the five runs
// share one database and only their aggregates are printed.
BENCHMARK(BM_CategorySummaries)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Section 0 is the one with 5,000 rows; any other section would return about 75.
void BM_OpenBigCategory(benchmark::State& state) {
    world();
    for (auto _ : state)
        benchmark::DoNotOptimize(LocalWarehouseStore::instance().fetchWarehouseProductsInCategory(
            kWarehouse, QStringLiteral("Section 0"), QString()));
}
BENCHMARK(BM_OpenBigCategory)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Reads the same section as BM_OpenBigCategory but with a search text, so the two times can be
// compared.
void BM_SearchBigCategory(benchmark::State& state) {
    world();
    for (auto _ : state)
        benchmark::DoNotOptimize(LocalWarehouseStore::instance().fetchWarehouseProductsInCategory(
            kWarehouse, QStringLiteral("Section 0"), QStringLiteral("product 12")));
}
BENCHMARK(BM_SearchBigCategory)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The warehouse's 10,000 movements have to be found among 500,000, spread evenly through the
// table.
void BM_MovementLog(benchmark::State& state) {
    world();
    for (auto _ : state) benchmark::DoNotOptimize(LocalWarehouseStore::instance().fetchWarehouseMovements(kWarehouse));
}
BENCHMARK(BM_MovementLog)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Times the application's own transfer path; BM_HandWrittenTransferRows is the baseline for it.
// The products cycle through p50000 to p50999, apart from the p60000 range used there, so neither
// benchmark meets stock rows the other created.
void BM_LocalTransfer(benchmark::State& state) {
    world();
    LocalWarehouseBackend backend;
    int i = 0;
    for (auto _ : state) {
        WarehouseMove move;
        move.kind = WarehouseMove::Kind::MainToWarehouse;
        move.productId = QStringLiteral("p%1").arg(50000 + i++ % 1000);
        move.destinationWarehouseId = kOther;
        move.quantity = 1;
        // Waits for the coroutine to finish, so an iteration covers the whole move and the next
        // one never overlaps it.
        QCoro::waitFor(backend.move({kShop, QStringLiteral("dev"), std::nullopt}, move));
    }
}
BENCHMARK(BM_LocalTransfer)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same rows by hand: the count, the stock row, the movement and the outbox row in one transaction.
void BM_HandWrittenTransferRows(benchmark::State& state) {
    world();
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    static int i = 0; // ids stay new across repetitions
    for (auto _ : state) {
        const QString product = QStringLiteral("p%1").arg(60000 + i % 1000);
        // The increment comes after the product was chosen, so both use the same i: 0 gives p60000
        // with hand-op-0, and 1000 gives p60000 again with hand-op-1000. The operation id also
        // serves as the id of the inserted rows, so it may not repeat.
        const QString op = QStringLiteral("hand-op-%1").arg(i++);
        const QString now = QStringLiteral("2026-01-01T10:00:00.000");
        db.transaction([&] {
            // The small tolerance absorbs floating-point rest: a count of 0.99995 still passes,
            // while 0.5 fails the test and the row keeps its count.
            db.execute(QStringLiteral("UPDATE v2_products SET count = count - 1, updated_at = ? WHERE shop_id = ? "
                                      "AND id = ? AND count - 1 >= -0.0001"),
                       {now, kShop, product});
            // The first transfer of a product inserts a row with quantity 1; a later one meets the
            // same warehouse and product and adds 1 to it, leaving the first row's id.
            db.execute(QStringLiteral("INSERT INTO v2_warehouse_product_stocks (id, shop_id, warehouse_id, product_id, "
                                      "quantity, created_at, updated_at) VALUES (?, ?, ?, ?, 1, ?, ?) "
                                      "ON CONFLICT(warehouse_id, product_id) DO UPDATE SET quantity = quantity + 1"),
                       {op, kShop, kOther, product, now, now});
            db.execute(QStringLiteral("INSERT INTO v2_stock_movements (id, shop_id, product_id, movement_type, "
                                      "source_type, destination_type, destination_warehouse_id, quantity, created_at, "
                                      "warehouse_id, operation_id, happened_at) VALUES (?, ?, ?, 'main_to_warehouse', "
                                      "'main', 'warehouse', ?, 1, ?, ?, ?, ?)"),
                       {op, kShop, product, kOther, now, kOther, op, now});
            // Written in the same transaction as the stock change, so a stored transfer always has
            // its pending upload.
            db.execute(
                QStringLiteral("INSERT INTO local_outbox_operations (id, shop_id, device_id, operation_id, entity, "
                               "action, payload, status, retry_count, created_at, updated_at) "
                               "VALUES (?, ?, 'dev', ?, 'v2_warehouses', 'transfer_main_to_warehouse', '{}', "
                               "'pending', 0, ?, ?)"),
                {op, kShop, op, now, now});
        });
    }
}
BENCHMARK(BM_HandWrittenTransferRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

// The application object comes first because waiting on a coroutine runs a Qt event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
