// The inventory page over 100k products in 400 categories (one of them 10k):
// the page until its category cards are painted, a stock change until its card
// shows it, one category's page until its
// products show, a search keystroke there, each suggestion lookup of the add
// sheet after its pause (catalogue, classification over 100k products,
// supplier names over 100k debt records and customers), and the inventory
// report of 10k products: its snapshot, its build and render, against a plain
// QPdfWriter loop drawing the same cells.
#include "app/feature_dependencies.h"
#include "app/repository_registry.h"
#include "bench_screen.h"
#include "features/inventory/inventory_category_products_screen.h"
#include "features/inventory/inventory_goods_categories_tab.h"
#include "features/inventory/inventory_pdf_export.h"
#include "features/inventory/inventory_products_controller.h"
#include "features/inventory/inventory_suggestion_boxes.h"
#include "local_db/local_product_store.h"
#include "local_db/tavlem_local_database.h"
#include "printing/print_document.h"
#include "repositories/category_repository.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "repositories/purchase_repository.h"
#include "repositories/resource_repository.h"
#include "repositories/warehouse_repository.h"
#include "services/cash_drawer_channel_cups.h"
#include "services/cash_drawer_service.h"
#include "services/cups_print_backend.h"
#include "services/pdf_print_router.h"
#include "services/shop_context.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"

#include <QBuffer>
#include <QCoroTask>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

namespace {
const QString kShop = QStringLiteral("shop-1");
constexpr int kProducts = 100000;
// "Big" counts as one of these, so the numbered ones run from "Cat 1" to "Cat 399".
constexpr int kCategories = 400;
constexpr int kBigCategory = 10000; // products 0..9999 are in "Big"
constexpr int kPeople = 50000;      // debt records, and as many customers

// Members are built in the order they are declared, and several take an earlier one in their
// initializer: drain needs pullers, cashDrawer needs drawerChannel, printRouter needs printers.
// Moving a line up can hand over an object that does not exist yet. The window comes last, so it
// is destroyed first, together with the page in it, while the registry and the services still
// exist.
struct World {
    QTemporaryDir dir;
    MirrorPullers pullers;
    OutboxSyncService drain{OutboxUploaders::all(pullers.products)};
    CupsCashDrawerChannel drawerChannel;
    CashDrawerService cashDrawer{drawerChannel};
    CupsPrintBackend printers;
    PdfPrintRouter printRouter{printers};
    RepositoryRegistry registry;
    QMainWindow window;

    // The shop's database is prepared and filled before the registry and the window are set up, so
    // a page made later finds the full data.
    World() {
        prepareBenchShop(dir.path(), kShop, QStringLiteral("user-1"));
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        // This prefix is put before each INSERT and yields the numbers 0 to ?1, both included, so
        // callers pass their row count minus one: 99999 gives 100,000 rows. ?1 is taken by the
        // limit, which is why the statements number their own values from ?2.
        const QString counter =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) ");
        const QString now = QStringLiteral("2026-01-01T10:00:00.000");
        // One transaction holds the four big inserts, so SQLite commits once and either all the
        // rows are there or none.
        db.transaction([&] {
            // Rows 0 to 9999 go to "Big"; the other 90,000 are dealt in turn to "Cat 1" to "Cat
            // 399", about 225 each. Row 10000 gives 10000 % 399 = 25 and so "Cat 26", kind 10000 %
            // 37 = 10, a count of 10000 % 9 = 1 and the barcode 6200010000.
            db.execute(
                counter +
                    QStringLiteral(
                        "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, classification_name, "
                        "price_buy, price_sell, count, barcode, created_at, updated_at) "
                        "SELECT 'p' || i, ?2, 'p' || i, 'Product ' || i, "
                        "CASE WHEN i < ?3 THEN 'Big' ELSE 'Cat ' || (1 + i % ?4) END, 'Kind ' || (i % 37), 5, 10, i % 9, "
                        "'62' || printf('%08d', i), ?5, ?5 FROM n"),
                {kProducts - 1, kShop, kBigCategory, kCategories - 1, now});
            // The names must match the ones the product rows carry, as the products refer to a
            // category by its name: row 0 is "Big", row i is "Cat i" up to 399.
            db.execute(
                counter +
                    QStringLiteral(
                        "INSERT INTO v2_categories (id, shop_id, firebase_doc_id, name, created_at, updated_at, is_deleted) "
                        "SELECT 'c' || i, ?2, 'c' || i, CASE WHEN i = 0 THEN 'Big' ELSE 'Cat ' || i END, ?3, ?3, 0 FROM n"),
                {kCategories - 1, kShop, now});
            // Customers and the debt records below use different name stems, "Customer i" and
            // "Supplier i", so the two sources share no name and give 100,000 different ones
            // together.
            db.execute(
                counter + QStringLiteral(
                              "INSERT INTO v2_customers (id, shop_id, firebase_doc_id, name, created_at, updated_at) "
                              "SELECT 'cu' || i, ?2, 'cu' || i, 'Customer ' || i, ?3, ?3 FROM n"),
                {kPeople - 1, kShop, now});
            db.execute(
                counter +
                    QStringLiteral(
                        "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, debt_type, "
                        "person_name, happened_at, created_at, updated_at) "
                        "SELECT 't' || i, ?2, 't' || i, 'أجل', 10, 'له', 'Supplier ' || i, ?3, ?3, ?3 FROM n"),
                {kPeople - 1, kShop, now});
        });
        restoreBenchSession(QStringLiteral("user-1"));
        registry.registerLocalEntries(drain, cashDrawer, pullers);
        window.resize(1280, 800);
        // The window has to be shown before a benchmark runs: a child widget counts as visible
        // only when its window is, and openBigCategory() waits for a visible list.
        window.show();
    }

