// The keyboard on the sales screen over 100k products with a category of
// 3,000 product tiles open: an arrow key until the frame is drawn at its new
// place (the target list is kept until the window changes; also measured after
// a change, when it is built again), and F2 into the search field.
#include "app/feature_dependencies.h"
#include "app/repository_registry.h"
#include "bench_catalogue.h"
#include "bench_screen.h"
#include "features/pos/home_pos_screen.h"
#include "features/pos/pos_pickers_pane.h"
#include "features/pos/pos_search_row.h"
#include "local_db/local_category_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "services/audit_log_service.h"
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
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QWindow>

// Qt exports this function from its GUI library but declares it in no public header, so it is
// declared here, outside the unnamed namespace, and must match Qt's own signature to link. It puts
// keys in where the platform delivers them, so they take the way of a real key press and not a
// shortcut straight to one widget.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);

namespace {
const QString kShop = QStringLiteral("shop-1");
const QString kUser = QStringLiteral("user-1");
constexpr int kProducts = 100000;
constexpr int kExtraInFirstCategory = 1000; // "Cat 0" holds 2,000 of the 100k, plus these

// The order of the members matters: the printing, cash drawer and sync objects take earlier
// members in their initializers, and the window, declared after them, is destroyed before them.
// The two pointers stay null until the constructor fills them.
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
    KeyboardNavigationHost* host = nullptr;

    // Returns only when the big category is open with its tiles, so the benchmarks start from that
    // screen and none of them times the loading.
    World() {
        prepareBenchShop(dir.path(), kShop, kUser);
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        db.transaction([&] {
            insertBenchProducts(db, kShop, kProducts);
            const QString now = QStringLiteral("2026-01-01T10:00:00.000");
            // The extra rows name "Cat 0" directly and use ids "x0" to "x999". They bring that
            // category from 2,000 products to 3,000.
            for (int i = 0; i < kExtraInFirstCategory; ++i)
                db.execute(QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, "
                                          "price_buy, price_sell, count, created_at, updated_at) "
                                          "VALUES (?, ?, ?, ?, 'Cat 0', 5, 10, 10, ?, ?)"),
                           {QStringLiteral("x%1").arg(i), kShop, QStringLiteral("x%1").arg(i),
                            QStringLiteral("Extra %1").arg(i), now, now});
        });
        for (int i = 0; i < 50; ++i)
            LocalCategoryStore::instance().upsertLocal(CategoryModel{std::nullopt, QStringLiteral("Cat %1").arg(i)},
                                                       QStringLiteral("dev-0"), QStringLiteral("c%1").arg(i),
                                                       QStringLiteral("op-0"), kShop);
        restoreBenchSession(kUser);

        registry.registerLocalEntries(drain, cashDrawer, pullers);
        screen = new HomePosScreen(
            registry.homePosDependencies({.printer = printer, .cashDrawer = cashDrawer, .coach = coach}));
        window.setCentralWidget(new TopBarNoticeHost(screen));
        window.resize(1280, 800);
        window.show();
        // The keyboard host is given the finished, shown window, whose content is already in
        // place.
        host = new KeyboardNavigationHost(&window);
        // The waits build on each other: the picker pane must exist before its goods are asked
        // for, and the first tiles must be there before a category is opened.
        spin([this] { return !screen->isLoading() && screen->pickersPane(); });
        GoodsPickerPane* goods = screen->pickersPane()->goods();
        spin([goods] { return goods->grid() && !goods->grid()->tiles().isEmpty(); });
        goods->openCategory(QStringLiteral("Cat 0"));
        // Waits for the exact number, 2000 + 1000 = 3000. Tiles were already shown before the
        // category was opened, so a test for any tiles at all could pass too early.
        spin([goods] { return goods->grid() && goods->grid()->tiles().size() == 2000 + kExtraInFirstCategory; });
    }

    // Sends the press and its release as a pair, so no key is left held down for the next one.
    // windowHandle() is null until the window has been shown, so this works only after the
    // constructor's show().
    void press(int key) {
        qt_handleKeyEvent(window.windowHandle(), QEvent::KeyPress, key, Qt::NoModifier);
        qt_handleKeyEvent(window.windowHandle(), QEvent::KeyRelease, key, Qt::NoModifier);
    }
};

World& world() { return benchWorld<World>(); }

// Puts the selection on a product tile.
void selectATile(World& w) {
    GoodsPickerPane* goods = w.screen->pickersPane()->goods();
    // selected() can be null at first, or be a widget outside the grid, so Down is pressed until
    // the selection lies inside it. If an earlier benchmark left it on a tile, no key is sent.
    while (!(w.host->selected() && goods->grid()->isAncestorOf(w.host->selected()))) {
        w.press(Qt::Key_Down);
        spin([&w] { return w.host->highlight()->isVisible(); });
    }
}

// An arrow left, the next time right: whether the frame was drawn at its new place.
bool arrowSideways(World& w, bool& left) {
    // geometry() is copied before the key is sent, as the highlight itself is what moves.
    const QRect before = w.host->highlight()->geometry();
    w.press(left ? Qt::Key_Left : Qt::Key_Right);
    // The caller's flag is flipped on every call, so the selection goes back and forth between
    // neighbours and does not run to the end of the grid over 40 passes.
    left = !left;
    // Being visible is part of the test, since a hidden frame may change its geometry without
    // anything being shown.
    return spin([&] { return w.host->highlight()->isVisible() && w.host->highlight()->geometry() != before; });
}

void BM_ArrowToFrame(benchmark::State& state) {
    World& w = world();
    // The selection is put on a tile before the loop, so the first timed arrow already moves from
    // one.
    selectATile(w);
    bool left = true;
    for (auto _ : state)
        if (!arrowSideways(w, left)) {
            state.SkipWithError("the frame did not move");
            // SkipWithError() does not leave a range-based loop by itself, so the break is needed
            // to stop the passes.
            break;
        }
}
BENCHMARK(BM_ArrowToFrame)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);

// The worst case of a key: the window changed since the last key, so the
// kept target list is built again (one walk of the widget tree).
void BM_ArrowAfterTreeChange(benchmark::State& state) {
    World& w = world();
    selectATile(w);
    bool left = true;
    int change = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The value must be new each time: Qt sends the window a property change event only when
        // the value differs from the stored one. The timer is paused, so only the key that follows
        // is measured.
        w.window.setProperty("benchChange", ++change);
        state.ResumeTiming();
        if (!arrowSideways(w, left)) {
            state.SkipWithError("the frame did not move");
            break;
        }
    }
}
BENCHMARK(BM_ArrowAfterTreeChange)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_F2IntoSearch(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        w.press(Qt::Key_F2);
        // Checked right after the key with no wait, so the field has to be in editing by the time
        // press() returns.
        if (w.host->editedField() != w.screen->searchField()) {
            state.SkipWithError("the search field is not edited");
            break;
        }
        state.PauseTiming();
        // Escape ends the editing outside the timed part. The wait makes sure of it, because the
        // next F2 would otherwise find the field already edited and the check would pass without
        // any work done.
        w.press(Qt::Key_Escape);
        spin([&w] { return w.host->editedField() == nullptr; });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_F2IntoSearch)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
