// A 5-line cash sale with one linked account, checked out through the cart on
// a database of 100k products, 200k invoices and 50k debt rows, against the
// same rows written by hand-written SQL in one transaction. Also the
// sales-screen suggestions over 100k items.
#include "app/repository_registry.h"
#include "bench_catalogue.h"
#include "features/pos/pos_controller.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_treasury_link_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/suggestions_repository.h"
#include "services/audit_log_service.h"
#include "services/cash_drawer_channel_cups.h"
#include "services/cash_drawer_service.h"
#include "services/supabase_session_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

namespace {
// Times a cash sale in two ways on one seeded database, through the cart's controller and as plain
// SQL, then times the filtering of a long suggestion list. A shared world, built on first use,
// holds the temporary folder, the services and the five products sold, and both sale benchmarks
// write to its database, so later sales run on top of the rows of earlier ones. The plain SQL run
// first makes one sale through the controller and borrows its upload payloads. The suggestion runs
// use a list of their own and do not build the world. Seeding and sampling happen before the timed
// loops start.
const QString kShop = QStringLiteral("shop-1");
// Sizes both the seeded product table and the in-memory list of the suggestion runs.
constexpr int kProducts = 100000;

// The member order matters: members are built from top to bottom, so pullers must stand before
// drain, whose initializer reads pullers.products, and drawerChannel before cashDrawer, which is
// built on it. The registry comes after the services handed to it, and so is destroyed before
// them.
struct World {
    QTemporaryDir dir;
    MirrorPullers pullers;
    OutboxSyncService drain{OutboxUploaders::all(pullers.products)};
    CupsCashDrawerChannel drawerChannel;
    CashDrawerService cashDrawer{drawerChannel};
    RepositoryRegistry registry;
    QList<ProductModel> cart;