    // Built anew on each call from what the registry holds. The print router is the exception: it
    // is a member of this struct, so the returned pointer is good only as long as the World lives.
    InventoryDependencies dependencies() {
        return {.products = registry.find<ProductRepository>(),
                .categories = registry.find<CategoryRepository>(),
                .wallets = registry.find<WalletRepository>(),
                .machines = registry.find<POSMachineRepository>(),
                .warehouses = registry.find<WarehouseRepository>(),
                .purchases = registry.find<PurchaseRepository>(),
                .productsController = registry.find<InventoryProductsController>(),
                .customers = registry.find<CustomerRepository>(),
                .printRouter = &printRouter};
    }
};

World& world() { return benchWorld<World>(); }

// Takes the page out of the window by putting an empty widget in its place; the main window owns
// its central widget, so callers never delete a page themselves. The pending events are handled
// here, and the callers do this after their loop or with the timer paused, so that work is not
// counted.
void clearWindow(World& w) {
    w.window.setCentralWidget(new QWidget());
    QCoreApplication::processEvents();
}

void BM_PageCardsPainted(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        // The timed part starts with the constructor, so building the page, loading its data and
        // making the cards all count.
        auto* page = new InventoryScreen(w.dependencies(), inventoryShop());
        w.window.setCentralWidget(page);
        // goods() is tested first because it can still be null while the page is starting. The
        // wait ends at exactly 400 cards, which are "Big" and the 399 numbered categories.
        if (!spin([&] { return page->goods() && page->goods()->grid()->cards().size() == kCategories; }))
            state.SkipWithError("no cards");
        // grab() renders the window into a pixmap at once, so the painting falls inside the timed
        // part and does not wait for a later repaint. DoNotOptimize keeps the compiler from
        // dropping the unused result.
        benchmark::DoNotOptimize(w.window.grab());
        state.PauseTiming();
        clearWindow(w);
        state.ResumeTiming();
    }
}
// The number of passes is fixed, so the library does not pick one from a minimum running time. The
// three repetitions are reported only as aggregates such as mean and median.
BENCHMARK(BM_PageCardsPainted)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A sale's stock change on the open page until the category's card shows it.
void BM_CardAfterStockChange(benchmark::State& state) {
    // The page is opened and its cards awaited before the loop, so only the way from the stock
    // change to the card is timed.
    World& w = world();
    auto* page = new InventoryScreen(w.dependencies(), inventoryShop());
    w.window.setCentralWidget(page);
    if (!spin([&] { return page->goods() && page->goods()->grid()->cards().size() == kCategories; }))
        state.SkipWithError("no cards");
    const InventoryCategoryCard* card = nullptr; // p10000's category: 1 + 10000 % 399
    // The cards come as plain QWidget pointers, so the right one is found by its accessible name.
    // A change in how the products are dealt to categories must be followed here, or the watched
    // card is not the one that p10000 changes.
    for (QWidget* shown : page->goods()->grid()->cards())
        if (shown->accessibleName() == QLatin1String("Cat 26")) card = static_cast<InventoryCategoryCard*>(shown);
    // The sign flips on each pass, so the ten passes of a repetition add up to zero and the next
    // repetition starts from the same stock.
    double delta = 1;
    for (auto _ : state) {
        // The old figures are kept as a separate value, since the card's own ones are what the
        // wait below sees change.
        const CategoryCardFigures before = card->figures();
        // The last argument is a new UUID on each pass, so no two changes carry the same one.
        LocalProductStore::instance().adjustCount(kShop, QStringLiteral("p10000"), delta, QStringLiteral("device-1"),
                                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (!spin([&] { return card->figures() != before; })) state.SkipWithError("card not updated");
        QCoreApplication::processEvents(); // the repaint the change asked for
        delta = -delta;
    }
    clearWindow(w);
}
BENCHMARK(BM_CardAfterStockChange)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Until its first rows are on screen.
InventoryCategoryProductsScreen* openBigCategory(World& w, benchmark::State& state) {
    // Used both as the timed work of one benchmark and as the untimed setup of another. The
    // returned page belongs to the window and must not be used after clearWindow().
    auto* page =
        new InventoryCategoryProductsScreen(w.registry.find<InventoryProductsController>(),
                                            w.registry.find<WarehouseRepository>(), {QStringLiteral("Big"), kShop});
    w.window.setCentralWidget(page);
    // Both tests are needed: a visible list can still be empty, and rows alone do not mean that
    // the list is on screen.
    if (!spin([&] { return page->list()->isVisible() && !page->list()->shownRows().isEmpty(); }))
        state.SkipWithError("no rows");
    return page;
}

void BM_CategoryOf10kOpens(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        // The returned page is not needed here, as the grab below paints the whole window with the
        // page in it.
        openBigCategory(w, state);
        benchmark::DoNotOptimize(w.window.grab());
        state.PauseTiming();
        clearWindow(w);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CategoryOf10kOpens)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_CategorySearchKeystroke(benchmark::State& state) {
    World& w = world();
    // The page with its 10,000 products is opened before the loop, so the passes time the typing
    // alone.
    QLineEdit* field = openBigCategory(w, state)->searchField();
    // setText() leaves the cursor at the end, so the key "2" makes "product 12" and Backspace
    // brings back "product 1". Each pass therefore changes the text, and it never grows beyond
    // that one digit.
    field->setText(QStringLiteral("product 1"));
    bool typed = false;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, typed ? Qt::Key_Backspace : Qt::Key_2, Qt::NoModifier,
                        typed ? QString() : QStringLiteral("2"));
        // sendEvent() returns when the field and the slots called directly from it are done. The
        // time is what one keystroke holds up the interface for; work left for the event loop is
        // not in it.
        QCoreApplication::sendEvent(field, &press);
        typed = !typed;
    }
    clearWindow(w);
}
BENCHMARK(BM_CategorySearchKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A box under fields in the window with its pause cut to nothing: the time
// from a keystroke to the rows shown is the lookup itself.
struct BoxBench {
    // The holder is declared first because both fields take it as their parent. Once place() has
    // given it to the window, the window owns it with its children, so nothing is deleted here.
    QWidget* holder = new QWidget();
    QLineEdit* first = new QLineEdit(holder);
    QLineEdit* second = new QLineEdit(holder);
    InventorySuggestionBox* box = nullptr;

    // Call it after the box is made and before run(): run() uses the box stored here, and a field
    // outside the window would not be shown.
    void place(World& w, InventorySuggestionBox* made) {
        box = made;
        // An interval of 0 fires as soon as the event loop is reached. This relies on the box
        // having its pause timer as a QTimer child.
        box->findChild<QTimer*>()->setInterval(0);
        w.window.setCentralWidget(holder);
        QCoreApplication::processEvents();
    }
    // Takes the texts in turn, so with two of them the passes use 0, 1, 0, 1. Neighbouring texts
    // must differ, because QLineEdit reports no change when it is given the text it already has,
    // and no lookup would start.
    void run(benchmark::State& state, const QStringList& texts, QLineEdit* field) {
        int i = 0;
        for (auto _ : state) {
            field->setText(texts.at(i++ % texts.size()));
            // A lookup that is still waiting for its timer is not loading yet, so testing
            // isLoading() alone could end the pass before the lookup has begun.
            if (!spin([&] { return !box->hasPendingLookup() && !box->isLoading(); })) state.SkipWithError("stuck");
            QCoreApplication::processEvents();
        }
    }
};

// The box watches the fields of the bench and gets its holder as the last argument. The callback
// is empty because nothing is picked here.
InventoryProductCatalogSuggestionBox* catalogueBox(World& w, BoxBench& bench) {
    return new InventoryProductCatalogSuggestionBox(
        bench.first, bench.second, {w.registry.find<ProductRepository>(), w.registry.find<WarehouseRepository>()}, 1,
        [](const ProductModel&) {}, bench.holder);
}

void BM_CatalogueLookup(benchmark::State& state) {
    World& w = world();
    BoxBench bench;
    auto* box = catalogueBox(w, bench);
    bench.place(w, box);
    // No category is set, unlike in the next benchmark, so the typed name is all that narrows the
    // 100,000 products.
    bench.run(state, {QStringLiteral("Product 99"), QStringLiteral("Product 5")}, bench.first);
    // With 20 passes the last text is "Product 5", which exists. An empty box would mean that the
    // passes timed a lookup that finds nothing.
    if (box->shownTitles().isEmpty()) state.SkipWithError("no rows");
    clearWindow(w);
}
BENCHMARK(BM_CatalogueLookup)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_CatalogueLetterInCategory(benchmark::State& state) {
    World& w = world();
    BoxBench bench;
    auto* box = catalogueBox(w, bench);
    // "Cat 399" holds the products whose number leaves 398 when divided by 399, from p10373 to
    // p99749, which makes 225. A single digit is typed, so the text narrows them little.
    box->setCategory(QStringLiteral("Cat 399"));
    bench.place(w, box);
    bench.run(state, {QStringLiteral("9"), QStringLiteral("8")}, bench.first);
    clearWindow(w);
}
BENCHMARK(BM_CatalogueLetterInCategory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ClassificationLookup(benchmark::State& state) {
    World& w = world();
    BoxBench bench;
    auto* box = new InventoryClassificationSuggestionBox(
        bench.first, w.registry.find<ProductRepository>(), [](const QString&) {}, bench.holder);
    // The 10,000 products of "Big" carry just 37 different classifications, "Kind 0" to "Kind 36",
    // so many rows come down to few suggestions.
    box->setCategory(QStringLiteral("Big"));
    bench.place(w, box);
    // The texts are in lower case while the stored names begin with a capital. Eleven names begin
    // with each: for 1 these are "Kind 1" and "Kind 10" to "Kind 19".
    bench.run(state, {QStringLiteral("kind 1"), QStringLiteral("kind 2")}, bench.first);
    if (box->shownTitles().isEmpty()) state.SkipWithError("no rows");
    clearWindow(w);
}
BENCHMARK(BM_ClassificationLookup)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_SupplierFilter(benchmark::State& state) {
    World& w = world();
    BoxBench bench;
    auto* box = new SupplierCustomerSuggestionBox(bench.first, w.registry.find<CustomerRepository>(), bench.holder);
    bench.place(w, box);
    // The names are loaded before the loop; otherwise the first pass would include that load and
    // not just the filtering.
    spin([&] { return !box->isLoading(); });
    // One text matches names from the debt records, the other names from the customers. Each is
    // the start of eleven names, such as "Supplier 4999" and "Supplier 49990" to "Supplier 49999".
    bench.run(state, {QStringLiteral("supplier 4999"), QStringLiteral("customer 4999")}, bench.first);
    if (box->shownTitles().isEmpty()) state.SkipWithError("no rows");
    clearWindow(w);
}
BENCHMARK(BM_SupplierFilter)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

// The report reads the 10k products of "Big" as the shop's list.
InventoryPdfSnapshot reportSnapshot() {
    // waitFor() runs an event loop until the coroutine has finished, so the snapshot is complete
    // when it is cut down below. Both callers do this before their timed loop.
    InventoryPdfSnapshot snapshot = QCoro::waitFor(loadInventoryPdfSnapshot(world().dependencies()));
    // remove_if moves the kept products to the front in their old order and erase cuts off the
    // rest, which leaves 10,000 of 100,000.
    snapshot.products.erase(
        std::remove_if(snapshot.products.begin(), snapshot.products.end(),
                       [](const ProductModel& p) { return p.categoryName != QLatin1String("Big"); }),
        snapshot.products.end());
    // The category list is cut to match, with the id and name of the seeded row, so the report has
    // no categories without products.
    snapshot.categories = {CategoryModel{QStringLiteral("c0"), QStringLiteral("Big")}};
    return snapshot;
}

// Each pass loads the snapshot afresh and checks that all 100,000 products are in it, so a load
// that came back short is reported as an error and not as a good time.
void BM_ReportSnapshotOf100k(benchmark::State& state) {
    World& w = world();
    for (auto _ : state)
        if (QCoro::waitFor(loadInventoryPdfSnapshot(w.dependencies())).products.size() != kProducts)
            state.SkipWithError("products missing");
}
BENCHMARK(BM_ReportSnapshotOf100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ReportOf10kBuiltAndRendered(benchmark::State& state) {
    const InventoryPdfSnapshot snapshot = reportSnapshot();
    // The snapshot is ready before the loop, so this times the making of the report without any
    // reading from the database.
    for (auto _ : state) benchmark::DoNotOptimize(InventoryPdfReport::build(InventoryPdfSections::all(), snapshot));
}
BENCHMARK(BM_ReportOf10kBuiltAndRendered)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The same cells drawn by a plain QPdfWriter loop: A4 landscape, one text per cell, rows over pages.
void BM_PlainPdfWriterCells(benchmark::State& state) {
    const InventoryPdfSnapshot snapshot = reportSnapshot();
    // The cells are worked out once, before the loop. The passes below therefore time only drawing
    // and PDF writing, while the report benchmark above also builds its content on every pass.
    const PrintDocumentData doc =
        InventoryPdfReport::document(InventoryPdfSections::all(), snapshot, {true, QDateTime::currentDateTime()});
    for (auto _ : state) {
        // Each pass writes a new PDF into memory, so no disk is involved. The painter, writer,
        // buffer and bytes are destroyed in the reverse of this order, each before the one it
        // writes to.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        QPainter painter(&writer);
        painter.setFont(QFont(PrintDocument::fontFamily(), 8));
        const int width = painter.viewport().width();
        const int height = painter.viewport().height();
        // Measured after the font is set, in the units of the writer, so the row height follows
        // the font: twice the height of a line.
        const int rowHeight = painter.fontMetrics().height() * 2;
        int y = 0;
        for (const PrintTableData& table : doc.tables) {
            // The lower bound of 1 avoids a division by zero for a table without columns. The type
            // is spelled out because size() need not return an int.
            const int cell = width / std::max<int>(1, table.columns.size());
            for (const auto& row : table.rows) {
                // Tested before drawing, so a row is never split: with a height of 1000 and rows
                // of 300, the fourth would end at 1200 and goes to a new page. y runs on from one
                // table to the next, so a table does not start a page of its own.
                if (y + rowHeight > height) {
                    writer.newPage();
                    y = 0;
                }
                for (int c = 0; c < table.columns.size(); ++c) {
                    // Columns are laid out from right to left. With a width of 900 and three
                    // columns, a cell is 300 wide and the columns start at 600, 300 and 0.
                    const QRect rect(width - (c + 1) * cell, y, cell, rowHeight);
                    painter.drawRect(rect);
                    painter.drawText(rect, Qt::AlignCenter, row.value(table.columns.at(c)));
                }
                y += rowHeight;
            }
        }
        // Ending the painter makes the writer finish the PDF, so the bytes are complete when they
        // are handed on below.
        painter.end();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_PlainPdfWriterCells)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
