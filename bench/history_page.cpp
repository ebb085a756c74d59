// The history over 200,000 invoices and 800,000 lines (2,000 of them returns):
// opening on all of the history until the first rows show, against one
// hand-written query reading the same rows, and until all of it shows; a
// silent reload of "today" after a sale; and one search keystroke. The whole
// opening also reports the longest time the interface thread ran no events.
#include "app/feature_dependencies.h"
#include "bench_screen.h"
#include "features/history/history_screen.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/return_repository.h"
#include "services/audit_log_reader_service.h"
#include "services/cups_print_backend.h"
#include "services/pdf_print_router.h"
#include "services/printer_service.h"
#include "ui/widgets/top_bar_notice.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <vector>

namespace {
const QString kShop = QStringLiteral("shop-1");
// TAVLEM_BENCH_INVOICES shrinks the shop (e.g. to profile how the costs grow).
const int kInvoices = qEnvironmentVariableIntValue("TAVLEM_BENCH_INVOICES") > 0
                          ? qEnvironmentVariableIntValue("TAVLEM_BENCH_INVOICES")
                          : 200000;
const int kReturns = kInvoices / 100;

struct World {
    QTemporaryDir dir;
    CupsPrintBackend printers;
    PdfPrintRouter printRouter{printers};
    PrinterService printer{printRouter};
    AuditLogReaderService auditLog;
    QMainWindow window;