    // The folder is redirected before the preferences are reloaded and the database is opened, so
    // that both work in the temporary folder. The shop and the user are set next, ahead of the
    // seeding and of the first sale.
    World() {
        AppPaths::setOverrideRoot(dir.path());
        AppPreferences::instance().reload();
        SupabaseSessionService::instance().setSavedShopId(kShop);
        // A fixed user stands in for a login. The same id is answered by the audit resolver below
        // and written as a literal in the hand-written audit row, so a change here must be made in
        // those places too.
        LocalOutboxService::instance().setSignedInUserIdProvider([] { return QVariant(QStringLiteral("user-1")); });
        AuditLogService::instance().setActorResolver(
            [](QString) -> QCoro::Task<AuditActor> { co_return AuditActor{QStringLiteral("user-1")}; });
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        // One transaction around the seeding means one commit instead of one for each of the
        // 250,000 invoice and debt rows.
        db.transaction([&] {
            const QString now = QStringLiteral("2026-01-01T10:00:00.000");
            insertBenchProducts(db, kShop, kProducts);
            // The numbers run from S-1 to S-200000. The hand-written sales use the prefix H, so
            // they cannot collide with these.
            for (int i = 0; i < 200000; ++i)
                db.execute(QStringLiteral("INSERT INTO v2_invoices (id, shop_id, invoice_number, invoice_type, "
                                          "total_amount, paid_amount, created_at, updated_at) "
                                          "VALUES (?, ?, ?, 'SALE', 10, 10, ?, ?)"),
                           {QStringLiteral("inv%1").arg(i), kShop, QStringLiteral("S-%1").arg(i + 1), now, now});
            // The titles repeat after 500 names, which gives 100 debt rows to each customer: rows
            // 0, 500, 1000 and so on belong to Customer 0.
            for (int i = 0; i < 50000; ++i)
                db.execute(
                    QStringLiteral(
                        "INSERT INTO v2_transactions (id, shop_id, transaction_type, title, amount, description, "
                        "created_at, updated_at) VALUES (?, ?, 'فاتورة بيع آجل', ?, 5, 'عليه', ?, ?)"),
                    {QStringLiteral("t%1").arg(i), kShop, QStringLiteral("Customer %1").arg(i % 500), now, now});
        });
        LocalTreasuryStore::instance().upsertAccountLocal(QStringLiteral("dev"), QStringLiteral("acc"), {},
                                                          QStringLiteral("op"), kShop, 0, QStringLiteral("Bank"));
        // Links the category Cat 1 to the account acc. Of the five lines sold, the hand-written
        // sale puts one in that category, which is why it books 10 to the account and the other 40
        // to the drawer.
        LocalTreasuryLinkStore::instance().upsertLocal(
            QStringLiteral("dev"), QStringLiteral("link"), QStringLiteral("op"), kShop, std::nullopt,
            QStringLiteral("Cat 1"), QStringLiteral("category"), QStringLiteral("acc"));
        for (int i = 0; i < 5; ++i) cart << benchProduct(i);
        // Fills the registry, which must happen before a benchmark asks it for the PosController.
        registry.registerLocalEntries(drain, cashDrawer, pullers);
    }
};

// The static is built on the first call, so a run filtered down to the suggestions skips the
// seeding. The sale benchmarks reach it before their loops, which keeps the seeding off the clock.
World& world() {
    static World w;
    return w;
}

// Filling the cart is part of the timed work, as is the wait: waitFor runs the event loop until
// the checkout has finished. The 50 passed as payment equals the total that the hand-written sale
// stores.
void BM_CheckoutCashSale(benchmark::State& state) {
    auto& pos = world().registry.get<PosController>();
    for (auto _ : state) {
        for (const ProductModel& p : world().cart) pos.addResolvedItem(QStringLiteral("بيع_بضاعة"), p, 1);
        auto sold =
            QCoro::waitFor(pos.checkoutSale(std::nullopt, QStringLiteral("عميل نقدي"), std::nullopt, kShop, 50));
        if (!sold) state.SkipWithError("checkout failed");
        // Events the sale left queued are handled off the clock. Left alone, they would run inside
        // the next sale's waitFor and be counted there.
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CheckoutCashSale)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The upload payloads one checkout stores, read from a sale of the app once:
// a program writing the same rows by hand fills its own ids into these texts.
struct SaleTexts {
    // The id of the sampled invoice, as it appears inside both payloads; each hand-written sale
    // replaces it with its own.
    QString docId;
    QString sale;
    QString audit;
};

// Makes one untimed sale on the first call and keeps its texts for the rest of the run. The
// payloads are read after waitFor returns, when the sale's outbox rows exist.
const SaleTexts& saleTexts() {
    static const SaleTexts texts = [] {
        auto& pos = world().registry.get<PosController>();
        for (const ProductModel& p : world().cart) pos.addResolvedItem(QStringLiteral("بيع_بضاعة"), p, 1);
        auto checkout = pos.checkoutSale(std::nullopt, QStringLiteral("عميل نقدي"), std::nullopt, kShop, 50);
        const std::optional<StoredInvoice> sold = QCoro::waitFor(std::move(checkout));
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        const auto payload = [&](const QString& action) {
            // Earlier checkouts may have left rows with the same action, so the highest rowid
            // picks the one just written.
            return db
                .selectOne(QStringLiteral("SELECT payload FROM local_outbox_operations WHERE action = ? "
                                          "ORDER BY rowid DESC LIMIT 1"),
                           {action})
                .value(QStringLiteral("payload"))
                .toString();
        };
        return SaleTexts{sold ? sold->id : QString(), payload(QStringLiteral("create_sale_invoice")),
                         payload(QStringLiteral("upsert_audit_log"))};
    }();
    return texts;
}

// The same rows as one checkout writes, column for column, by hand and in the
// fewest statements: the invoice number's counter, the invoice, its 5 lines in
// one insert, 5 stock updates, the linked account, its movement and the drawer
// row in one insert, the audit entry, and the sale's and the audit entry's
// upload rows in one insert. Times, device and operation ids are texts of the
// app's forms and lengths.
void BM_HandWrittenSaleRows(benchmark::State& state) {
    const SaleTexts& texts = saleTexts(); // first: it sets the folder the database opens in
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    auto& outbox = LocalOutboxService::instance();
    // One device id serves the whole run, while the document and operation ids are drawn anew for
    // each sale.
    const QString device = outbox.generateUuidV4();
    const QString seller = QStringLiteral("بيع_بضاعة");
    // The statement is put together once, outside the timed loop. It takes 16 bound values for
    // each line, 80 in all, in the order in which lineArgs is filled below.
    QString lines = QStringLiteral(
        "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, firebase_product_doc_id, product_name, "
        "category_name, quantity, price_buy, price_sell, subtotal, created_at, operation_id, device_id, pricing_tier, "
        "action_type, original_item_id, sync_version, server_updated_at, is_deleted, deleted_at) VALUES ");
    for (int i = 0; i < 5; ++i)
        lines += QStringLiteral("%1(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, NULL, 0, ?, 0, NULL)")
                     .arg(i ? QStringLiteral(", ") : QString());
    for (auto _ : state) {
        // The line and treasury row ids are made by adding a suffix to this id, so a fresh one for
        // each pass keeps them from clashing with those of the pass before.
        const QString doc = outbox.generateUuidV4();
        const QString operation = outbox.generateUuidV4();
        // Fixed texts, so no clock is read. The invoice, stock and treasury rows take the local
        // form; the audit entry's event time and the upload rows take the UTC form, two hours
        // earlier and ending in Z.
        const QString now = QStringLiteral("2026-01-01T10:00:00.000");
        const QString nowUtc = QStringLiteral("2026-01-01T08:00:00.000Z");
        db.transaction([&] {
            // A missing counter row is inserted with 1; an existing one is raised by one.
            // RETURNING gives the new value in both cases, so a counter at 7 yields 8 and the
            // invoice H-8, with no separate read.
            const qint64 number =
                db.selectOne(QStringLiteral("INSERT INTO v2_invoice_serial_counters (shop_id, prefix, last_number, "
                                            "updated_at) VALUES (?, 'H', 1, ?) ON CONFLICT(shop_id, prefix) DO UPDATE "
                                            "SET last_number = last_number + 1, updated_at = excluded.updated_at "
                                            "RETURNING last_number"),
                             {kShop, now})
                    .value(QStringLiteral("last_number"))
                    .toLongLong();
            const QString invoiceNumber = QStringLiteral("H-%1").arg(number);
            // The amounts follow from the five lines: 5 x 10 = 50 as total and paid, no debt or
            // deposit, and 5 x 5 = 25 as wholesale cost.
            db.execute(
                QStringLiteral("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, "
                               "invoice_number, customer_name, customer_phone, supplier_name, total_amount, "
                               "paid_amount, debt_amount, deposit, total_wholesale_cost, payment_method, note, "
                               "happened_at, created_at, updated_at, operation_id, device_id, sync_version, "
                               "server_updated_at, is_deleted, deleted_at) VALUES (?, ?, ?, 'SALE', ?, "
                               "'عميل نقدي', NULL, NULL, ?, ?, ?, ?, ?, NULL, NULL, ?, ?, ?, ?, ?, 0, ?, 0, NULL)"),
                {doc, kShop, doc, invoiceNumber, 50.0, 50.0, 0.0, 0.0, 25.0, now, now, now, operation, device, now});
            QVariantList lineArgs;
            for (int i = 0; i < 5; ++i) {
                const QString product = QStringLiteral("p%1").arg(i);
                lineArgs << doc + QStringLiteral("_%1").arg(i) << kShop << doc << product << product
                         << QStringLiteral("Product %1").arg(i) << QStringLiteral("Cat %1").arg(i) << 1.0 << 5.0 << 10.0
                         << 10.0 << now << operation << device << seller << now;
            }
            db.execute(lines, lineArgs);
            // The stock is lowered relative to its stored value, as the same five products are
            // sold in each pass.
            for (int i = 0; i < 5; ++i)
                db.execute(QStringLiteral("UPDATE v2_products SET count = count - 1, updated_at = ?, "
                                          "server_updated_at = ?, operation_id = ?, device_id = ? "
                                          "WHERE shop_id = ? AND id = ?"),
                           {now, now, operation, device, kShop, QStringLiteral("p%1").arg(i)});
            // Adds the 10 of the Cat 1 line to the balance of the linked account, under an
            // operation id of its own; the movement inserted next carries the sale's.
            db.execute(
                QStringLiteral("UPDATE v2_treasuries SET amount = amount + 10, updated_at = ?, operation_id = ?, "
                               "device_id = ?, server_updated_at = ? WHERE shop_id = ? AND id = 'acc'"),
                {now, outbox.generateUuidV4(), device, now, kShop});
            const QString title = QStringLiteral("تحصيل بيع فاتورة #") + invoiceNumber;
            const QString note = QStringLiteral("invoice_id: ") + doc;
            // The two movements split the 50 paid: 10 to the linked account and 40 to the drawer.
            // The amounts and types are literals, so each row binds 11 values.
            db.execute(
                QStringLiteral("INSERT INTO v2_treasuries (id, shop_id, firebase_doc_id, title, note, amount, type, "
                               "happened_at, created_at, updated_at, operation_id, device_id, sync_version, "
                               "server_updated_at, is_deleted, deleted_at) VALUES "
                               "(?, ?, ?, ?, ?, 10.0, 'TREASURY_IN', ?, ?, ?, ?, ?, 0, ?, 0, NULL), "
                               "(?, ?, ?, ?, ?, 40.0, 'IN', ?, ?, ?, ?, ?, 0, ?, 0, NULL)"),
                {doc + QStringLiteral("_treasury_category_1"),
                 kShop,
                 doc + QStringLiteral("_treasury_category_1"),
                 title,
                 note + QStringLiteral(" | category: Cat 1 | treasury_link:link | source:category:Cat 1"),
                 now,
                 now,
                 now,
                 operation,
                 device,
                 now,
                 doc + QStringLiteral("_treasury_drawer"),
                 kShop,
                 doc + QStringLiteral("_treasury_drawer"),
                 title,
                 note,
                 now,
                 now,
                 now,
                 operation,
                 device,
                 now});
            db.execute(QStringLiteral("INSERT INTO v2_audit_logs (id, shop_id, entity, entity_id, action, summary, "
                                      "actor_user_id, auth_user_id, actor_member_id, actor_name, actor_email, "
                                      "actor_role, device_id, operation_id, happened_at, created_at, updated_at, "
                                      "sync_version, server_updated_at, is_deleted, deleted_at) VALUES (?, ?, "
                                      "'v2_invoices', ?, 'create_sale_invoice', ?, 'user-1', 'user-1', NULL, NULL, "
                                      "NULL, NULL, ?, ?, ?, ?, ?, 0, ?, 0, NULL)"),
                       {outbox.generateUuidV4(), kShop, doc, invoiceNumber, device, operation, nowUtc, now, now, now});
            // The audit upload gets its own operation id, while the sale's upload shares the one
            // on the invoice. The payloads are copied before replace, which edits in place, so the
            // sampled texts stay intact for the next pass. Nothing but the invoice id is swapped;
            // the rest of each text remains that of the sampled sale.
            db.execute(
                QStringLiteral("INSERT INTO local_outbox_operations (id, shop_id, device_id, operation_id, entity, "
                               "action, payload, status, retry_count, created_at, updated_at) VALUES "
                               "(?, ?, ?, ?, 'v2_invoices', 'create_sale_invoice', ?, 'pending', 0, ?, ?), "
                               "(?, ?, ?, ?, 'v2_audit_logs', 'upsert_audit_log', ?, 'pending', 0, ?, ?)"),
                {outbox.generateUuidV4(), kShop, device, operation, QString(texts.sale).replace(texts.docId, doc),
                 nowUtc, nowUtc, outbox.generateUuidV4(), kShop, device, outbox.generateUuidV4(),
                 QString(texts.audit).replace(texts.docId, doc), nowUtc, nowUtc});
        });
    }
}
BENCHMARK(BM_HandWrittenSaleRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The list is built once and shared by the three captures below, before the timed loop of
// whichever runs first.
void BM_Suggestions(benchmark::State& state, QString query) {
    static const QList<SuggestionItem> items = [] {
        QList<SuggestionItem> list;
        for (int i = 0; i < kProducts; ++i)
            list << SuggestionItem{
                QStringLiteral("goods"),
                QStringLiteral("p%1").arg(i),
                QStringLiteral("منتج %1 Cable").arg(i),
                {{QStringLiteral("barcode"), QStringLiteral("62%1").arg(i, 8, 10, QLatin1Char('0'))}}};
        return list;
    }();
    SuggestionsRepository repository;
    for (auto _ : state) benchmark::DoNotOptimize(repository.filterSuggestions(items, query));
}
// These letters occur in each title, in the word Cable, though there with a capital C.
BENCHMARK_CAPTURE(BM_Suggestions, two_chars, QStringLiteral("ca"))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Barcodes starting with these digits belong to items 10000 to 19999, a tenth of the list.
BENCHMARK_CAPTURE(BM_Suggestions, six_chars, QStringLiteral("620001"))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Titles starting with this text have an index whose first digit is 9: 1 + 10 + 100 + 1000 + 10000
// = 11,111 items.
BENCHMARK_CAPTURE(BM_Suggestions, six_chars_arabic, QStringLiteral("منتج 9"))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
} // namespace

// The application object is created first because the checkouts wait on its event loop. Initialize
// then takes the benchmark flags, such as a filter, out of the arguments before the runs start.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
