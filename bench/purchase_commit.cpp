// A 20-line purchase paid in part (supplier statement, drawer row, stock
// raised), also with its products saved as the add sheet does, on a database
// of 100k products and 500k invoices, against the same rows written by
// hand-written SQL in one transaction.
#include "bench_catalogue.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "operations/local_purchase_backend.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>

namespace {
const QString kShop = QStringLiteral("shop-1");
constexpr int kLines = 20;

// Owns the folder the database lies in and the one request the benchmarks share. Its rows are
// written once, when world() is first called, and are not reset between benchmarks, so each
// purchase adds to what the next one finds.
struct World {
    QTemporaryDir dir;
    PurchaseRequest request;

    World() {
        // The paths are redirected before the preferences are read again and the database is
        // opened, so that both use the temporary folder and not the user's own data.
        AppPaths::setOverrideRoot(dir.path());
        AppPreferences::instance().reload();
        LocalOutboxService::instance().setSignedInUserIdProvider([] { return QVariant(QStringLiteral("user-1")); });
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        // One transaction around all 600,000 rows: committing them one by one would make the
        // set-up very slow.
        db.transaction([&] {
            insertBenchProducts(db, kShop, 100000);
            // The recursive query counts i from 0 to 499999 inside SQLite, so no row crosses from
            // C++. Every tenth invoice is a purchase and the number is i + 1: i = 10 becomes P-11
            // and i = 11 becomes S-12.
            db.execute(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499999) "
                    "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, total_amount, "
                    "created_at, updated_at) SELECT 'inv' || i, ?1, 'inv' || i, CASE WHEN i % 10 = 0 THEN 'PURCHASE' "
                    "ELSE 'SALE' END, CASE WHEN i % 10 = 0 THEN 'P-' ELSE 'S-' END || (i + 1), 10, "
                    "'2025-01-01T10:00:00.000', '2025-01-01T10:00:00.000' FROM n"),
                {kShop});
        });
        request.supplierName = QStringLiteral("مورد النور");
        request.raisesCounts = true;
        request.context = {kShop, QStringLiteral("dev"), AuditActor{QStringLiteral("user-1")}};
        for (int i = 0; i < kLines; ++i) {
            PurchaseLine line;
            // Steps of 997 spread the lines over the catalogue, from p0 to p18943, so that the
            // purchase does not touch 20 neighbouring rows. The highest number stays well below
            // the 100,000 products inserted above.
            line.product.documentId = QStringLiteral("p%1").arg(i * 997);
            line.product.name = QStringLiteral("Product %1").arg(i * 997);
            line.product.categoryName = QStringLiteral("Cat %1").arg(i * 997 % 50);
            line.product.priceBuy = 5;
            line.product.priceSell = 10;
            line.quantity = 2;
            request.lines << line;
        }
        request.paidAmount = 50;
        // Comes after the lines and the paid amount because it is derived from both: 20 lines x 2
        // pieces x 5 = 200, less 50, leaves 150 owed.
        request.debtAmount = request.total() - request.paidAmount;
    }
};

World& world() {
    // Built on the first call, so whichever benchmark runs first pays for the set-up, and a
    // filtered run still gets its data.
    static World w;
    return w;
}

