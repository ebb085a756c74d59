// Mirror sync against the backend stand-in over PostgreSQL. Needs TAVLEM_TEST_PG:
//   source scripts/lib/postgres.sh && pg_start_throwaway && build/bench/bench_mirror_sync
//
// BM_PullProducts: 100k products into an empty database, end to end, and the
//   same pages, in the pull's order and keys, split into the gateway's share
//   (request to answer on loopback), the reading into rows (JSON parse and the
//   rows' writes, the reader thread's share) and local apply (the search
//   pieces' pass included; its rate also per second of CPU).
// BM_PullInvoices: every invoice (500k) with its lines (three each) into an
//   empty database, end to end, and the main thread's CPU meanwhile.
// BM_FirstPullStall: both passes of the first pull for a shop of 100k products,
//   500k invoices and 50k debt rows, with a live goods list attached; reports
//   the largest gap between two turns of the main thread (its stage on stderr),
//   the largest main-thread CPU time spent within one such gap (the same figure
//   without the waits a loaded machine adds), the same CPU time counted in 4 ms
//   samples (see CpuSamples) and the pass times.
#include "bench_home.h"
#include "local_db/local_product_search_grams.h"
#include "local_db/local_product_store.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "support/backend_stand_in.h"
#include "sync/mirror/connectivity_monitor.h"
#include "sync/mirror/local_mirror_sync_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/mirror/mirror_row.h"
#include "sync/mirror/supabase_paged_reader.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <limits>
#include <tuple>
#include <utility>

namespace {
using namespace std::chrono_literals;
// The shop's size; TAVLEM_BENCH_PRODUCTS / _INVOICES / _DEBTS give a smaller shop for profiling.
int shopSize(const char* variable, int standard) {
    const int size = qEnvironmentVariableIntValue(variable);
    return size > 0 ? size : standard;
}
const int kProducts = shopSize("TAVLEM_BENCH_PRODUCTS", 100000);
const int kInvoices = shopSize("TAVLEM_BENCH_INVOICES", 500000);
const int kDebts = shopSize("TAVLEM_BENCH_DEBTS", 50000);
const int kLinesPerInvoice = shopSize("TAVLEM_BENCH_LINES", 3);

BackendStandIn* g_backend = nullptr;
// TAVLEM_BENCH_STALLS=<ms>: BM_FirstPullStall lists every stall (gap or CPU) over that many milliseconds with
// its stage and its monotonic times (to match a `perf record -k CLOCK_MONOTONIC` profile).
const double g_listStallsOverMs = qEnvironmentVariableIntValue("TAVLEM_BENCH_STALLS");
QString g_shopId;

// CPU time of the calling thread, in milliseconds.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The main thread's CPU time counted in samples: a timer on the thread's own CPU clock
// signals every 4 ms (one scheduler tick here) of running. On a virtual machine whose
// host pauses it, the thread's CPU clock also takes in the pause (a 100 ms pause reads as
// 100 ms of CPU in one turn, with no instruction run); a pause gives one sample here.
class CpuSamples {
public:
    static constexpr double kSampleMs = 4;
    CpuSamples() {
        struct sigaction action {};
        action.sa_handler = [](int) { s_samples.fetch_add(1, std::memory_order_relaxed); };
        action.sa_flags = SA_RESTART;
        sigaction(SIGPROF, &action, nullptr);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGPROF;
        event._sigev_un._tid = pid_t(syscall(SYS_gettid));
        timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &m_timer);
        const itimerspec every{{0, long(kSampleMs * 1e6)}, {0, long(kSampleMs * 1e6)}};
        timer_settime(m_timer, 0, &every, nullptr);
    }
    ~CpuSamples() {
        timer_delete(m_timer);
        signal(SIGPROF, SIG_IGN);
    }
    static double ms() { return s_samples.load(std::memory_order_relaxed) * kSampleMs; }

private:
    static inline std::atomic<long> s_samples{0};
    timer_t m_timer{};
};

