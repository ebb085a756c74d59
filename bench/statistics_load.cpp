// The statistics page's report of "this_month" over 500k invoices (15k in the
// month), 2M lines, 100k products and 50k debt rows: the whole load (cold, after
// a sale, and with nothing changed), its period part (the window's rows, entries
// and totals) and one hand-written aggregate query of the same headline
// figures; and a 5-line checkout while a load runs against the idle checkout. The machine may be shared: the CPU column
// is the whole process's CPU time (the load runs on the reader thread) beside the wall time. TAVLEM_BENCH_SHOP_DIR
// names a folder that keeps the generated shop between runs: it is written there once per month and read again after.
#include "app/repository_registry.h"
#include "bench_catalogue.h"
#include "features/pos/pos_controller.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_snapshot_reader.h"
#include "local_db/store_time.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/statistics_data_source.h"
#include "services/audit_log_service.h"
#include "services/cash_drawer_channel_cups.h"
#include "services/cash_drawer_service.h"
#include "services/supabase_session_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QList>
#include <QSemaphore>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {
const QString kShop = QStringLiteral("shop-1");
constexpr int kProducts = 100000;
constexpr int kInvoices = 500000;
constexpr int kInMonth = 15000;
constexpr int kLinesPerInvoice = 4;
constexpr int kDebtRows = 50000;

StatisticsPeriod thisMonth() { return StatisticsPeriod::resolve(QStringLiteral("this_month")); }

// The first invoice sits at the month's start: a kept shop of another month is written again.
bool holdsShopOf(TavlemDatabaseExecutor& db, const QDateTime& monthStart) {
    const DbRow first =
        db.selectOne(QStringLiteral("SELECT happened_at FROM v2_invoices WHERE shop_id = ? AND id = 'inv0'"), {kShop});
    const DbRow count =
        db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM v2_invoices WHERE shop_id = ?"), {kShop});
    return first.value(QStringLiteral("happened_at")).toString() == StoreTime::text(monthStart) &&
           count.value(QStringLiteral("n")).toLongLong() >= kInvoices;
}

void clearShop(TavlemDatabaseExecutor& db) {
    for (const char* table :
         {"v2_invoice_items", "v2_invoices", "v2_transactions", "v2_products", "local_product_last_sales"})
        db.execute(QStringLiteral("DELETE FROM %1 WHERE shop_id = ?").arg(QLatin1String(table)), {kShop});
}

struct World {
    QTemporaryDir dir;
    MirrorPullers pullers;
    OutboxSyncService drain{OutboxUploaders::all(pullers.products)};
    CupsCashDrawerChannel drawerChannel;
    CashDrawerService cashDrawer{drawerChannel};
    RepositoryRegistry registry;
    StatisticsLoader loader;
    QList<ProductModel> cart;

