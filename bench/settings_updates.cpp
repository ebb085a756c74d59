// The settings pages' heavy paths, against a backend stand-in on the
// PostgreSQL server of TAVLEM_TEST_PG (as the backend tests start theirs):
//   source scripts/lib/postgres.sh && pg_start_throwaway && build/bench/bench_settings_updates
// - the activity log over 100k local and 200 server audit rows: open to list;
// - a 100 MiB update download over loopback: throughput and progress notices;
// - the longest stall of the interface's event loop while a staff password
//   hashes (120,000 rounds) and while a 100 MiB package is checked.
#include "app/feature_dependencies.h"
#include "app/root_services.h"
#include "bench_home.h"
#include "bench_screen.h"
#include "features/settings/activity_log_screen.h"
#include "local_db/local_audit_log_store.h"
#include "local_db/tavlem_local_database.h"
#include "services/cash_drawer_channel_cups.h"
#include "services/cups_print_backend.h"
#include "services/shared_device_password.h"
#include "services/update_package_signature.h"
#include "services/update_service.h"
#include "support/backend_stand_in.h"
#include "support/update_feed.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kLocalAuditRows = 100000;
constexpr int kServerAuditRows = 200;
// 104,857,600 bytes, which still fits an int.
constexpr int kDownloadBytes = 100 * 1024 * 1024;

// Points at a local of main and, like the shop id, is set before the rows are filled and the
// benchmarks run.
BackendStandIn* g_standIn = nullptr;
QString g_shopId;

void fillAuditRows() {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // One transaction spans all the inserts, so 100,000 rows do not mean 100,000 commits.
    db.transaction([&] {
        const QString insert = QStringLiteral(
            "INSERT INTO v2_audit_logs (id, shop_id, entity, entity_id, action, summary, actor_name, happened_at, "
            "created_at, updated_at) VALUES (?, ?, 'product', ?, 'update', 'تعديل منتج', 'أحمد', ?, ?, ?)");
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
        for (int i = 0; i < kLocalAuditRows; ++i) {
            // One row a minute, starting 400 days back: the last, i = 99,999, lies about 69.4 days
            // after the start, so every local row is more than 330 days old.
            const QString at = start.addSecs(i * 60).toString(Qt::ISODateWithMs);
            // i % 500 spreads the rows over products p0 to p499, 200 rows each.
            db.execute(insert,
                       {QStringLiteral("local-%1").arg(i), g_shopId, QStringLiteral("p%1").arg(i % 500), at, at, at});
        }
    });
    // A single statement creates server-1 to server-200, dated 1 to 200 minutes before now, which
    // makes each of them newer than all the local rows.
    g_standIn->sql(
        QStringLiteral("INSERT INTO v2_audit_logs (id, shop_id, entity, entity_id, action, summary, happened_at) "
                       "SELECT 'server-' || n, $1, 'product', 'p1', 'update', 'تعديل', now() - n * interval '1 minute' "
                       "FROM generate_series(1, $2) AS n"),
        {g_shopId, kServerAuditRows});
}