void BM_Purchase20Lines(benchmark::State& state) {
    LocalPurchaseBackend backend;
    const PurchaseRequest& request = world().request;
    for (auto _ : state) {
        // The same request is sent each time, yet every call stores a further purchase, so the
        // tables and the stock of these 20 products grow during the run.
        benchmark::DoNotOptimize(backend.createPurchaseInvoice(request));
        state.PauseTiming();
        // Handles the events the purchase has posted while the clock is paused; otherwise they
        // would pile up over the iterations.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Purchase20Lines)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The add sheet's purchase: each line's product saved (fields updated, its own
// upload row) in the same transaction before the invoice raises the counts.
void BM_Purchase20LinesWritingProducts(benchmark::State& state) {
    LocalPurchaseBackend backend;
    // A copy, because the flag set next must not reach the other benchmarks that use the shared
    // request.
    PurchaseRequest request = world().request;
    request.writesProducts = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(backend.createPurchaseInvoice(request));
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Purchase20LinesWritingProducts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The rows one purchase writes, by hand: the next number, the invoice, its 20
// lines and count increments, the supplier, 20 statement rows and the paid
// row, the drawer row, the audit row and the outbox row.
void BM_HandWrittenPurchaseRows(benchmark::State& state) {
    // Makes sure the database is filled even when this benchmark is the only one selected.
    world();
    // The purchase road's numbering table, already counting (as after the first purchase).
    LocalPurchaseBackend().createPurchaseInvoice(world().request);
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    auto& outbox = LocalOutboxService::instance();
    const QString now = QStringLiteral("2026-01-01T10:00:00.000");
    for (auto _ : state) {
        // The purchase's id, from which the ids of its lines, statement rows and drawer row are
        // formed by a suffix, so they stay unique from one iteration to the next.
        const QString doc = outbox.generateUuidV4();
        // One transaction for the whole purchase, so the comparison has a single commit and either
        // all of its rows are stored or none.
        db.transaction([&] {
            // MAX over no rows is NULL, which COALESCE turns into 0, so the first number would be
            // 1. With a last number of 7 the purchase becomes P-8.
            const qint64 number =
                db.selectOne(QStringLiteral("SELECT COALESCE(MAX(last_number), 0) + 1 AS n FROM "
                                            "v2_invoice_serial_counters WHERE shop_id = ? AND prefix = 'P'"),
                             {kShop})
                    .value(QStringLiteral("n"))
                    .toLongLong();
            // Saves the number just taken in the same transaction, so the next purchase continues
            // from it. The conflict clause updates the shop's one row for this prefix instead of
            // adding another.
            db.execute(
                QStringLiteral("INSERT INTO v2_invoice_serial_counters (shop_id, prefix, last_number, updated_at) "
                               "VALUES (?, 'P', ?, ?) ON CONFLICT(shop_id, prefix) DO UPDATE SET "
                               "last_number = excluded.last_number, updated_at = excluded.updated_at"),
                {kShop, number, now});
            db.execute(
                QStringLiteral("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number, "
                               "invoice_type, supplier_name, total_amount, paid_amount, debt_amount, created_at, "
                               "updated_at) VALUES (?, ?, ?, ?, 'PURCHASE', 'مورد النور', 200, 50, 150, ?, ?)"),
                {doc, kShop, doc, QStringLiteral("P-%1").arg(number), now, now});
            // The id is fixed, so the supplier is inserted on the first pass, and later passes
            // only move its updated_at.
            db.execute(
                QStringLiteral(
                    "INSERT INTO v2_customers (id, shop_id, firebase_doc_id, name, created_at, updated_at) "
                    "VALUES (?, ?, ?, 'مورد النور', ?, ?) ON CONFLICT(id) DO UPDATE SET updated_at = excluded.updated_at"),
                {QStringLiteral("supplier"), kShop, QStringLiteral("supplier"), now, now});
            for (int i = 0; i < kLines; ++i) {
                const QString product = QStringLiteral("p%1").arg(i * 997);
                db.execute(
                    QStringLiteral("INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, product_name, "
                                   "category_name, quantity, price_buy, price_sell, subtotal, created_at) "
                                   "VALUES (?, ?, ?, ?, 'Product', 'Cat', 2, 5, 10, 20, ?)"),
                    {doc + QStringLiteral("_%1").arg(i), kShop, doc, product, now});
                // Adds to the stored count rather than writing a computed one, so no read is
                // needed first.
                db.execute(QStringLiteral(
                               "UPDATE v2_products SET count = count + 2, updated_at = ? WHERE shop_id = ? AND id = ?"),
                           {now, kShop, product});
                // Each line owes the supplier 2 x 5 = 10, and the 20 rows add up to the invoice's
                // total of 200.
                db.execute(QStringLiteral(
                               "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, "
                               "debt_type, person_name, customer_id, invoice_id, happened_at, created_at, updated_at) "
                               "VALUES (?, ?, ?, 'فاتورة شراء', 10, 'له', 'مورد النور', 'supplier', ?, ?, ?, ?)"),
                           {doc + QStringLiteral("_item_%1").arg(i), kShop, doc + QStringLiteral("_item_%1").arg(i),
                            doc, now, now, now});
            }
            // The payment stands on the opposite side to the line rows: 200 less 50 leaves 150,
            // the invoice's debt_amount.
            db.execute(
                QStringLiteral("INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, "
                               "debt_type, person_name, customer_id, invoice_id, happened_at, created_at, updated_at) "
                               "VALUES (?, ?, ?, 'دفعة', 50, 'عليه', 'مورد النور', 'supplier', ?, ?, ?, ?)"),
                {doc + QStringLiteral("_paid"), kShop, doc + QStringLiteral("_paid"), doc, now, now, now});
            // The same 50 leaves the drawer, so the amount agrees with the payment row above.
            db.execute(QStringLiteral(
                           "INSERT INTO v2_treasuries (id, shop_id, type, amount, title, note, created_at, updated_at) "
                           "VALUES (?, ?, 'OUT', 50, 't', 'n', ?, ?)"),
                       {doc + QStringLiteral("_purchase_paid"), kShop, now, now});
            db.execute(
                QStringLiteral("INSERT INTO v2_audit_logs (id, shop_id, entity, entity_id, action, operation_id, "
                               "happened_at) VALUES (?, ?, 'v2_invoices', ?, 'create_purchase_invoice', ?, ?)"),
                {outbox.generateUuidV4(), kShop, doc, doc, now});
            // Written with the rows it reports, so that a purchase cannot be stored without its
            // pending upload.
            db.execute(
                QStringLiteral(
                    "INSERT INTO local_outbox_operations (id, shop_id, device_id, operation_id, entity, "
                    "action, payload, status, retry_count, created_at, updated_at) "
                    "VALUES (?, ?, 'dev', ?, 'v2_invoices', 'create_purchase_invoice', ?, 'pending', 0, ?, ?)"),
                {outbox.generateUuidV4(), kShop, outbox.generateUuidV4(), QStringLiteral("{\"items\":[]}"), now, now});
        });
    }
}
BENCHMARK(BM_HandWrittenPurchaseRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv) {
    // Has to exist before the benchmarks run, as they call processEvents between purchases.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