    World() {
        const QString kept = qEnvironmentVariable("TAVLEM_BENCH_SHOP_DIR");
        AppPaths::setOverrideRoot(kept.isEmpty() ? dir.path() : kept);
        AppPreferences::instance().reload();
        SupabaseSessionService::instance().setSavedShopId(kShop);
        LocalOutboxService::instance().setSignedInUserIdProvider([] { return QVariant(QStringLiteral("user-1")); });
        AuditLogService::instance().setActorResolver(
            [](QString) -> QCoro::Task<AuditActor> { co_return AuditActor{QStringLiteral("user-1")}; });
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime monthStart(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
        const qint64 monthSpan = std::max<qint64>(1, monthStart.secsTo(now) - 60);
        for (int i = 0; i < 5; ++i) cart << benchProduct(i);
        if (holdsShopOf(db, monthStart)) {
            registry.registerLocalEntries(drain, cashDrawer, pullers);
            return;
        }
        db.transaction([&] {
            clearShop(db);
            insertBenchProducts(db, kShop, kProducts);
            for (int i = 0; i < kInvoices; ++i) {
                // The month's invoices spread over it; the rest over the three years before.
                const QDateTime at = i < kInMonth ? monthStart.addSecs(qint64(i) * monthSpan / kInMonth)
                                                  : monthStart.addSecs(-qint64(i - kInMonth + 1) * 190);
                const QString time = StoreTime::text(at);
                const bool isReturn = i % 25 == 0;
                const QString id = QStringLiteral("inv%1").arg(i);
                db.execute(QStringLiteral("INSERT INTO v2_invoices (id, shop_id, invoice_number, invoice_type, "
                                          "total_amount, paid_amount, happened_at, created_at, updated_at) "
                                          "VALUES (?, ?, ?, ?, 40, 40, ?, ?, ?)"),
                           {id, kShop, QStringLiteral("S-%1").arg(i + 1),
                            isReturn ? QStringLiteral("RETURN_SALE") : QStringLiteral("SALE"), time, time, time});
                for (int l = 0; l < kLinesPerInvoice; ++l) {
                    const int product = (i * 7 + l * 13) % kProducts;
                    db.execute(
                        QStringLiteral(
                            "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, "
                            "product_name, category_name, quantity, price_buy, price_sell, subtotal, "
                            "pricing_tier, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, 5, 10, 10, 'retail', ?)"),
                        {id + QStringLiteral("_%1").arg(l), kShop, id, QStringLiteral("p%1").arg(product),
                         QStringLiteral("Product %1").arg(product), QStringLiteral("Cat %1").arg(product % 50), time});
                }
            }
            for (int i = 0; i < kDebtRows; ++i) {
                const QString time = StoreTime::text(now.addSecs(-qint64(i) * 600));
                db.execute(
                    QStringLiteral(
                        "INSERT INTO v2_transactions (id, shop_id, transaction_type, title, amount, "
                        "description, happened_at, created_at, updated_at) VALUES (?, ?, ?, ?, 5, 'عليه', ?, ?, ?)"),
                    {QStringLiteral("t%1").arg(i), kShop,
                     i % 10 == 0 ? QStringLiteral("مصاريف") : QStringLiteral("فاتورة بيع آجل"),
                     QStringLiteral("Customer %1").arg(i % 500), time, time, time});
            }
        });
        db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        registry.registerLocalEntries(drain, cashDrawer, pullers);
    }
};

World& world() {
    static World w;
    return w;
}

StatisticsReport loadThisMonth() { return QCoro::waitFor(world().loader.load(thisMonth(), {}, 30)); }

// A timed load whose report is then let go untimed: the page keeps the report
// it shows and lets the one it replaces go beside the interface thread, so
// freeing a report is no part of what a load makes the user wait for.
void timedLoad(benchmark::State& state) {
    StatisticsReport report = loadThisMonth();
    benchmark::DoNotOptimize(report.current.goodsNetSales);
    state.PauseTiming();
    report = {};
    state.ResumeTiming();
}

// One checkout's wall time and the interface thread's own CPU time: the disk's
// sync time is in the first alone, what the reader thread takes from the
// interface thread shows in the second.
struct CheckoutTime {
    double wallMs = 0;
    double threadCpuMs = 0;
};

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

CheckoutTime checkout(benchmark::State& state) {
    const double cpuStart = threadCpuMs();
    const auto wallStart = std::chrono::steady_clock::now();
    auto& pos = world().registry.get<PosController>();
    for (const ProductModel& p : world().cart) pos.addResolvedItem(QStringLiteral("بيع_بضاعة"), p, 1);
    auto sold = QCoro::waitFor(pos.checkoutSale(std::nullopt, QStringLiteral("عميل نقدي"), std::nullopt, kShop, 50));
    if (!sold) state.SkipWithError("checkout failed");
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count(),
            threadCpuMs() - cpuStart};
}

