// The shop's print station over loopback: device A queues a receipt PDF, the
// station B (its own session and printers) claims it on its 4 s poll and
// prints it, A sees it done on its 1 s status rounds. Needs TAVLEM_TEST_PG:
//   source scripts/lib/postgres.sh && pg_start_throwaway && build/bench/bench_station_roundtrip
#include "bench_home.h"
#include "remote/backend_client.h"
#include "services/cash_drawer_channel_cups.h"
#include "services/cash_drawer_service.h"
#include "services/cups_print_backend.h"
#include "services/secret_store.h"
#include "services/shared_print_service.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "support/backend_stand_in.h"
#include "utils/app_paths.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

namespace {

// Stands in for the station's printers: it accepts each direct print and counts it, without
// touching the document, and refuses printing through a dialog.
struct CountingPrinters : PrintBackend {
    int printed = 0;
    bool printWithDialog(const QString&, QSizeF, const QByteArray&) override { return false; }
    bool printToPrinter(const QString&, const QString&, QSizeF, const QByteArray&) override {
        ++printed;
        return true;
    }
    QList<LocalPrinter> listPrinters() override {
        return {{QStringLiteral("Thermal-80"), QStringLiteral("Thermal-80"), true}};
    }
};

BackendStandIn* g_standIn = nullptr;
QString g_shopId;

void BM_StationRoundTrip(benchmark::State& state) {
    // A client of its own gives the station a separate session; the sender works through the
    // application's shared one.
    BackendClient stationClient(g_standIn->clientConfig());
    // Must come first, because the membership row below needs the id of the signed-in user.
    awaitTask(stationClient.auth().signInAnonymously());
    // Makes the station's user an active manager of the sender's shop, before the station is set
    // up.
    g_standIn->sql(
        QStringLiteral(
            "INSERT INTO v2_shop_members (shop_id, user_id, role, is_active) VALUES ($1, $2, 'manager', true)"),
        {g_shopId, stationClient.auth().currentUser()->id});
    const QString stationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString shopId = g_shopId;
    // The station's callbacks hold these maps and the printers by reference, so they are declared
    // ahead of it and outlive it.
    QHash<QString, QString> preferences, secrets;
    CountingPrinters printers;
    SharedPrintService station({
        .client = [&stationClient]() -> BackendClient& { return stationClient; },
        .savedShopId = [shopId]() -> QCoro::Task<QString> { co_return QString(shopId); },
        .deviceId = [stationId]() -> QCoro::Task<QString> { co_return QString(stationId); },
        .deviceName = [] { return QStringLiteral("windows-station"); },
        .readPreference = [&preferences](const QString& k) -> std::optional<QString> {
            // An absent key gives nullopt, which keeps it distinct from a key stored with an empty
            // value.
            if (!preferences.contains(k)) return std::nullopt;
            return preferences.value(k);
        },
        .writePreference = [&preferences](const QString& k, const QString& v) { preferences.insert(k, v); },
        .readSecret = [&secrets](const QString& k) -> std::optional<QString> {
            if (!secrets.contains(k)) return std::nullopt;
            return secrets.value(k);
        },
        .writeSecret = [&secrets](const QString& k, const QString& v) { secrets.insert(k, v); },
        .printers = [&printers]() -> PrintBackend& { return printers; },
        .openLocalDrawer = []() -> QCoro::Task<CashDrawerOpenResult> {
            // Reports an opened drawer without any hardware taking part.
            co_return CashDrawerOpenResult{true, {}};
        },
        .newUuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); },
    });
    // The station has to be set up for receipts before the sender queues its first job.
    awaitTask(station.useThisDevice(printers.listPrinters().first(), SharedPrintResource::receipt));
    CupsCashDrawerChannel drawerChannel;
    CashDrawerService drawer(drawerChannel);
    SecretStore secretStore;
    CupsPrintBackend senderPrinters;
    // The sender is wired as the application itself would be, with its real stores and printer
    // backend, unlike the station above.
    SharedPrintService sender(SharedPrintService::applicationDevice(drawer, secretStore, senderPrinters));
    // 65,536 bytes of filler, not a readable PDF; that is enough because CountingPrinters ignores
    // the content.
    const QByteArray pdf(64 * 1024, 'x');
    for (auto _ : state) {
        // Waits for the whole round, so the result depends mostly on the two polling intervals: up
        // to 4 s until the station claims the job and up to 1 s until the sender notices, about 5
        // s at worst besides the work itself.
        const bool done = awaitTask(sender.layoutPdf(
            QSizeF(226, 600), QStringLiteral("invoice-S-1.pdf"), [pdf](QSizeF) { return pdf; }, false));
        benchmark::DoNotOptimize(done);
    }
    // Stopped before the count is read and before the objects its callbacks refer to are
    // destroyed.
    station.stop();
    // A plain total, not an average: five rounds that were each printed once show as 5.
    state.counters["printed"] = printers.printed;
}
// Nearly all of a round is waiting, so wall-clock time is the meaningful one, and the fixed five
// passes keep the run short.
BENCHMARK(BM_StationRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Redirected before the application object exists, so nothing it starts sees the user's real
    // folders.
    keepUserFoldersIn(home.path());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir root;
    AppPaths::setOverrideRoot(root.path());
    BackendStandIn standIn;
    try {
        standIn.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_station_roundtrip: no backend stand-in: %s\n", e.what());
        return 1;
    }
    g_standIn = &standIn;
    BackendClient::initialize(standIn.clientConfig());
    // Also signs the sender in; the station is later added to the shop returned here.
    g_shopId = awaitTask(SupabaseSessionService::instance().ensureSessionAndShop(QStringLiteral("اسم المحل")));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
