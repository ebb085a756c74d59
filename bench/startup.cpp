// Whole-process start-up of the real executable to its first shell frame,
// with a well-filled local database, a saved shop and an unreachable backend.
#include "bench_programs.h"
#include "local_db/tavlem_local_database.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

namespace {

constexpr int kProducts = 100000;
constexpr int kInvoices = 500000;

// Points at the folder owned by main, which outlives the benchmark runs.
QTemporaryDir* g_home = nullptr;

// Fills the data folder that the started program will later read, so it has to run to its end
// before the first start.
void buildFixture(const QString& home) {
    AppPaths::setOverrideRoot(QString());
    // The same folder is passed to the child process as XDG_DATA_HOME. It is set before the
    // preferences are reloaded and the database is opened, so both can follow it.
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    AppPreferences::instance().reload();
    // Has to equal the shop_id written literally into both INSERT statements, or the rows would
    // belong to another shop than the saved one.
    AppPreferences::instance().setString(QStringLiteral("target_shop_id"), QStringLiteral("shop"));
    AppPreferences::instance().setString(QStringLiteral("target_shop_name"), QStringLiteral("محل القياس"));
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // All 600,000 rows go into one transaction, which spares a commit for each.
    db.transaction([&] {
        const QString product = QStringLiteral(
            "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, price_buy, price_sell, count, "
            "barcode, created_at, updated_at) VALUES (?, 'shop', ?, ?, 'عام', 5, 7.5, 10, ?, '2025-01-01', '2025-01-01')");
        for (int i = 0; i < kProducts; ++i) {
            const QString id = QStringLiteral("p%1").arg(i);
            db.execute(product, {id, id, QStringLiteral("منتج %1").arg(i), QStringLiteral("BC%1").arg(i)});
        }
        const QString invoice = QStringLiteral(
            "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, total_amount, "
            "paid_amount, happened_at, created_at, updated_at) VALUES (?, 'shop', ?, 'SALE', ?, 15, 15, ?, ?, ?)");
        for (int i = 0; i < kInvoices; ++i) {
            const QString id = QStringLiteral("inv%1").arg(i);
            // The day runs from 01 to 28 and starts over: i = 0 gives 2025-03-01, i = 27 gives
            // 2025-03-28 and i = 28 gives 2025-03-01 again. The padding to two digits keeps the
            // text a valid ISO date.
            const QString at = QStringLiteral("2025-03-%1T10:00:00.000").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
            db.execute(invoice, {id, id, QStringLiteral("S-%1").arg(i), at, at, at});
        }
    });
    // Closed so that the child process opens a database this process no longer holds.
    TavlemLocalDatabase::instance().close();
}

void BM_StartupToFirstShellFrame(benchmark::State& state) {
    // Listening without a port number lets the system choose a free one. Once the probe is closed
    // nothing answers there, so connections are refused at once instead of running into a timeout.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const QString closedUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), g_home->path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), g_home->path() + QStringLiteral("/data"));
    // Qt expects this folder to be accessible to its owner alone, which is why main sets the
    // permissions of the home folder.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), g_home->path());
    env.insert(QStringLiteral("TAVLEM_BACKEND_URL"), closedUrl);
    env.insert(QStringLiteral("TAVLEM_BACKEND_KEY"), QStringLiteral("bench"));
    env.insert(QStringLiteral("TAVLEM_FIRST_FRAME_MARKER"), QStringLiteral("1"));
    for (auto _ : state) {
        QProcess app;
        app.setProcessEnvironment(env);
        // With both streams merged, the marker is found whichever one it is written to.
        app.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        app.start(tavlemExecutable());
        // Output is gathered rather than checked piece by piece, since the marker may arrive split
        // over two reads. The wait ends early if nothing comes for 30 seconds or the process ends.
        QByteArray output;
        while (!output.contains("first-shell-frame") && app.waitForReadyRead(30000)) output += app.readAll();
        // Taken before the kill, so shutting down is not counted. The library wants seconds: 1,850
        // ms becomes 1.85.
        state.SetIterationTime(clock.elapsed() / 1000.0);
        if (!output.contains("first-shell-frame")) state.SkipWithError("the shell never showed");
        app.kill();
        // Waiting for the end keeps two instances from sharing the data folder and lets QProcess
        // be destroyed with no process running.
        app.waitForFinished();
    }
}
// One start per repetition, so the aggregates are formed over seven separate process starts.
BENCHMARK(BM_StartupToFirstShellFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt makes the application name part of its per-application data path, so it is set before the
    // fixture is written.
    QCoreApplication::setApplicationName(QStringLiteral("tavlem"));
    QTemporaryDir home;
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    g_home = &home;
    buildFixture(home.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