    // One invoice every 150 s up to now (the last few hundred today), four lines
    // each; the last 1 % are returns of the first invoices.
    World() {
        prepareBenchShop(dir.path(), kShop, QStringLiteral("user-1"));
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        const QString base = QDateTime::currentDateTime().addSecs(-150LL * kInvoices).toString(Qt::ISODate);
        const QString numbers =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                .arg(kInvoices - 1);
        const QString at = QStringLiteral("strftime('%Y-%m-%dT%H:%M:%S', ?2, '+' || (i * 150) || ' seconds')");
        db.transaction([&] {
            db.execute(
                numbers +
                    QStringLiteral(
                        "INSERT INTO v2_invoices (id, shop_id, invoice_type, invoice_number, customer_name, total_amount, note, "
                        "happened_at, created_at, updated_at) "
                        "SELECT 'inv-' || i, ?1, CASE WHEN i >= ?3 THEN 'RETURN_SALE' ELSE 'SALE' END, "
                        "CASE WHEN i >= ?3 THEN 'R-' ELSE 'S-' END || i, 'عميل ' || (i % 5000), 100, "
                        "CASE WHEN i >= ?3 THEN 'مرتجع للفاتورة #S-1 __RETURN_OF__:inv-' || (i - ?3) END, %1, %1, %1 FROM n")
                        .arg(at),
                {kShop, base, kInvoices - kReturns});
            db.execute(
                numbers +
                    QStringLiteral(
                        "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, product_name, category_name, quantity, "
                        "price_sell, subtotal, created_at) "
                        "SELECT 'inv-' || i || '_' || l, ?1, 'inv-' || i, 'p-' || ((i + l) % 3000), 'صنف ' || ((i + l) % 3000), "
                        "'إكسسوارات', 1, 25, 25, %1 FROM n, (SELECT 0 AS l UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3)")
                        .arg(at),
                {kShop, base});
        });
        // No ANALYZE: the app gathers no statistics, so its queries are timed with the plans a shop's file gets.
        window.resize(1280, 800);
        window.show();
    }
};

World& world() { return benchWorld<World>(); }

// The page shown before goes, as the application's event loop would delete
// it: processEvents() alone never deletes it, and the pages would pile up.
void show(World& w, QWidget* page) {
    w.window.setCentralWidget(page);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

HistoryScreen* openPage(World& w) {
    auto* screen = new HistoryScreen(HistoryScreen::storeSource(), std::make_shared<ReturnRepository>(),
                                     historyServices(w.printer, w.auditLog));
    show(w, new TopBarNoticeHost(screen));
    return screen;
}

void BM_OpenAllHistory(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        HistoryScreen* screen = openPage(w);
        // A whole history may take longer than the usual wait; a figure over the goal is still a figure.
        if (!spin([&] { return !screen->rows().isEmpty(); }, 120000)) {
            state.SkipWithError("no rows");
            break;
        }
        state.PauseTiming();
        // The rest of the history is read before the next opening, not during it.
        spin([&] { return !screen->isLoading(); }, 600000);
        show(w, new QWidget());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAllHistory)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

// The longest gap between the ticks of a 16 ms timer on the interface thread:
// how long the window could not answer a key or repaint.
class StallWatch {
public:
    StallWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_since.start();
        m_timer.start();
    }
    qint64 longestMs() {
        tick();
        return m_longest;
    }

private:
    void tick() { m_longest = std::max(m_longest, m_since.restart()); }
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Opening on all of the history until the whole of it is shown.
void BM_OpenAllHistoryToTheEnd(benchmark::State& state) {
    World& w = world();
    qint64 longestStall = 0;
    for (auto _ : state) {
        StallWatch stalls;
        HistoryScreen* screen = openPage(w);
        if (!spin([&] { return !screen->isLoading(); }, 600000)) {
            state.SkipWithError("still loading");
            break;
        }
        state.PauseTiming();
        longestStall = std::max(longestStall, stalls.longestMs());
        show(w, new QWidget());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = double(longestStall);
}
BENCHMARK(BM_OpenAllHistoryToTheEnd)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The columns the history shows and searches, and the least a program must
// read for them: the shop's live invoices, each joined to its live lines
// along their index; newest event first along the invoices' index (the first
// rows), or in the table's order (all of them, put in order in memory).
const QString kInvoiceColumns = QStringLiteral(
    "id, shop_id, firebase_doc_id, invoice_type, invoice_number, customer_name, customer_phone, supplier_name, "
    "total_amount, paid_amount, debt_amount, note, has_return, happened_at, created_at, updated_at");
const QString kLineColumns = QStringLiteral(
    "it.id AS item_id, it.product_id, it.firebase_product_doc_id, it.product_name, it.category_name, it.quantity, "
    "it.price_buy, it.price_sell, it.pricing_tier, it.action_type, it.original_item_id, it.subtotal, "
    "it.created_at AS item_created_at");
constexpr int kFirstLineColumn = 16; // the count of kInvoiceColumns
QString handWrittenHistory(std::optional<int> newest) {
    const QString lines = QStringLiteral(
        "LEFT JOIN v2_invoice_items it ON it.shop_id = i.shop_id AND it.invoice_id = i.id AND it.is_deleted = 0");
    if (newest)
        return QStringLiteral(
                   "SELECT i.*, %1 FROM (SELECT %2 FROM v2_invoices WHERE shop_id = ?1 AND is_deleted = 0 "
                   "ORDER BY COALESCE(happened_at, created_at, updated_at) DESC, id DESC LIMIT %3) i %4")
            .arg(kLineColumns, kInvoiceColumns, QString::number(*newest), lines);
    // The unary + keeps SQLite from walking the shop's index (one table read per invoice) instead of the table.
    QStringList invoiceColumns;
    for (const QString& column : kInvoiceColumns.split(QStringLiteral(", "))) invoiceColumns << "i." + column;
    return QStringLiteral("SELECT %1, %2 FROM v2_invoices i %3 WHERE +i.shop_id = ?1 AND i.is_deleted = 0")
        .arg(invoiceColumns.join(QStringLiteral(", ")), kLineColumns, lines);
}

// An invoice as a program written by hand for the page holds it: the fields
// in the order of the query's columns.
struct HandLine {
    QString id, productId, firebaseProductDocId, productName, categoryName;
    double quantity, priceBuy, priceSell;
    QString pricingTier, actionType, originalItemId;
    double subtotal;
    QString createdAt;
};
struct HandInvoice {
    QString id, shopId, firebaseDocId, invoiceType, invoiceNumber, customerName, customerPhone, supplierName;
    double totalAmount, paidAmount, debtAmount;
    QString note;
    bool hasReturn;
    QString happenedAt, createdAt, updatedAt;
    std::vector<HandLine> lines;
};

// A row's columns read one after another, each in place as its field's type.
class ColumnCursor {
public:
    ColumnCursor(const DbRowView& row, int first) : m_row(row), m_at(first) {}
    QString text() { return m_row.text(m_at++); }
    double real() { return m_row.real(m_at++); }
    bool flag() { return m_row.integer(m_at++) != 0; }

private:
    const DbRowView& m_row;
    int m_at;
};

// The history's rows read by the hand-written query, as little as a program
// must do for them: the query stepped once, each column read in place into
// its invoice's fields (no value or map between), and an invoice's joined
// rows gathered as they come. None of what the page does on top (event
// times, returns, lines put in order, records, the search) is done: a floor
// for the page's read of the same rows.
std::vector<HandInvoice> readHandWritten(std::optional<int> newest) {
    std::vector<HandInvoice> invoices;
    QByteArray current; // the utf-8 id of the last invoice read
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    db.forEachRow(handWrittenHistory(newest), {kShop}, [&](const DbRowView& row) {
        if (const QByteArrayView id = row.utf8(0); invoices.empty() || id != QByteArrayView(current)) {
            current = id.toByteArray();
            ColumnCursor c(row, 0);
            invoices.push_back({.id = c.text(),
                                .shopId = c.text(),
                                .firebaseDocId = c.text(),
                                .invoiceType = c.text(),
                                .invoiceNumber = c.text(),
                                .customerName = c.text(),
                                .customerPhone = c.text(),
                                .supplierName = c.text(),
                                .totalAmount = c.real(),
                                .paidAmount = c.real(),
                                .debtAmount = c.real(),
                                .note = c.text(),
                                .hasReturn = c.flag(),
                                .happenedAt = c.text(),
                                .createdAt = c.text(),
                                .updatedAt = c.text(),
                                .lines = {}});
        }
        // A left join's invoice without lines comes as one row without a line.
        if (row.isNull(kFirstLineColumn)) return;
        ColumnCursor c(row, kFirstLineColumn);
        invoices.back().lines.push_back({.id = c.text(),
                                         .productId = c.text(),
                                         .firebaseProductDocId = c.text(),
                                         .productName = c.text(),
                                         .categoryName = c.text(),
                                         .quantity = c.real(),
                                         .priceBuy = c.real(),
                                         .priceSell = c.real(),
                                         .pricingTier = c.text(),
                                         .actionType = c.text(),
                                         .originalItemId = c.text(),
                                         .subtotal = c.real(),
                                         .createdAt = c.text()});
    });
    return invoices;
}

// The rows the page shows first (its newest invoices with their lines) read by
// one query written by hand.
void BM_HandWrittenFirstRows(benchmark::State& state) {
    world();
    for (auto _ : state) {
        const std::vector<HandInvoice> invoices = readHandWritten(HistoryScreen::kFirstRecords);
        benchmark::DoNotOptimize(invoices.size());
    }
}
BENCHMARK(BM_HandWrittenFirstRows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The same rows as the whole history read by one query written by hand, and
// put newest event first (ties by id) as the page shows them.
void BM_HandWrittenQuery(benchmark::State& state) {
    world();
    for (auto _ : state) {
        const std::vector<HandInvoice> invoices = readHandWritten(std::nullopt);
        const auto eventTime = [](const HandInvoice* invoice) -> const QString& {
            return !invoice->happenedAt.isEmpty()  ? invoice->happenedAt
                   : !invoice->createdAt.isEmpty() ? invoice->createdAt
                                                   : invoice->updatedAt;
        };
        std::vector<const HandInvoice*> newestFirst;
        newestFirst.reserve(invoices.size());
        for (const HandInvoice& invoice : invoices) newestFirst.push_back(&invoice);
        std::sort(newestFirst.begin(), newestFirst.end(), [&eventTime](const HandInvoice* a, const HandInvoice* b) {
            const int order = QString::compare(eventTime(a), eventTime(b));
            return order != 0 ? order > 0 : a->id > b->id;
        });
        benchmark::DoNotOptimize(newestFirst.data());
    }
}
BENCHMARK(BM_HandWrittenQuery)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_SilentReloadOfToday(benchmark::State& state) {
    World& w = world();
    HistoryScreen* screen = openPage(w);
    // The page opens on all of the history first.
    spin([&] { return !screen->isLoading(); }, 600000);
    screen->setPeriod({HistoryPeriods::today(QDateTime::currentDateTime()), QStringLiteral("الفترة المعروضة: اليوم")});
    spin([&] { return !screen->isLoading(); }, 120000);
    if (screen->shownRecords().isEmpty()) state.SkipWithError("nothing today");
    // One flag for every reload: a reload that outlives its wait must not write into a finished iteration.
    bool done = false;
    QObject::connect(screen, &HistoryScreen::loaded, screen, [&done] { done = true; });
    for (auto _ : state) {
        done = false;
        auto task = screen->attachInvoices(false);
        Q_UNUSED(task);
        if (!spin([&] { return done; }, 120000)) {
            state.SkipWithError("no reload");
            break;
        }
    }
    QObject::disconnect(screen, &HistoryScreen::loaded, screen, nullptr);
}
BENCHMARK(BM_SilentReloadOfToday)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A silent reload of all of the history, as after a sale while it is shown:
// the longest time the interface thread ran no events while it ran.
void BM_SilentReloadOfAllHistory(benchmark::State& state) {
    World& w = world();
    HistoryScreen* screen = openPage(w);
    spin([&] { return !screen->isLoading(); }, 600000);
    bool done = false;
    QObject::connect(screen, &HistoryScreen::loaded, screen, [&done] { done = true; });
    qint64 longestStall = 0;
    for (auto _ : state) {
        done = false;
        StallWatch stalls;
        auto task = screen->attachInvoices(false);
        Q_UNUSED(task);
        if (!spin([&] { return done; }, 600000)) {
            state.SkipWithError("no reload");
            break;
        }
        longestStall = std::max(longestStall, stalls.longestMs());
    }
    QObject::disconnect(screen, &HistoryScreen::loaded, screen, nullptr);
    state.counters["longest_stall_ms"] = double(longestStall);
}
BENCHMARK(BM_SilentReloadOfAllHistory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_SearchKeystroke(benchmark::State& state) {
    World& w = world();
    HistoryScreen* screen = openPage(w);
    spin([&] { return !screen->isLoading(); }, 600000);
    QLineEdit* field = screen->searchField();
    field->setText(QStringLiteral("صنف 12"));
    bool typed = false;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, typed ? Qt::Key_Backspace : Qt::Key_3, Qt::NoModifier,
                        typed ? QString() : QStringLiteral("3"));
        QCoreApplication::sendEvent(field, &press);
        typed = !typed;
    }
}
BENCHMARK(BM_SearchKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
