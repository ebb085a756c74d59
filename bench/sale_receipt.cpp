// A confirmed 30-line sale with "طباعة فاتورة" on, on a computer without a
// printer: from the press on "إصدار الفاتورة" to the sales window taking the
// next key. The print dialog is answered as soon as it shows (the cashier's
// Enter); the receipt is written off the UI thread.
#include "app/feature_dependencies.h"
#include "app/repository_registry.h"
#include "bench_catalogue.h"
#include "bench_screen.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/home_pos_screen.h"
#include "features/pos/pos_controller.h"
#include "features/pos/pos_search_row.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "services/audit_log_service.h"
#include "services/cash_drawer_channel_cups.h"
#include "services/cash_drawer_service.h"
#include "services/pdf_print_router.h"
#include "services/printer_service.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "training/real_first_use_controller.h"
#include "ui/printing/dialog_print_backend.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QTemporaryDir>
#include <QTimer>

namespace {
// These two ids must agree everywhere they are used: the saved shop, the inserted products, the
// outbox's signed-in user, the restored session and the invoice reader, which looks a sale up
// under both.
const QString kShop = QStringLiteral("shop-1");
const QString kUser = QStringLiteral("user-1");
constexpr int kLines = 30;

// Presses "print" in every print dialog as soon as it shows.
struct DialogAnswerer : QObject {
    // Grows for the whole run and is not reset between sales, so a sale is recognised by comparing
    // it with a value noted beforehand.
    int answered = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QPrintDialog*>(watched)) {
                // The filter runs while the Show event is still being delivered, so accept() is
                // put off to the next turn of the event loop, when the dialog is really up. With
                // the dialog as context object, the call is dropped if the dialog is destroyed
                // first.
                ++answered;
                QTimer::singleShot(0, dialog, &QDialog::accept);
            }
        // Returning false lets the watched object still handle its own event; the filter only
        // observes.
        return false;
    }
};

// Declaration order matters here: printRouter is built from printers, printer from printRouter,
// drain from pullers and cashDrawer from drawerChannel. Destruction runs the other way, so the
// window goes before the registry and the services above it.
struct World {
    QTemporaryDir dir;
    DialogPrintBackend printers;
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
    DialogAnswerer answerer;
    QList<ProductModel> products;

    World() {
        // Redirected ahead of the preference reload and the opening of the database, so that the
        // paths they take from AppPaths fall in the temporary folder.
        AppPaths::setOverrideRoot(dir.path());
        AppPreferences::instance().reload();
        TavlemTheme::installLight(*qApp);
        SupabaseSessionService::instance().setSavedShopId(kShop);
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        LocalOutboxService::instance().setSignedInUserIdProvider([] { return QVariant(kUser); });
        AuditLogService::instance().setActorResolver(
            [](QString) -> QCoro::Task<AuditActor> { co_return AuditActor{QStringLiteral("user-1")}; });
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        db.transaction([&] { insertBenchProducts(db, kShop, kLines); });
        for (int i = 0; i < kLines; ++i) {
            ProductModel p;
            p.documentId = QStringLiteral("p%1").arg(i);
            p.userId = kUser;
            p.name = QStringLiteral("شاحن سريع أصلي %1").arg(i);
            p.categoryName = QStringLiteral("goods");
            p.priceBuy = 5;
            p.priceSell = 10;
            products << p;
        }
        restoreBenchSession(kUser);

        // The printer is given only this lookup by id; it captures nothing because both constants
        // live at namespace level.
        printer.setInvoiceReader(
            [](const QString& id) { return LocalInvoiceStore::instance().getInvoiceById(id, kShop, kUser); });
        // Without this preference no print dialog is expected, and the benchmark would stop with
        // "no receipt dialog".
        InvoicePrintPreference::save(true);
        // Installed on the application object, the filter also sees dialogs that do not exist yet,
        // wherever they are created.
        qApp->installEventFilter(&answerer);

        // The registry is filled before it is asked for the screen's dependencies on the next
        // statement.
        registry.registerLocalEntries(drain, cashDrawer, pullers);
        screen = new HomePosScreen(
            registry.homePosDependencies({.printer = printer, .cashDrawer = cashDrawer, .coach = coach}));
        window.setCentralWidget(new TopBarNoticeHost(screen));
        window.resize(1280, 800);
        window.show();
        // Waiting for the first load here keeps it out of the first timed sale.
        spin([this] { return !screen->isLoading(); });
    }
};

// Timed are the click on the submit button, the receipt dialog and the key press; filling the
// cart, opening the sheet and clearing up happen with the clock paused.
void BM_IssueWithReceiptToNextKey(benchmark::State& state) {
    World& w = benchWorld<World>();
    PosController& pos = w.registry.get<PosController>();
    SearchField* search = w.screen->searchField();
    for (auto _ : state) {
        state.PauseTiming();
        // The cart has to be refilled on each pass, because a pass goes on only once the sale has
        // emptied it.
        for (const ProductModel& p : w.products) pos.addResolvedItem(QStringLiteral("بيع_بضاعة"), p, 1);
        search->clear();
        const int answeredBefore = w.answerer.answered;
        // Started but not waited for here: the sheet it opens needs the click that comes further
        // down.
        auto road = w.screen->checkout();
        Q_UNUSED(road);
        ConfirmInvoiceSheet* sheet = nullptr;
        spin([&] { return (sheet = w.window.findChild<ConfirmInvoiceSheet*>()) != nullptr; });
        state.ResumeTiming();

        click(sheet->submitButton());
        // The window takes a key once the dialog has been answered and nothing modal is left.
        if (!spin([&] {
                // The count must pass the noted value, so an answer from an earlier sale does not
                // satisfy it: with 4 noted, 5 is needed. The emptied cart shows in addition that
                // the sale itself went through.
                return w.answerer.answered > answeredBefore && !QApplication::activeModalWidget() &&
                       pos.state().items.isEmpty();
            })) {
            state.SkipWithError("no receipt dialog");
            break;
        }
        search->setFocus();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // sendEvent delivers synchronously, so the text can be checked at once. The field was
        // cleared before the sale, hence exactly "a" is expected.
        QCoreApplication::sendEvent(search, &key);
        if (search->text() != QLatin1String("a")) state.SkipWithError("the key did not land");

        state.PauseTiming();
        // The old sheet must be gone, or the next pass's findChild could return it instead of the
        // new one.
        spin([&] { return !w.window.findChild<ConfirmInvoiceSheet*>(); });
        // The receipt written off the UI thread lands before the next sale.
        spin([] { return !QDir(AppPaths::documentsDir()).entryList({QStringLiteral("*.pdf")}).isEmpty(); });
        // Removing the receipts makes the next pass wait for a new file; a leftover PDF would end
        // that wait immediately.
        for (const QString& name : QDir(AppPaths::documentsDir()).entryList({QStringLiteral("*.pdf")}))
            QFile::remove(AppPaths::documentsDir() + QLatin1Char('/') + name);
        // The clock has to be running again before the next pass pauses it at its top.
        state.ResumeTiming();
    }
}
// Ten sales in each of three repetitions make 30 sales, reported only as aggregates.
BENCHMARK(BM_IssueWithReceiptToNextKey)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

// World uses qApp and creates widgets, so it is first requested inside the benchmark function, not
// here or in a static initialiser.
int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
