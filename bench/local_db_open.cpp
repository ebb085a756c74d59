// Cold open of an existing, well-filled local database: the whole schema
// statement list, the upgrade steps and the repair run on every open.
#include "local_db/tavlem_local_database.h"
#include "utils/app_paths.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

constexpr int kProducts = 100000;
constexpr int kInvoices = 200000;
constexpr int kItemsPerInvoice = 2;

// Writes 100,000 products, 200,000 invoices and 400,000 items in one transaction, so the 700,000
// rows share a single commit.
void buildFixture() {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    db.transaction([&] {
        const QString product = QStringLiteral(
            "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, price_buy, price_sell, count, "
            "barcode, created_at, updated_at) VALUES (?, 'shop', ?, ?, 'عام', 5, 7.5, 10, ?, ?, ?)");
        for (int i = 0; i < kProducts; ++i) {
            const QString id = QStringLiteral("p%1").arg(i);
            const QString at = QStringLiteral("2025-01-01T00:00:%1.000").arg(i % 60, 2, 10, QLatin1Char('0'));
            db.execute(product, {id, id, QStringLiteral("منتج %1").arg(i), QStringLiteral("BC%1").arg(i), at, at});
        }
        // The totals agree with the items written below: two lines with a subtotal of 7.5 make 15.
        const QString invoice = QStringLiteral(
            "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, total_amount, "
            "paid_amount, happened_at, created_at, updated_at) VALUES (?, 'shop', ?, 'SALE', ?, 15, 15, ?, ?, ?)");
        const QString item = QStringLiteral(
            "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, product_name, quantity, price_buy, "
            "price_sell, subtotal, created_at) VALUES (?, 'shop', ?, ?, 'منتج', 1, 5, 7.5, 7.5, ?)");
        for (int i = 0; i < kInvoices; ++i) {
            const QString id = QStringLiteral("inv%1").arg(i);
            // The day stays within 01 to 28, valid in any month: i = 27 gives 2025-03-28 and i =
            // 28 starts again at 2025-03-01.
            const QString at = QStringLiteral("2025-03-%1T10:00:00.000").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
            db.execute(invoice, {id, id, QStringLiteral("S-%1").arg(i), at, at, at});
            // Neighbouring invoices overlap in their products, and the modulo wraps at the end:
            // invoice 99,999 takes p99999 and p0. Each product ends up on four items.
            for (int k = 0; k < kItemsPerInvoice; ++k)
                db.execute(item, {QStringLiteral("%1_%2").arg(id).arg(k), id,
                                  QStringLiteral("p%1").arg((i + k) % kProducts), at});
        }
    });
    // The fixture has opened the database itself, so it must be closed for the first timed open to
    // start from a closed one.
    TavlemLocalDatabase::instance().close();
}

void BM_ColdOpenOfFilledDatabase(benchmark::State& state) {
    for (auto _ : state) {
        TavlemLocalDatabase::instance().open();
        // Closing is untimed, and it restores the closed state the next round needs.
        state.PauseTiming();
        TavlemLocalDatabase::instance().close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ColdOpenOfFilledDatabase)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    // The override has to come before buildFixture, which is the first to open the database. The
    // fixture is therefore built even when a filter selects no benchmark.
    AppPaths::setOverrideRoot(root.path());
    buildFixture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
