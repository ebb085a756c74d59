// The accounts page over 5,000 customers and 50,000 debt rows: one search
// keystroke to the updated list, and a new debt row stored to the updated
// cards and totals.
#include "app/repository_registry.h"
#include "bench_screen.h"
#include "features/transactions/transactions_screen.h"
#include "features/transactions/transactions_widgets.h"
#include "local_db/local_transaction_store.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/customer_repository.h"
#include "repositories/transaction_repository.h"
#include "services/cash_drawer_channel_cups.h"
#include "services/cash_drawer_service.h"
#include "services/cups_print_backend.h"
#include "services/pdf_print_router.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "ui/widgets/top_bar_notice.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>

#include <optional>

namespace {
const QString kAccountsShop = QStringLiteral("shop-1");
// With 50,000 rows over 5,000 customers, each customer has ten.
constexpr int kCustomers = 5000;
constexpr int kRows = 50000;

// The page with its data, services and window, built once for both benchmarks. Member order
// matters: drain, cashDrawer and printRouter are each built from a member above them. Destruction
// runs the other way, so the window goes before the registry and the services, and the temporary
// folder goes last.
struct AccountsWorld {
    QTemporaryDir dir;
    MirrorPullers pullers;
    OutboxSyncService drain{OutboxUploaders::all(pullers.products)};
    CupsCashDrawerChannel drawerChannel;
    CashDrawerService cashDrawer{drawerChannel};
    CupsPrintBackend printers;
    PdfPrintRouter printRouter{printers};
    RepositoryRegistry registry;
    QMainWindow window;
    TransactionsScreen* screen = nullptr;

    AccountsWorld() {
        // Sets the application folder to the temporary one, so it has to come before the database
        // is asked for.
        prepareBenchShop(dir.path(), kAccountsShop, QStringLiteral("user-1"));
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        // Counts from 0 up to the bound value, so binding 49,999 gives 50,000 rows. Its
        // placeholder comes first in the finished statement, hence kRows - 1 leads the bound
        // values. Row 5007 belongs to customer c-7, has amount 67 and, being divisible by 3, the
        // second debt type.
        const QString counter =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ");
        db.transaction([&] {
            seedBenchCustomers(db, kAccountsShop, kCustomers);
            db.execute(
                counter +
                    QStringLiteral(
                        "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, debt_type, "
                        "person_name, customer_id, happened_at, created_at, updated_at) "
                        "SELECT 't-' || i, ?, 't-' || i, 'أجل', 10 + i % 90, CASE WHEN i % 3 THEN 'عليه' ELSE 'له' END, "
                        "'عميل ' || (i % ?), 'c-' || (i % ?), "
                        "strftime('%Y-%m-%dT%H:%M:%f', '2026-01-01', '+' || i || ' minutes'), '2026-01-01T10:00:00', "
                        "'2026-01-01T10:00:00' FROM n"),
                {kRows - 1, kAccountsShop, kCustomers, kCustomers});
        });
        // The screen's repositories are looked up in the registry just below, so they are
        // registered first.
        registry.registerLocalEntries(drain, cashDrawer, pullers);
        window.resize(1280, 800);
        screen = new TransactionsScreen({registry.find<CustomerRepository>(), registry.find<TransactionRepository>()},
                                        printRouter);
        window.setCentralWidget(new TopBarNoticeHost(screen));
        window.show();
        // Waits for the first cards here, outside the timed loops, since both benchmarks fetch the
        // world before their loops begin.
        spin([&] { return screen->isLoaded() && !screen->cards().isEmpty(); });
    }
};

AccountsWorld& accountsWorld() { return benchWorld<AccountsWorld>(); }

// The event is delivered directly and the loop never turns the event loop, so the time is what the
// field and its handlers do before sendEvent returns.
void BM_AccountsSearchKeystroke(benchmark::State& state) {
    AccountsWorld& w = accountsWorld();
    QLineEdit* field = w.screen->searchField();
    field->setText(QStringLiteral("عميل 12"));
    bool typed = false;
    for (auto _ : state) {
        // Typing 3 turns "عميل 12" into "عميل 123" and the next Backspace turns it back, so the
        // text changes on each iteration and never grows.
        QKeyEvent press(QEvent::KeyPress, typed ? Qt::Key_Backspace : Qt::Key_3, Qt::NoModifier,
                        typed ? QString() : QStringLiteral("3"));
        QCoreApplication::sendEvent(field, &press);
        typed = !typed;
    }
    // The screen is shared, so the filter must not stay on for the benchmark that follows.
    field->clear();
}
// An even number of iterations ends each repetition on the text it began with.
BENCHMARK(BM_AccountsSearchKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// What the page shows the shop gave the customer.
std::optional<double> debitOf(const TransactionsScreen* screen, const QString& customerId) {
    // No value means the customer isn't among the accounts shown, which differs from a debit of
    // zero.
    for (const CustomerGroupInfo& account : screen->shownAccounts())
        if (account.customerId == customerId) return account.totalDebit;
    return std::nullopt;
}

// Times a row from its making and storing to the moment the total shown for c-7 changes. Rows are
// not removed, so the customer's account grows by one row per iteration, thirty over the three
// repetitions.
void BM_NewDebtRowToCards(benchmark::State& state) {
    AccountsWorld& w = accountsWorld();
    static int next = 0; // every repetition stores rows of its own
    for (auto _ : state) {
        TransactionModel entry;
        entry.id = QStringLiteral("bench-") + QString::number(next++);
        entry.type = QStringLiteral("أجل");
        entry.name = QStringLiteral("عميل 7");
        entry.amount = 5;
        entry.debtType = QStringLiteral("عليه");
        entry.customerId = QStringLiteral("c-7");
        entry.timestamp = QDateTime::currentDateTime();
        // Read before the row is stored, or an update made during the store would go unnoticed and
        // the wait would run out.
        const std::optional<double> before = debitOf(w.screen, entry.customerId.value());
        LocalTransactionStore::instance().upsertLocal(QStringLiteral("device"), entry.id, entry.id, kAccountsShop,
                                                      entry);
        // Any change of the total ends the wait, which lasts at most spin's ten seconds.
        if (!before || !spin([&] { return debitOf(w.screen, entry.customerId.value()) != before; }))
            state.SkipWithError("cards did not follow");
    }
}
BENCHMARK(BM_NewDebtRowToCards)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
} // namespace

// The helper creates the application object the widgets need, and deletes the shared world before
// that object goes.
int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
