// The repair workshop over 5,000 open jobs (1,000 of them ready): opening the
// page until its lists show, one search keystroke, one clock tick (countdowns
// only); the archive of 50,000 delivered jobs among 500,000 invoices read whole
// (the report's read) and a window at a time, its page opened and searched; a part search among 100,000 products after
// the first pull, with 30 matches and with none; the report of the 1,000 ready jobs built and shown.
#include "app/feature_dependencies.h"
#include "app/repository_registry.h"
#include "bench_screen.h"
#include "features/maintenance/maintenance_archive_screen.h"
#include "features/maintenance/maintenance_operation_card.h"
#include "features/maintenance/maintenance_pdf_preview.h"
#include "features/maintenance/maintenance_report.h"
#include "features/maintenance/maintenance_screen.h"
#include "local_db/local_maintenance_store.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/maintenance_repository.h"
#include "services/audit_log_reader_service.h"
#include "services/cash_drawer_channel_cups.h"
#include "services/cash_drawer_service.h"
#include "services/cups_print_backend.h"
#include "services/pdf_print_router.h"
#include "services/shop_context.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "ui/widgets/pdf_preview_page.h"
#include "ui/widgets/top_bar_notice.h"

#include <QCoroTask>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPdfDocument>
#include <QTemporaryDir>

namespace {
const QString kShop = QStringLiteral("shop-1");
constexpr int kOpenJobs = 5000;
constexpr int kReadyEvery = 5; // 1,000 of the open jobs are ready
constexpr int kDelivered = 50000;
constexpr int kInvoices = 500000;
constexpr int kProducts = 100000;

// Every row is written by one INSERT ... SELECT over a counter in one
// transaction: the shop is ready in seconds.
struct World {
    // Members are built in this order and destroyed in reverse. The directory comes first so that
    // it outlives everything using files in it, and pullers, drawerChannel and printers each
    // precede the member initialised from them.
    QTemporaryDir dir;
    AuditLogReaderService auditLog;
    MirrorPullers pullers;
    OutboxSyncService drain{OutboxUploaders::all(pullers.products)};
    CupsCashDrawerChannel drawerChannel;
    CashDrawerService cashDrawer{drawerChannel};
    CupsPrintBackend printers;
    PdfPrintRouter printRouter{printers};
    RepositoryRegistry registry;
    QMainWindow window;

