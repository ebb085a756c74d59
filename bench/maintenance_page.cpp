// The repair workshop over 5,000 open jobs: opening the page until its lists
// show, one search keystroke, one clock tick (countdowns only), and the
// archive of 50,000 delivered jobs among 500,000 invoices read once.
#include "app/repository_registry.h"
#include "bench_screen.h"
#include "features/maintenance/maintenance_operation_card.h"
#include "features/maintenance/maintenance_screen.h"
#include "local_db/local_maintenance_store.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/maintenance_repository.h"
#include "ui/widgets/top_bar_notice.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>

namespace {
const QString kShop = QStringLiteral("shop-1");
constexpr int kOpenJobs = 5000;
constexpr int kDelivered = 50000;
constexpr int kInvoices = 500000;

struct World {
    QTemporaryDir dir;
    RepositoryRegistry registry;
    QMainWindow window;

    World() {
        prepareBenchShop(dir.path(), kShop, QStringLiteral("user-1"));
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        db.transaction([&] {
            for (int i = 0; i < kOpenJobs + kDelivered; ++i) {
                MaintenanceModel job;
                job.serialNumber = i + 1;
                job.customerName = QStringLiteral("عميل %1").arg(i);
                job.deviceModel = i % 7 ? QStringLiteral("Redmi %1").arg(i % 50) : QStringLiteral("SAMSUNG A%1").arg(i % 30);
                job.problem = QStringLiteral("شاشة");
                job.status = i % 3 ? QStringLiteral("REPAIRING") : QStringLiteral("READY");
                job.totalPrice = 300;
                job.deliveryDate = QStringLiteral("7/4/2027 - 09:05");
                const QString id = QStringLiteral("job-%1").arg(i);
                LocalMaintenanceStore::instance().upsertLocal(QStringLiteral("d"), id, job, QStringLiteral("op"), kShop,
                                                              i >= kOpenJobs);
            }
            for (int i = 0; i < kInvoices; ++i) {
                const bool delivery = i < kDelivered;
                db.execute(QStringLiteral("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, "
                                          "happened_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                           {QStringLiteral("inv-%1").arg(i), kShop,
                            delivery ? QStringLiteral("job-%1_maintenance_invoice").arg(kOpenJobs + i) : QStringLiteral("inv-%1").arg(i),
                            delivery ? QStringLiteral("MAINTENANCE") : QStringLiteral("SALE"),
                            delivery ? QStringLiteral("M-%1").arg(kOpenJobs + i + 1) : QStringLiteral("S-%1").arg(i),
                            QStringLiteral("2026-01-02T10:00:00"), QStringLiteral("2026-01-02T10:00:00"),
                            QStringLiteral("2026-01-02T10:00:00")});
            }
        });
        registry.registerLocalEntries();
        window.resize(1280, 800);
        window.show();
    }
};

World& world() {
    static World w;
    return w;
}

int shownCards(MaintenanceScreen* screen) {
    int cards = 0;
    for (MaintenanceList* list : screen->visibleLists()) cards += list->cards().size();
    return cards;
}

void BM_OpenPage(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto* screen = new MaintenanceScreen(w.registry.find<MaintenanceRepository>());
        w.window.setCentralWidget(new TopBarNoticeHost(screen));
        if (!spin([&] { return shownCards(screen) > 0; })) state.SkipWithError("no cards");
        state.PauseTiming();
        w.window.setCentralWidget(new QWidget());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPage)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_SearchKeystroke(benchmark::State& state) {
    World& w = world();
    auto* screen = new MaintenanceScreen(w.registry.find<MaintenanceRepository>());
    w.window.setCentralWidget(new TopBarNoticeHost(screen));
    spin([&] { return shownCards(screen) > 0; });
    QLineEdit* field = screen->searchField();
    field->setText(QStringLiteral("sa"));
    bool typed = false;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, typed ? Qt::Key_Backspace : Qt::Key_M, Qt::NoModifier,
                        typed ? QString() : QStringLiteral("m"));
        QCoreApplication::sendEvent(field, &press);
        typed = !typed;
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ClockTick(benchmark::State& state) {
    World& w = world();
    auto* screen = new MaintenanceScreen(w.registry.find<MaintenanceRepository>());
    w.window.setCentralWidget(new TopBarNoticeHost(screen));
    spin([&] { return shownCards(screen) > 0; });
    for (auto _ : state)
        for (MaintenanceList* list : screen->visibleLists()) list->tick(QDateTime::currentDateTime());
}
BENCHMARK(BM_ClockTick)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ArchiveRead(benchmark::State& state) {
    world();
    for (auto _ : state)
        if (LocalMaintenanceStore::instance().fetchDeliveredArchive(kShop).size() != kDelivered)
            state.SkipWithError("archive incomplete");
}
BENCHMARK(BM_ArchiveRead)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