double median(QList<double> values) {
    if (values.isEmpty()) return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

// A load with nothing kept: a load of another shop comes before each, so the
// products and last sales are read whole.
void BM_LoadThisMonthCold(benchmark::State& state) {
    world();
    for (auto _ : state) {
        state.PauseTiming();
        SupabaseSessionService::instance().setSavedShopId(QStringLiteral("shop-2"));
        loadThisMonth();
        SupabaseSessionService::instance().setSavedShopId(kShop);
        state.ResumeTiming();
        timedLoad(state);
    }
}
BENCHMARK(BM_LoadThisMonthCold)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The page's reload after a 5-line sale: the sale's products and last sales are read again.
void BM_LoadThisMonthAfterSale(benchmark::State& state) {
    world();
    loadThisMonth();
    for (auto _ : state) {
        state.PauseTiming();
        checkout(state);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        timedLoad(state);
    }
}
BENCHMARK(BM_LoadThisMonthAfterSale)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A load with nothing written since the last one.
void BM_LoadThisMonthUnchanged(benchmark::State& state) {
    world();
    loadThisMonth();
    for (auto _ : state) timedLoad(state);
}
BENCHMARK(BM_LoadThisMonthUnchanged)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The period part of a load: the window's invoices with their lines and its
// debt rows read, cut to the two periods, turned into entries and summed.
void BM_PeriodEntriesAndTotals(benchmark::State& state) {
    world();
    for (auto _ : state) {
        const double sales =
            QCoro::waitFor(LocalSnapshotReader::instance().read<double>([](TavlemDatabaseExecutor& db) {
                return StatisticsDataSource::periodTotals(db, kShop, thisMonth()).goodsNetSales;
            }));
        benchmark::DoNotOptimize(sales);
    }
}
BENCHMARK(BM_PeriodEntriesAndTotals)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Net sales, returns, profit and expenses of the month in one aggregate query.
void BM_HandWrittenAggregate(benchmark::State& state) {
    world();
    const StatisticsPeriod period = thisMonth();
    const QVariantList args{kShop, StoreTime::text(period.current.start), StoreTime::text(period.current.end)};
    for (auto _ : state) {
        const double sales = QCoro::waitFor(LocalSnapshotReader::instance().read<double>([args](TavlemDatabaseExecutor&
                                                                                                    db) {
            const DbRow goods = db.selectOne(
                QStringLiteral(
                    "SELECT SUM(CASE WHEN v.invoice_type = 'RETURN_SALE' THEN -ABS(i.subtotal) ELSE ABS(i.subtotal) END) AS net, "
                    "SUM(CASE WHEN v.invoice_type = 'RETURN_SALE' THEN ABS(i.subtotal) ELSE 0 END) AS returns, "
                    "SUM((ABS(i.subtotal) - ABS(i.quantity) * i.price_buy) * "
                    "CASE WHEN v.invoice_type = 'RETURN_SALE' THEN -1 ELSE 1 END) AS profit "
                    "FROM v2_invoices v JOIN v2_invoice_items i ON i.invoice_id = v.id AND i.shop_id = v.shop_id "
                    "WHERE v.shop_id = ? AND v.is_deleted = 0 AND i.is_deleted = 0 "
                    "AND v.invoice_type IN ('SALE', 'RETURN_SALE') "
                    "AND COALESCE(v.happened_at, v.created_at, v.updated_at) >= ? "
                    "AND COALESCE(v.happened_at, v.created_at, v.updated_at) < ?"),
                args);
            const DbRow expenses = db.selectOne(
                QStringLiteral("SELECT SUM(ABS(amount)) AS expenses FROM v2_transactions WHERE shop_id = ? "
                               "AND is_deleted = 0 AND transaction_type IN ('مصاريف', 'EXPENSE', 'expense') "
                               "AND COALESCE(happened_at, created_at, updated_at) >= ? "
                               "AND COALESCE(happened_at, created_at, updated_at) < ?"),
                args);
            return goods.value(QStringLiteral("net")).toDouble() +
                   expenses.value(QStringLiteral("expenses")).toDouble();
        }));
        benchmark::DoNotOptimize(sales);
    }
}
BENCHMARK(BM_HandWrittenAggregate)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CheckoutIdle(benchmark::State& state) {
    world();
    for (auto _ : state) {
        checkout(state);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CheckoutIdle)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same checkout while the reader thread is inside a month's load. Each
// timed checkout is paired with an idle one made just before its load starts,
// so both meet the same disk and machine (a shared disk's sync can take
// hundreds of milliseconds while others write). The checkout right after the
// previous load finished meets that load's freed memory and cold caches: it
// is kept apart as "after_load". The counters give the medians, wall and
// interface-thread CPU, and the ratios of the loading to the idle checkout.
void BM_CheckoutWhileLoading(benchmark::State& state) {
    world();
    struct Samples {
        QList<double> wall;
        QList<double> cpu;
        void add(const CheckoutTime& time) {
            wall.append(time.wallMs);
            cpu.append(time.threadCpuMs);
        }
    } afterLoad, idle, loading;
    for (auto _ : state) {
        state.PauseTiming();
        afterLoad.add(checkout(state));
        QCoreApplication::processEvents();
        idle.add(checkout(state));
        QCoreApplication::processEvents();
        QSemaphore reading;
        QSemaphore release;
        LocalSnapshotReader::instance().setSnapshotTakenHook([&] {
            reading.release();
            release.acquire();
        });
        auto load = world().loader.load(thisMonth(), {}, 30);
        reading.acquire();
        LocalSnapshotReader::instance().setSnapshotTakenHook({});
        release.release();
        state.ResumeTiming();
        const CheckoutTime timed = checkout(state);
        state.PauseTiming();
        loading.add(timed);
        QCoro::waitFor(std::move(load));
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["after_load_ms"] = median(afterLoad.wall);
    state.counters["idle_ms"] = median(idle.wall);
    state.counters["loading_ms"] = median(loading.wall);
    state.counters["wall_ratio"] = median(loading.wall) / median(idle.wall);
    state.counters["after_load_ui_cpu_ms"] = median(afterLoad.cpu);
    state.counters["idle_ui_cpu_ms"] = median(idle.cpu);
    state.counters["loading_ui_cpu_ms"] = median(loading.cpu);
    state.counters["ui_cpu_ratio"] = median(loading.cpu) / median(idle.cpu);
}
// Each iteration waits for a whole load, so their number is fixed.
BENCHMARK(BM_CheckoutWhileLoading)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(9)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