    World() {
        prepareBenchShop(dir.path(), kShop, QStringLiteral("user-1"));
        // The workshop pages are shown to the shop's owner only.
        QCoro::waitFor(ShopContext::instance().setContext(
            QStringLiteral("user-1"), kShop, ShopContext::kDefaultShopName, UserPermissions::fullAccess()));
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        // Yields 0 up to and including the bound value, so callers pass the row count minus one:
        // 99,999 gives 100,000 rows. Its placeholder is the first in the joined statement, so that
        // bound comes first in each argument list.
        const QString counter =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ");
        db.transaction([&] {
            // One counter makes both kinds of job: 0 to 4,999 are open, and 5,000 to 54,999 get
            // is_deleted = 1 and form the archive. READY falls on every fifth row of both kinds.
            // Every seventh job is a Samsung, so job-14 is "SAMSUNG A14" while job-15 is "Redmi
            // 15". Creation times are a second apart: job-90 is created at 00:01:30.000.
            db.execute(
                counter +
                    QStringLiteral(
                        "INSERT INTO v2_maintenance_jobs (id, shop_id, firebase_doc_id, serial_number, customer_name, "
                        "customer_phone, device_model, problem, status, total_price, delivery_date, used_parts, created_at, "
                        "updated_at, is_deleted) "
                        "SELECT 'job-' || i, ?, 'job-' || i, i + 1, 'عميل ' || i, '0100' || i, "
                        "CASE WHEN i % 7 THEN 'Redmi ' || (i % 50) ELSE 'SAMSUNG A' || (i % 30) END, 'شاشة', "
                        "CASE WHEN i % ? = 0 THEN 'READY' ELSE 'REPAIRING' END, 300, '7/4/2027 - 09:05', '[]', "
                        "strftime('%Y-%m-%dT%H:%M:%f', '2026-01-01', '+' || i || ' seconds'), '2026-01-01T10:00:00', "
                        "i >= ? FROM n"),
                {kOpenJobs + kDelivered - 1, kShop, kReadyEvery, kOpenJobs});
            // The first 50,000 invoices belong to the delivered jobs, the rest are sales. For i =
            // 0 the document id is job-5000_maintenance_invoice and the number M-5001, which
            // matches that job's serial number of i + 1; i = 50,000 gives inv-50000 and S-50000.
            // Changing kOpenJobs in only one of the two statements would break this pairing.
            db.execute(
                counter +
                    QStringLiteral(
                        "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, happened_at, "
                        "created_at, updated_at) "
                        "SELECT 'inv-' || i, ?, CASE WHEN i < ? THEN 'job-' || (? + i) || '_maintenance_invoice' ELSE 'inv-' || i END, "
                        "CASE WHEN i < ? THEN 'MAINTENANCE' ELSE 'SALE' END, "
                        "CASE WHEN i < ? THEN 'M-' || (? + i + 1) ELSE 'S-' || i END, "
                        "'2026-01-02T10:00:00', '2026-01-02T10:00:00', '2026-01-02T10:00:00' FROM n"),
                {kInvoices - 1, kShop, kDelivered, kOpenJobs, kDelivered, kDelivered, kOpenJobs});
            // Counts run 0, 1, 2 and repeat, so about a third of the parts have a count of zero.
            db.execute(
                counter +
                    QStringLiteral(
                        "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, price_buy, price_sell, "
                        "count, barcode) SELECT 'p-' || i, ?, 'p-' || i, 'part ' || i, 'قطع', 50, 90, i % 3, '62' || i FROM n"),
                {kProducts - 1, kShop});
        });
        registry.registerLocalEntries(drain, cashDrawer, pullers);
        window.resize(1280, 800);
        window.show();
    }
};

// World holds a QMainWindow, which cannot exist before the QApplication. The benchmarks therefore
// ask for it here while they run, instead of using a global object built before main.
World& world() { return benchWorld<World>(); }

// The page goes away outside the timing: its deferred deletion (the window deletes
// a replaced central widget later) would else be paid by the next opening.
void closePage(World& w) {
    // The window owns its central widget and hands the replaced one to deleteLater.
    w.window.setCentralWidget(new QWidget());
    // processEvents alone does not carry out deferred deletions when no event loop is running, so
    // they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Counts the cards in the visible lists only. The benchmarks wait for it to leave zero as the sign
// that the page has loaded its jobs.
int shownCards(MaintenanceScreen* screen) {
    int cards = 0;
    for (MaintenanceList* list : screen->visibleLists()) cards += list->cards().size();
    return cards;
}

void BM_OpenPage(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        // Timed from the constructor to the first card, so building the widgets, loading the jobs
        // and filling the lists all count.
        auto* screen = new MaintenanceScreen(w.registry.find<MaintenanceRepository>(), auditActorSource(w.auditLog),
                                             w.printRouter);
        w.window.setCentralWidget(new TopBarNoticeHost(screen));
        if (!spin([&] { return shownCards(screen) > 0; })) state.SkipWithError("no cards");
        state.PauseTiming();
        closePage(w);
        state.ResumeTiming();
    }
}
// The iteration count is fixed, so the library does no trial runs to find one. Only the aggregates
// over the three repetitions are printed, not each repetition.
BENCHMARK(BM_OpenPage)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_SearchKeystroke(benchmark::State& state) {
    World& w = world();
    auto* screen =
        new MaintenanceScreen(w.registry.find<MaintenanceRepository>(), auditActorSource(w.auditLog), w.printRouter);
    w.window.setCentralWidget(new TopBarNoticeHost(screen));
    // The page is opened and loaded before the loop, so none of that is in the measured time.
    spin([&] { return shownCards(screen) > 0; });
    QLineEdit* field = screen->searchField();
    field->setText(QStringLiteral("sa"));
    bool typed = false;
    for (auto _ : state) {
        // Alternates between typing and deleting the same letter, "sa" to "sam" and back, so that
        // the text never grows and every second round repeats the same change.
        QKeyEvent press(QEvent::KeyPress, typed ? Qt::Key_Backspace : Qt::Key_M, Qt::NoModifier,
                        typed ? QString() : QStringLiteral("m"));
        // sendEvent returns once the field has handled the key. What that handling does directly
        // is timed; work it leaves for the event loop is not waited for here.
        QCoreApplication::sendEvent(field, &press);
        typed = !typed;
    }
}
// An even number of iterations gives 20 insertions and 20 deletions per repetition, and the
// reported time is the mean over both.
BENCHMARK(BM_SearchKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ClockTick(benchmark::State& state) {
    World& w = world();
    auto* screen =
        new MaintenanceScreen(w.registry.find<MaintenanceRepository>(), auditActorSource(w.auditLog), w.printRouter);
    w.window.setCentralWidget(new TopBarNoticeHost(screen));
    spin([&] { return shownCards(screen) > 0; });
    // The lists are ticked by hand, so the measurement does not depend on when a timer would fire.
    for (auto _ : state)
        for (MaintenanceList* list : screen->visibleLists()) list->tick(QDateTime::currentDateTime());
}
BENCHMARK(BM_ClockTick)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ArchiveRead(benchmark::State& state) {
    // Called only so that the shop exists before the store is read.
    world();
    // The expected size is exactly the rows from 5,000 to 54,999. An open job slipping in, or a
    // delivered one missing, turns the run into an error.
    for (auto _ : state)
        if (LocalMaintenanceStore::instance().fetchDeliveredArchive(kShop).size() != kDelivered)
            state.SkipWithError("archive incomplete");
}
BENCHMARK(BM_ArchiveRead)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// The archive page's first window, and one deep in the archive.
void archiveWindow(benchmark::State& state, int offset) {
    world();
    // A full window of 20 is required, so the offset must leave at least 20 of the 50,000 jobs
    // behind it.
    for (auto _ : state)
        if (LocalMaintenanceStore::instance()
                .fetchDeliveredArchiveWindow(kShop, {.query = {}, .offset = offset, .limit = 20})
                .size() != 20)
            state.SkipWithError("window incomplete");
}
void BM_ArchiveWindowRead(benchmark::State& state) { archiveWindow(state, 0); }
BENCHMARK(BM_ArchiveWindowRead)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
// Reads the rows at positions 10,000 to 10,019. Set against the window at offset 0, it shows what
// depth in the archive costs.
void BM_ArchiveWindowReadDeep(benchmark::State& state) { archiveWindow(state, 10000); }
BENCHMARK(BM_ArchiveWindowReadDeep)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The archive page opened until its first rows show.
void BM_ArchiveOpen(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto* archive = new MaintenanceArchiveScreen(w.registry.find<MaintenanceRepository>(), w.printRouter);
        w.window.setCentralWidget(archive);
        // The wait ends at the first row seen, and the count is checked straight after. The page
        // must therefore show its whole first window at once; rows arriving in several batches
        // would fail the check.
        if (!spin([&] { return !archive->rows().isEmpty(); }) ||
            archive->rows().size() != MaintenanceArchiveScreen::kRowsPerWindow)
            state.SkipWithError("archive incomplete");
        state.PauseTiming();
        closePage(w);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ArchiveOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// One keystroke in the archive's search: every change reads the first window
// again. "samsung a" and "samsung a1" keep one job in 7 and in 20; "عميل 1234"
// and "عميل 12345" keep ten and one; "samsung ax" and "samsung axy" keep none,
// so the whole archive is looked at.
void archiveKeystroke(benchmark::State& state, const QString& typed, QChar last, bool anyLeft) {
    World& w = world();
    auto* archive = new MaintenanceArchiveScreen(w.registry.find<MaintenanceRepository>(), w.printRouter);
    w.window.setCentralWidget(archive);
    // The unfiltered first window must be there before the search text is set, so that its loading
    // does not run into the timed keystrokes.
    spin([&] { return !archive->rows().isEmpty(); });
    QLineEdit* field = archive->searchField();
    field->setText(typed);
    bool typedLast = false;
    for (auto _ : state) {
        // The line edit inserts the text of the event, so the key code matters only for Backspace,
        // and any character can be passed as the last one.
        QKeyEvent press(QEvent::KeyPress, typedLast ? Qt::Key_Backspace : Qt::Key_unknown, Qt::NoModifier,
                        typedLast ? QString() : QString(last));
        QCoreApplication::sendEvent(field, &press);
        typedLast = !typedLast;
        // Checked only after the letter was typed, not after it was deleted. It fails when rows
        // are missing although some are expected, or present although none are. No event loop runs
        // in between, so it relies on the rows being replaced within the key event.
        if (typedLast && archive->rows().isEmpty() == anyLeft) state.SkipWithError("unexpected rows");
    }
}
void BM_ArchiveSearchKeystroke(benchmark::State& state) {
    // With the 1 typed, the models A1 and A10 to A19 remain: 11 of 30 numbers on every seventh
    // job, or 11 in 210.
    archiveKeystroke(state, QStringLiteral("samsung a"), u'1', true);
}
BENCHMARK(BM_ArchiveSearchKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
void BM_ArchiveSearchKeystrokeFewMatches(benchmark::State& state) {
    // Customer numbers follow the job counter. Customer 1234 is an open job and not in the
    // archive, so the prefix matches 12340 to 12349, and the added 5 leaves 12345.
    archiveKeystroke(state, QStringLiteral("عميل 1234"), u'5', true);
}
BENCHMARK(BM_ArchiveSearchKeystrokeFewMatches)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
void BM_ArchiveSearchKeystrokeWithoutMatch(benchmark::State& state) {
    // A digit always follows "SAMSUNG A" in the fixture, so both texts match nothing.
    archiveKeystroke(state, QStringLiteral("samsung ax"), u'y', false);
}
BENCHMARK(BM_ArchiveSearchKeystrokeWithoutMatch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A repository of its own with a pull that returns at once; its first search waits for it.
void searchParts(benchmark::State& state, const QString& query, int expected) {
    World& w = world();
    MaintenanceRepository repository{w.drain, w.pullers};
    MaintenanceRepository::Remote remote = MaintenanceRepository::defaultRemote(w.drain, w.pullers);
    // Replaces the product pull with a coroutine that finishes immediately, so the search works on
    // the fixture's rows without a server.
    remote.pullProducts = [](QString) -> QCoro::Task<void> { co_return; };
    repository.setRemote(remote);
    // Takes the wait for the first pull out of the measurement; the timed searches come after it.
    QCoro::waitFor(repository.searchInventoryParts(QStringLiteral("part")));
    // The size is checked on every round, so a search that returns too much or too little is
    // reported as an error instead of as a good time.
    for (auto _ : state)
        if (QCoro::waitFor(repository.searchInventoryParts(query)).size() != expected)
            state.SkipWithError("unexpected number of parts");
}
// 30 matches among the products.
void BM_PartSearch(benchmark::State& state) { searchParts(state, QStringLiteral("PART 1"), 30); }
BENCHMARK(BM_PartSearch)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);
// The worst case: no product matches, every one is looked at.
void BM_PartSearchWithoutMatch(benchmark::State& state) { searchParts(state, QStringLiteral("no such part"), 0); }
BENCHMARK(BM_PartSearchWithoutMatch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ReadyReportBuiltAndShown(benchmark::State& state) {
    World& w = world();
    const auto repository = w.registry.find<MaintenanceRepository>();
    for (auto _ : state) {
        // waitFor runs an event loop until the report is finished, so reading the jobs and
        // producing the PDF bytes are both timed.
        const MaintenancePdfReport report =
            QCoro::waitFor(MaintenanceReport::build(MaintenanceReportScope::ready, repository));
        // 5,000 / 5 gives 1,000. The table holds 11,000 READY rows, as every fifth delivered job
        // has that status too, so the check also shows that those stayed out of the report.
        if (report.count != kOpenJobs / kReadyEvery) state.SkipWithError("not the ready jobs");
        auto* page =
            new PdfPreviewPage(report.title, report.bytes, report.fileName, PdfPageFormat::a4(), w.printRouter);
        w.window.setCentralWidget(page);
        // The page counts as shown once the viewer's document knows its pages; painting all of
        // them is not waited for.
        if (!spin([&] { return page->preview()->document()->pageCount() > 0; })) state.SkipWithError("not shown");
        state.PauseTiming();
        closePage(w);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadyReportBuiltAndShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
