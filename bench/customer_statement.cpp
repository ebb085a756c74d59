// One person's statement of 2,000 debt rows (in 200 invoices) among 50,000 rows
// of the shop: from opening the page to its table shown.
#include "app/repository_registry.h"
#include "bench_screen.h"
#include "features/transactions/customer_details_screen.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/customer_repository.h"
#include "repositories/transaction_repository.h"
#include "services/cash_drawer_channel_cups.h"
#include "services/cash_drawer_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "ui/widgets/top_bar_notice.h"

#include <QMainWindow>
#include <QTemporaryDir>

namespace {
// Measures how long a customer's statement takes to load and appear in a window that is already
// visible. StatementWorld seeds the shop's database, registers the services with the registry and
// shows the window, so none of that is inside the timed loop. Each pass then builds a new details
// screen on repositories found in the registry, and pumps events until the expected row count has
// arrived.
const QString kStatementShop = QStringLiteral("shop-1");
constexpr int kStatementRows = 2000;
constexpr int kShopRows = 50000;

struct StatementWorld {
    QTemporaryDir dir;
    MirrorPullers pullers;
    // Members are initialised in declaration order, so pullers must stay above drain, and
    // drawerChannel above cashDrawer, because each is used to construct the one after it.
    OutboxSyncService drain{OutboxUploaders::all(pullers.products)};
    CupsCashDrawerChannel drawerChannel;
    CashDrawerService cashDrawer{drawerChannel};
    RepositoryRegistry registry;
    QMainWindow window;

    StatementWorld() {
        prepareBenchShop(dir.path(), kStatementShop, QStringLiteral("user-1"));
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        const QString counter =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ");
        // The recursion yields i from 0 to 49999, hence the bound of kShopRows - 1, which is bound
        // first because the WITH clause precedes the other placeholders. Row 1999 belongs to c-0
        // on invoice S-199; row 2000 goes to c-3, since 1 + 2000 % 999 is 3, and has no note.
        db.transaction([&] {
            seedBenchCustomers(db, kStatementShop, 1000);
            // Customer c-0 holds the first 2,000 rows, ten to an invoice; the others share the rest.
            db.execute(
                counter +
                    QStringLiteral(
                        "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, debt_type, "
                        "person_name, customer_id, note, happened_at, created_at, updated_at) "
                        "SELECT 't-' || i, ?, 't-' || i, 'أجل', 10 + i % 90, CASE WHEN i % 3 THEN 'عليه' ELSE 'له' END, "
                        "CASE WHEN i < ? THEN 'عميل 0' ELSE 'عميل ' || (1 + i % 999) END, "
                        "CASE WHEN i < ? THEN 'c-0' ELSE 'c-' || (1 + i % 999) END, "
                        "CASE WHEN i < ? THEN 'فاتورة # S-' || (i / 10) || ' | آجل' ELSE NULL END, "
                        "strftime('%Y-%m-%dT%H:%M:%f', '2026-01-01', '+' || i || ' minutes'), '2026-01-01T10:00:00', "
                        "'2026-01-01T10:00:00' FROM n"),
                {kShopRows - 1, kStatementShop, kStatementRows, kStatementRows, kStatementRows});
        });
        registry.registerLocalEntries(drain, cashDrawer, pullers);
        window.resize(1280, 800);
        window.show();
    }
};

StatementWorld& statementWorld() { return benchWorld<StatementWorld>(); }

void BM_StatementOpens(benchmark::State& state) {
    StatementWorld& w = statementWorld();
    for (auto _ : state) {
        auto* screen = new CustomerDetailsScreen({QStringLiteral("c-0"), QStringLiteral("عميل 0")},
                                                 {.transactions = w.registry.find<TransactionRepository>(),
                                                  .customers = w.registry.find<CustomerRepository>(),
                                                  .entrySheets = {}});
        w.window.setCentralWidget(new TopBarNoticeHost(screen));
        // Both conditions are needed: a screen that stops loading with fewer or more rows than
        // seeded counts as a failure, not as a fast result.
        if (!spin([&] { return !screen->isLoading() && screen->rows().size() == kStatementRows; }))
            state.SkipWithError("the statement did not open");
        // Still timed, so that events left pending by the load are counted too.
        QCoreApplication::processEvents();
        state.PauseTiming();
        // Swapping in an empty widget while the clock is paused keeps the old screen's removal out
        // of the result.
        w.window.setCentralWidget(new QWidget());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StatementOpens)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