template <class T>
T run(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// A fresh application folder (and local database) for one measured pull.
struct FreshDevice {
    QTemporaryDir folder;
    FreshDevice() {
        TavlemLocalDatabase::instance().close();
        AppPaths::setOverrideRoot(folder.path());
        AppPreferences::instance().reload();
        TavlemLocalDatabase::instance().open();
    }
    ~FreshDevice() { TavlemLocalDatabase::instance().close(); }
};

void seedShop() {
    const auto sql = [](const QString& statement) { g_backend->sql(statement, {g_shopId}); };
    // Seeding is not what is measured: the change feed stays quiet meanwhile.
    for (const char* table : {"v2_products", "v2_invoices", "v2_invoice_items", "v2_transactions"})
        g_backend->sql(QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER v2_notify_change").arg(QLatin1String(table)));
    sql(QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, price_buy, "
                       "price_sell, barcode) SELECT 'p' || g, $1, 'p' || g, 'Product ' || g, 'Cat ' || (g % 50), 100, "
                       "5, 10, '62' || lpad(g::text, 8, '0') FROM generate_series(1, %1) g")
            .arg(kProducts));
    sql(QStringLiteral("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, invoice_type, "
                       "total_amount, paid_amount, happened_at) SELECT 'i' || g, $1, 'i' || g, 'S-' || g, 'SALE', 10, "
                       "10, now() - (g || ' seconds')::interval FROM generate_series(1, %1) g")
            .arg(kInvoices));
    sql(QStringLiteral("INSERT INTO v2_invoice_items (shop_id, invoice_id, product_id, product_name, quantity, "
                       "price_sell, subtotal) SELECT $1, 'i' || g, 'p' || (1 + (g * 3 + k) % %2), 'Product ' || g, 1, "
                       "10, 10 FROM generate_series(1, %1) g, generate_series(1, %3) k")
            .arg(kInvoices)
            .arg(kProducts)
            .arg(kLinesPerInvoice));
    sql(QStringLiteral("INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, "
                       "debt_type, person_name) SELECT 't' || g, $1, 't' || g, 'أجل', 10, 'عليه', 'Customer ' || "
                       "(g % 500) FROM generate_series(1, %1) g")
            .arg(kDebts));
    for (const char* table : {"v2_products", "v2_invoices", "v2_invoice_items", "v2_transactions"})
        g_backend->sql(QStringLiteral("ALTER TABLE %1 ENABLE TRIGGER v2_notify_change").arg(QLatin1String(table)));
    g_backend->sql(QStringLiteral("ANALYZE"));
}

void BM_PullProducts(benchmark::State& state) {
    double gatewayMs = 0, parseMs = 0, applyMs = 0, applyCpuMs = 0, pullMs = 0;
    MirrorPullers pullers;
    for (auto _ : state) {
        {
            FreshDevice device;
            QElapsedTimer clock;
            clock.start();
            run(pullers.products.syncFromSupabase(g_shopId));
            pullMs = clock.elapsed();
            if (LocalProductStore::instance().countProducts(g_shopId) != kProducts)
                state.SkipWithError("not every product arrived");
        }
        // The same pages again, in the pull's own order and keys, each step timed on its own.
        state.PauseTiming();
        FreshDevice device;
        gatewayMs = parseMs = applyMs = applyCpuMs = 0;
        auto& client = BackendClient::instance();
        const QString changed = QStringLiteral("server_updated_at");
        const auto page = [&](TableQuery query) {
            QElapsedTimer step;
            step.start();
            const auto response =
                run(client.send("GET", query.limit(SupabasePagedReader::kPageSize).pathAndQuery(), {}, {}));
            gatewayMs += step.nsecsElapsed() / 1e6;
            step.restart();
            QList<QVariantMap> rows;
            for (const QJsonValue& row : QJsonDocument::fromJson(response.body).array())
                rows.append(row.toObject().toVariantMap());
            // The pull reads its rows into their writes on the reader's thread, beside the decoding.
            QList<ServerProductUpsert> upserts;
            for (const QVariantMap& row : rows) {
                ServerProductUpsert upsert;
                upsert.shopId = g_shopId;
                upsert.productId = MirrorRow::id(row);
                upsert.documentId = MirrorRow::docId(row);
                upsert.product = ProductLocalSyncService::productFromRow(row);
                upsert.deviceId = QStringLiteral("bench");
                upsert.serverUpdatedAt = MirrorRow::changeTime(row);
                upserts.append(upsert);
            }
            parseMs += step.nsecsElapsed() / 1e6;
            return std::pair{rows, upserts};
        };
        const auto products = [&] { return client.from("v2_products").select("*").eq("shop_id", g_shopId); };
        auto& database = TavlemLocalDatabase::instance().openedDatabase();
        LocalProductSearchGrams::BulkWrite::begin(database);
        auto [rows, upserts] = page(products().order(changed, true).order("id", true));
        while (!rows.isEmpty()) {
            QElapsedTimer step;
            step.start();
            const double cpu = threadCpuMs();
            LocalProductStore::instance().upsertManyFromServer(upserts);
            applyMs += step.nsecsElapsed() / 1e6;
            applyCpuMs += threadCpuMs() - cpu;
            const QString time = rows.last().value(changed).toString(), id = rows.last().value("id").toString();
            std::tie(rows, upserts) = page(products().eq(changed, time).gt("id", id).order("id", true));
            if (rows.isEmpty())
                std::tie(rows, upserts) = page(products().gt(changed, time).order(changed, true).order("id", true));
        }
        QElapsedTimer pass;
        pass.start();
        const double cpu = threadCpuMs();
        LocalProductSearchGrams::BulkWrite pieces(database);
        database.transactionWithoutDiskWait([&] { pieces.writeSlice(std::numeric_limits<int>::max()); });
        applyMs += pass.nsecsElapsed() / 1e6;
        applyCpuMs += threadCpuMs() - cpu;
        state.ResumeTiming();
    }
    state.counters["pull_ms"] = pullMs;
    state.counters["gateway_ms"] = gatewayMs;
    state.counters["parse_ms"] = parseMs;
    state.counters["apply_ms"] = applyMs;
    state.counters["apply_rows_per_s"] = kProducts / (applyMs / 1000.0);
    // The same per second of the main thread's CPU: what a machine shared with other work still shows.
    state.counters["apply_rows_per_cpu_s"] = kProducts / (applyCpuMs / 1000.0);
}

// Every invoice of the shop with its lines into an empty database, end to end,
// as the deferred pass of a first pull reads them.
void BM_PullInvoices(benchmark::State& state) {
    double cpuMs = 0;
    MirrorPullers pullers;
    for (auto _ : state) {
        FreshDevice device;
        const double cpu = threadCpuMs();
        run(pullers.invoices.syncFromSupabase(g_shopId));
        cpuMs = threadCpuMs() - cpu;
        state.PauseTiming();
        const DbRows counts = TavlemLocalDatabase::instance().openedDatabase().select(
            QStringLiteral("SELECT (SELECT count(*) FROM v2_invoices) AS invoices, "
                           "(SELECT count(*) FROM v2_invoice_items) AS lines"));
        if (counts.value(0).value("invoices").toInt() != kInvoices ||
            counts.value(0).value("lines").toInt() != kInvoices * kLinesPerInvoice)
            state.SkipWithError("not every invoice or line arrived");
        state.ResumeTiming();
    }
    state.counters["invoices"] = kInvoices;
    state.counters["lines"] = double(kInvoices) * kLinesPerInvoice;
    // The main thread's CPU: the apply and the parse, without the gateway's and PostgreSQL's share.
    state.counters["main_thread_cpu_ms"] = cpuMs;
}

// Never reports: the bench runs online throughout.
class SilentConnectivity : public ConnectivityMonitor {};

void BM_FirstPullStall(benchmark::State& state) {
    MirrorPullers pullers;
    OutboxSyncService drain{OutboxUploaders::all(pullers.products)};
    LocalMirrorSyncService sync{drain, pullers};
    sync.setConnectivityFactory([] { return std::make_unique<SilentConnectivity>(); });
    sync.setTimings({.deferredPassDelay = 100ms,
                     .flushInterval = 600000ms,
                     .targetDebounce = 250ms,
                     .reconnectBase = 3000ms,
                     .reconnectMax = 60000ms});
    double stallMs = 0, stallCpuMs = 0, stallSampledMs = 0, homeMs = 0, deferredMs = 0;
    for (auto _ : state) {
        FreshDevice device;
        CpuSamples samples;
        QObject owner;
        qsizetype listed = 0;
        LocalProductStore::instance().watchProducts(
            g_shopId, &owner, [&](const QList<ProductModel>& list, const LiveListPatch&) { listed = list.size(); });
        // The gap between two turns of the event loop, measured by a timer that asks for every turn.
        QElapsedTimer turn, clock;
        turn.start();
        clock.start();
        double largest = 0, largestCpu = 0, largestSampled = 0, turnCpu = threadCpuMs(), turnSampled = 0;
        QString stage = QStringLiteral("start"), largestStage, largestCpuStage, largestSampledStage;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double gap = turn.nsecsElapsed() / 1e6;
            const double cpu = threadCpuMs();
            const double sampled = CpuSamples::ms();
            if (g_listStallsOverMs > 0 && std::max(gap, cpu - turnCpu) > g_listStallsOverMs) {
                timespec end{};
                clock_gettime(CLOCK_MONOTONIC, &end);
                const double endS = end.tv_sec + end.tv_nsec / 1e9;
                std::fprintf(stderr,
                             "stall %.1f ms (CPU %.1f ms, sampled %.0f ms) at %lld ms in %s, monotonic %.6f-%.6f s\n",
                             gap, cpu - turnCpu, sampled - turnSampled, qint64(clock.elapsed()), qPrintable(stage),
                             endS - gap / 1e3, endS);
            }
            if (sampled - turnSampled > largestSampled) largestSampledStage = stage;
            largestSampled = std::max(largestSampled, sampled - turnSampled);
            turnSampled = sampled;
            if (gap > largest) largestStage = stage;
            largest = std::max(largest, gap);
            if (cpu - turnCpu > largestCpu) largestCpuStage = stage;
            largestCpu = std::max(largestCpu, cpu - turnCpu);
            turnCpu = cpu;
            turn.restart();
        });
        // Pass times: the home pass ends with its last stage, the deferred pass runs from invoices to warehouses.
        double homeEnd = 0, deferredStart = 0, deferredEnd = 0;
        QObject::connect(&sync, &LocalMirrorSyncService::progressChanged, &owner, [&] {
            const auto progress = sync.progress();
            if (!progress) {
                if (stage == "treasury_links" && homeEnd == 0) homeEnd = clock.elapsed();
                if (stage == "warehouses" && deferredStart > 0) deferredEnd = clock.elapsed();
                return;
            }
            stage = progress->target;
            if (stage == "invoices" && deferredStart == 0) deferredStart = clock.elapsed();
        });
        ticker.start();
        turn.restart();
        turnCpu = threadCpuMs();
        turnSampled = CpuSamples::ms();
        run(sync.startAutoSync(g_shopId));
        while (deferredEnd == 0 || listed < kProducts) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ticker.stop();
        run(sync.stopAutoSyncAndWait());
        std::fprintf(
            stderr, "largest stall %.1f ms in stage %s; largest CPU in one turn %.1f ms in %s, sampled %.0f ms in %s\n",
            largest, qPrintable(largestStage), largestCpu, qPrintable(largestCpuStage), largestSampled,
            qPrintable(largestSampledStage));
        stallMs = largest;
        stallCpuMs = largestCpu;
        stallSampledMs = largestSampled;
        homeMs = homeEnd;
        deferredMs = deferredEnd - deferredStart;
    }
    state.counters["largest_stall_ms"] = stallMs;
    state.counters["largest_stall_cpu_ms"] = stallCpuMs;
    state.counters["largest_stall_sampled_cpu_ms"] = stallSampledMs;
    state.counters["home_pass_ms"] = homeMs;
    state.counters["deferred_pass_ms"] = deferredMs;
}

BENCHMARK(BM_PullProducts)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PullInvoices)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstPullStall)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The goods list the stall benchmark attaches needs a GUI application, and no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    keepUserFoldersIn(home.path());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BackendStandIn backend;
    g_backend = &backend;
    try {
        backend.start();
        BackendClient::initialize(backend.clientConfig());
        g_shopId = signInWithNewShop(BackendClient::instance());
        seedShop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_mirror_sync: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    BackendClient::reset();
    return 0;
}
