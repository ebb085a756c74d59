// The sales screen over 100k products: one keystroke in the search field to
// its suggestions, a scanned barcode to its sale-action sheet, a confirmed
// 5-line sale to the success notice (no printing, no drawer, no upload), and
// from that notice to the goods list showing the sold product's new count.
#include "app/feature_dependencies.h"
#include "app/repository_registry.h"
#include "bench_catalogue.h"
#include "bench_screen.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/home_pos_screen.h"
#include "features/pos/pos_controller.h"
#include "features/pos/pos_search_row.h"
#include "features/pos/sale_action_sheet.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "services/audit_log_service.h"
#include "services/barcode_scanner.h"
#include "services/cash_drawer_channel_cups.h"
#include "services/cash_drawer_service.h"
#include "services/cups_print_backend.h"
#include "services/pdf_print_router.h"
#include "services/printer_service.h"
#include "services/supabase_session_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "training/real_first_use_controller.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <ctime>

namespace {
const QString kShop = QStringLiteral("shop-1");
const QString kUser = QStringLiteral("user-1");
constexpr int kProducts = 100000;

struct World {
    QTemporaryDir dir;
    CupsPrintBackend printers;
    PdfPrintRouter printRouter{printers};
    PrinterService printer{printRouter};
    RealFirstUseController coach;
    MirrorPullers pullers;
    OutboxSyncService drain{OutboxUploaders::all(pullers.products)};
    CupsCashDrawerChannel drawerChannel;
    CashDrawerService cashDrawer{drawerChannel};
    RepositoryRegistry registry;
    QMainWindow window;
    HomePosScreen* screen = nullptr;

    World() {
        prepareBenchShop(dir.path(), kShop, kUser);
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        db.transaction([&] { insertBenchProducts(db, kShop, kProducts); });
        restoreBenchSession(kUser);

        registry.registerLocalEntries(drain, cashDrawer, pullers);
        screen = new HomePosScreen(
            registry.homePosDependencies({.printer = printer, .cashDrawer = cashDrawer, .coach = coach}));
        window.setCentralWidget(new TopBarNoticeHost(screen));
        window.resize(1280, 800);
        window.show();
        spin([this] { return !screen->isLoading(); });
    }
};

World& world() { return benchWorld<World>(); }

void key(QWidget* target, int code, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

// Alternately types "t" after "Produc" and takes it back: every keystroke
// filters the 100k items and shows up to 25 rows.
void BM_SearchKeystroke(benchmark::State& state) {
    World& w = world();
    SearchField* field = w.screen->searchField();
    field->setFocus();
    field->setText(QStringLiteral("Produc"));
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            key(field, Qt::Key_Backspace, QString());
        else
            key(field, Qt::Key_T, QStringLiteral("t"));
        typed = !typed;
        if (w.screen->suggestions().size() != 25) state.SkipWithError("suggestions missing");
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    field->clear();
}
BENCHMARK(BM_SearchKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ScanToSheet(benchmark::State& state) {
    World& w = world();
    int i = 0;
    for (auto _ : state) {
        const QString code = QStringLiteral("62%1").arg(77 + 1000 * (i++ % 90), 8, 10, QLatin1Char('0'));
        emit BarcodeScanner::instance().codeScanned(code);
        if (!spin([&w] { return w.window.findChild<SaleActionSheet*>() != nullptr; })) {
            state.SkipWithError("no sheet");
            break;
        }
        state.PauseTiming();
        if (auto* sheet = w.window.findChild<SaleActionSheet*>()) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(sheet, &escape);
        }
        spin([&w] { return w.window.findChild<SaleActionSheet*>() == nullptr; });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScanToSheet)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

// One line of each catalogue product `numbers` in the cart, and the confirm sheet open.
ConfirmInvoiceSheet* openConfirmSheet(World& w, const QList<int>& numbers) {
    PosController& pos = w.registry.get<PosController>();
    for (const int i : numbers) {
        ProductModel p;
        p.documentId = QStringLiteral("p%1").arg(i);
        p.name = QStringLiteral("Product %1").arg(i);
        p.categoryName = QStringLiteral("goods");
        p.priceBuy = 5;
        p.priceSell = 10;
        pos.addResolvedItem(QStringLiteral("بيع_بضاعة"), p, 1);
    }
    TopBarNotice::of(w.screen).hide();
    auto road = w.screen->checkout();
    Q_UNUSED(road);
    ConfirmInvoiceSheet* sheet = nullptr;
    spin([&] { return (sheet = w.window.findChild<ConfirmInvoiceSheet*>()) != nullptr; });
    return sheet;
}

void BM_ConfirmedSaleToNotice(benchmark::State& state) {
    World& w = world();
    const QString success = QStringLiteral("تم حفظ الفاتورة بنجاح");
    for (auto _ : state) {
        state.PauseTiming();
        ConfirmInvoiceSheet* sheet = openConfirmSheet(w, {0, 1, 2, 3, 4});
        state.ResumeTiming();
        click(sheet->submitButton());
        if (!spin([&] {
                const auto notice = TopBarNotice::of(w.screen).current();
                return notice && notice->message == success;
            })) {
            state.SkipWithError("no success notice");
            break;
        }
        state.PauseTiming();
        // Let the live lists follow the sale before the next one: the change
        // notice and the re-read it schedules are each one posted event.
        spin([&w] { return w.window.findChild<ConfirmInvoiceSheet*>() == nullptr; });
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConfirmedSaleToNotice)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
// The main thread's processor time so far, in ms: on a loaded machine a turn's
// wall time also counts the time other programs had the processor.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The cashier's next customer waits on this: after the notice the live lists
// re-read the sold rows only. The longest event-loop turn from the notice to
// the new count is reported as max_turn_ms (wall) and max_turn_cpu_ms.
void BM_SaleNoticeToGoodsCount(benchmark::State& state) {
    World& w = world();
    const QString success = QStringLiteral("تم حفظ الفاتورة بنجاح");
    const QString sold = QStringLiteral("p7"); // the one line of each sale
    auto count = [&w, &sold] { return w.screen->goodsItem(sold)->data.value(QStringLiteral("count")).toDouble(); };
    double maxTurnMs = 0;
    double maxTurnCpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = count();
        click(openConfirmSheet(w, {7})->submitButton());
        // Turns one at a time, so the notice is caught in the turn that shows it.
        QElapsedTimer waited;
        waited.start();
        auto noticeShown = [&w, &success] {
            const auto notice = TopBarNotice::of(w.screen).current();
            return notice && notice->message == success;
        };
        while (!noticeShown() && waited.elapsed() < 10000) QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer turn;
        while (count() == before && waited.elapsed() < 20000) {
            turn.start();
            const double cpuBefore = threadCpuMs();
            QCoreApplication::processEvents();
            maxTurnMs = std::max(maxTurnMs, turn.nsecsElapsed() / 1e6);
            maxTurnCpuMs = std::max(maxTurnCpuMs, threadCpuMs() - cpuBefore);
        }
        if (count() == before) {
            state.SkipWithError("the goods list kept the old count");
            break;
        }
        state.PauseTiming();
        spin([&w] { return w.window.findChild<ConfirmInvoiceSheet*>() == nullptr; });
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["max_turn_ms"] = maxTurnMs;
    state.counters["max_turn_cpu_ms"] = maxTurnCpuMs;
}
BENCHMARK(BM_SaleNoticeToGoodsCount)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