// The services are built once outside the loop, while each pass builds, loads and destroys its own
// page, so the time covers opening and closing the page but not starting the services.
void BM_ActivityLogOpenToList(benchmark::State& state) {
    CupsCashDrawerChannel drawerChannel;
    CupsPrintBackend printBackend;
    RootServices root{drawerChannel, printBackend};
    for (auto _ : state) {
        ActivityLogScreen page(settingsDependencies(root));
        if (!spin([&] { return !page.isLoading(); })) state.SkipWithError("the activity log did not load");
        // Local and server rows add up to 100,200, yet the page must list exactly 200; with
        // another count the time would describe a different load.
        if (page.entries().size() != 200) state.SkipWithError("the activity log did not list 200 rows");
    }
}
// Wall-clock time is used because loading includes waiting, which CPU time would leave out.
BENCHMARK(BM_ActivityLogOpenToList)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_UpdateDownloadOverLoopback(benchmark::State& state) {
    UpdateFeed feed(*g_standIn);
    const QByteArray package = UpdateFeed::packageBytes(kDownloadBytes);
    // The build number here has to be the one the package is served under, 41.
    feed.publish({.latestBuild = 41, .url = feed.serve(41, package), .sizeMb = 100});
    qint64 notices = 0;
    // Starts at the largest value so that the first measured gap replaces it. Like the notice
    // count, it is carried across all passes.
    qint64 shortestGapMs = std::numeric_limits<qint64>::max();
    for (auto _ : state) {
        state.PauseTiming();
        // Preferences are cleared before the service is built and its update folder is emptied
        // afterwards, so a package from the previous pass cannot stand in for a new download.
        AppPreferences::instance().clear();
        UpdateService service(feed.settings(BackendClient::instance()));
        // Switched off before refresh(), which could otherwise begin the transfer while the clock
        // is paused.
        service.setAutoDownloadEnabled(false);
        QDir(service.updatesDir()).removeRecursively();
        QCoro::waitFor(service.refresh());
        QElapsedTimer sinceNotice;
        // Only notices that report received bytes count. The timer is new in each pass and invalid
        // until the first notice, so the pause between passes is not taken for a gap. Notices at
        // 10, 50 and 105 ms give gaps of 40 and 55, of which 40 is kept.
        QObject::connect(&service, &UpdateService::changed, [&] {
            if (service.phase() != UpdatePhase::Downloading || service.downloadedBytes() == 0) return;
            if (sinceNotice.isValid()) shortestGapMs = std::min(shortestGapMs, sinceNotice.elapsed());
            sinceNotice.start();
            ++notices;
        });
        state.ResumeTiming();
        // The call is not awaited: the loop below follows the phase, and therefore relies on it
        // being Downloading when this returns.
        service.downloadUpdate();
        QElapsedTimer limit;
        limit.start();
        // Turns the event loop in slices of up to 5 ms. After 120 seconds it gives up with the
        // phase still Downloading, which the next check reports as an error.
        while (service.phase() == UpdatePhase::Downloading && limit.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (service.phase() != UpdatePhase::ReadyToInstall) {
            std::fprintf(stderr, "download ended in phase %d: %s\n", int(service.phase()),
                         qPrintable(service.errorMessage()));
            state.SkipWithError("the download did not finish");
            break;
        }
    }
    // Five passes count as 524,288,000 bytes, from which the library derives the throughput.
    state.SetBytesProcessed(state.iterations() * kDownloadBytes);
    // kAvgIterations divides by the number of passes: 500 notices over five passes show as 100.
    state.counters["progress_notices"] = benchmark::Counter(double(notices), benchmark::Counter::kAvgIterations);
    state.counters["shortest_notice_gap_ms"] = double(shortestGapMs);
}
BENCHMARK(BM_UpdateDownloadOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The longest gap between the turns of a 1 ms timer while `work` runs.
template <class Work>
qint64 longestStallMs(Work work) {
    // The timer ticks only while `work` turns this thread's event loop, as QCoro::waitFor does.
    QTimer ticker;
    ticker.setInterval(1);
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    // restart() returns the time since the previous tick and begins the next gap in one step.
    // Ticks at 1, 2, 30 and 31 ms give a longest gap of 28.
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    // Started before the ticker, so the first tick already has a valid starting point.
    sinceTick.start();
    ticker.start();
    work();
    return longest;
}

// The benchmark's own time is that of the whole hash; the stall goes into a counter, as the worst
// of all passes, so one bad pass is not averaged away.
void BM_StallWhileAPasswordHashes(benchmark::State& state) {
    qint64 worst = 0;
    for (auto _ : state)
        worst = std::max(
            worst, longestStallMs([] { QCoro::waitFor(SharedDevicePassword::create(QStringLiteral("كلمة-سر-1"))); }));
    state.counters["longest_stall_ms"] = double(worst);
}
BENCHMARK(BM_StallWhileAPasswordHashes)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_StallWhileAPackageIsChecked(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tavlem-update-41"));
    // Built, written and hashed once before the loop, so only the check is timed.
    const QByteArray package = UpdateFeed::packageBytes(kDownloadBytes);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(package);
    // Closing flushes QFile's buffer, so the check reads the complete package from disk.
    file.close();
    // Digest and length come from the very bytes written above, so the file has to match.
    UpdateManifest manifest{QStringLiteral("tavlem-update-41"), 41,
                            QCryptographicHash::hash(package, QCryptographicHash::Sha256), kDownloadBytes};
    qint64 worst = 0;
    for (auto _ : state)
        worst = std::max(worst, longestStallMs([&] {
                             if (!QCoro::waitFor(UpdatePackageSignature::fileMatches(path, manifest)))
                                 state.SkipWithError("no match");
                         }));
    state.SetBytesProcessed(state.iterations() * kDownloadBytes);
    state.counters["longest_stall_ms"] = double(worst);
}
BENCHMARK(BM_StallWhileAPackageIsChecked)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so this must be set
    // earlier.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    keepUserFoldersIn(home.path());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TavlemTheme::installLight(app);
    QTemporaryDir root;
    AppPaths::setOverrideRoot(root.path());
    BackendStandIn standIn;
    try {
        standIn.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_settings_updates: no backend stand-in: %s\n", e.what());
        return 1;
    }
    g_standIn = &standIn;
    BackendClient::initialize(standIn.clientConfig());
    TavlemLocalDatabase::instance().open();
    g_shopId = QCoro::waitFor(SupabaseSessionService::instance().ensureSessionAndShop(QStringLiteral("محل القياس")));
    fillAuditRows();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BackendClient::reset();
    return 0;
}
