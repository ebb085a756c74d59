// The history and statistics reads: one month out of 500k invoices (1.5M lines,
// 200k audit rows and as many uploaded outbox operations, returns among them;
// the shop of the statistics benchmark, about 15k invoices a month over almost
// three years), read whole and as the history page reads it, and the whole history of a shop of 100k
// invoices against a hand-written read of the same rows (the invoices, then
// their lines in chunks of 400 ids). The CPU column is the process's CPU time,
// a figure a machine shared with other work inflates less than the wall time.
// TAVLEM_BENCH_SHOP_DIR names a folder that keeps the generated shops between runs.
#include "local_db/local_report_store.h"
#include "local_db/tavlem_local_database.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"
#include "utils/time_text.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>

namespace {
const QString kBigShop = QStringLiteral("shop-big");
const QString kShop100k = QStringLiteral("shop-100k");

// `invoices` sales of `shop`, one every `minutes` from 1 January 2025, three
// lines each; every 100th invoice is a return of the one before it.
void seedShop(TavlemDatabaseExecutor& db, const QString& shop, int invoices, int minutes) {
    const QString numbers =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
            .arg(invoices - 1);
    db.execute(
        numbers +
            QStringLiteral(
                "INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, total_amount, "
                "paid_amount, note, operation_id, happened_at, created_at, updated_at) "
                "SELECT ?1 || '-inv' || i, ?1, ?1 || '-inv' || i, CASE WHEN i % 100 = 99 THEN 'RETURN_SALE' ELSE 'SALE' END, "
                "'S-' || i, 30, 30, CASE WHEN i % 100 = 99 THEN '__RETURN_OF__:' || ?1 || '-inv' || (i - 1) END, "
                "?1 || '-op' || i, strftime('%Y-%m-%dT%H:%M:%S.000', '2025-01-01', '+' || (i * ?2) || ' minutes'), "
                "strftime('%Y-%m-%dT%H:%M:%S.000', '2025-01-01', '+' || (i * ?2) || ' minutes'), "
                "strftime('%Y-%m-%dT%H:%M:%S.000', '2025-01-01', '+' || (i * ?2) || ' minutes') FROM n"),
        {shop, minutes});
    db.execute(
        numbers +
            QStringLiteral(
                "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, product_name, category_name, quantity, "
                "price_sell, subtotal, created_at) "
                "SELECT ?1 || '-inv' || i || '_' || k, ?1, ?1 || '-inv' || i, 'p' || ((i * 3 + k) % 1000), 'Product', 'goods', "
                "1, 10, 10, '2025-01-01T00:00:00.000' FROM n, (SELECT 0 AS k UNION ALL SELECT 1 UNION ALL SELECT 2)"),
        {shop});
}

// The shops are written in one transaction: the outbox rows written last tell
// that a folder kept between runs holds them all.
bool holdsShops(TavlemDatabaseExecutor& db) {
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM local_outbox_operations WHERE shop_id = ?"),
                        {kBigShop})
               .value(QStringLiteral("n"))
               .toLongLong() == 200000;
}

struct World {
    QTemporaryDir dir;
    World() {
        const QString kept = qEnvironmentVariable("TAVLEM_BENCH_SHOP_DIR");
        AppPaths::setOverrideRoot(kept.isEmpty() ? dir.path() : kept);
        AppPreferences::instance().reload();
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        if (holdsShops(db)) return;
        db.transaction([&] {
            seedShop(db, kBigShop, 500000, 3);
            seedShop(db, kShop100k, 100000, 1);
            // The creation audit rows of the latest 200k invoices of the big shop.
            db.execute(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 300000 UNION ALL SELECT i + 1 FROM n WHERE i < 499999) "
                    "INSERT INTO v2_audit_logs (id, shop_id, entity, entity_id, action, operation_id, happened_at) "
                    "SELECT 'audit' || i, ?1, 'v2_invoices', ?1 || '-inv' || i, 'create_sale_invoice', ?1 || '-op' || i, "
                    "strftime('%Y-%m-%dT%H:%M:%S.000Z', '2025-01-01', '+' || (i * 3) || ' minutes') FROM n"),
                {kBigShop});
            // The device's outbox keeps those operations after their upload,
            // their payloads stamped with the time as the till stamps them.
            db.execute(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 300000 UNION ALL SELECT i + 1 FROM n WHERE i < 499999), "
                    "t(i, at) AS (SELECT i, strftime('%Y-%m-%dT%H:%M:%S.000Z', '2025-01-01', '+' || (i * 3) || ' minutes') FROM n) "
                    "INSERT INTO local_outbox_operations (id, shop_id, device_id, operation_id, entity, action, payload, "
                    "status, created_at, updated_at) "
                    "SELECT 'out' || i, ?1, 'device', ?1 || '-op' || i, 'v2_invoices', 'create_sale_invoice', "
                    "json_object('invoice_id', ?1 || '-inv' || i, 'invoice_number', 'S-' || i, 'total', 30, "
                    "'items', json_array(json_object('product_id', 'p1', 'quantity', 1), "
                    "json_object('product_id', 'p2', 'quantity', 1), json_object('product_id', 'p3', 'quantity', 1)), "
                    "'client_event_time', at, 'client_timezone_offset_minutes', 180, 'client_time_version', 1, "
                    "'actorUserId', 'user-1'), 'applied', at, at FROM t"),
                {kBigShop});
        });
        // No ANALYZE: the app gathers no statistics, so its queries are timed with the plans a shop's file gets.
        // A till's file that has run for years holds its rows in the database
        // file, not in a write-ahead log of a gigabyte still being copied back.
        db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

World& world() {
    static World w;
    return w;
}

// A month among the audited invoices: 14,880 of them.
const ReportPeriod kOctober{QDateTime(QDate(2026, 10, 1), QTime(0, 0)), QDateTime(QDate(2026, 10, 31), QTime(0, 0))};
constexpr qsizetype kMonthInvoices = 14880;

void BM_ReportOneMonthOf500k(benchmark::State& state) {
    world();
    for (auto _ : state) {
        const DbRows rows = LocalReportStore::instance().fetchInvoicesWithItems(kBigShop, kOctober);
        if (rows.size() != kMonthInvoices) state.SkipWithError("the month is missing rows");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ReportOneMonthOf500k)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same month as the history page reads it: its columns, off the calling
// thread (the process CPU counts the reading thread's too).
void BM_HistoryOneMonthOf500k(benchmark::State& state) {
    world();
    for (auto _ : state) {
        std::atomic<qsizetype> invoices = 0;
        const HistoryRowsReaders count{[&invoices] {
            return HistoryRowsReader{[&invoices](const HistoryRow&) { ++invoices; }, [](const HistoryRow&) {}};
        }};
        QCoro::waitFor(LocalReportStore::instance().fetchHistoryInBackground(kBigShop, kOctober, count));
        if (invoices != kMonthInvoices) state.SkipWithError("the month is missing rows");
    }
}
BENCHMARK(BM_HistoryOneMonthOf500k)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ReportWholeHistory100k(benchmark::State& state) {
    world();
    for (auto _ : state) {
        const DbRows rows = LocalReportStore::instance().fetchInvoicesWithItems(kShop100k);
        if (rows.size() != 100000) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ReportWholeHistory100k)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same invoices and lines by hand: one ordered select, the lines in chunks of 400 ids.
DbRows handWrittenRead(const QString& shop, const QString& from, const QString& to) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    DbRows invoices = db.select(QStringLiteral("SELECT * FROM v2_invoices WHERE shop_id = ? AND is_deleted = 0 "
                                               "AND COALESCE(happened_at, created_at, updated_at) >= ? "
                                               "AND COALESCE(happened_at, created_at, updated_at) < ? "
                                               "ORDER BY COALESCE(happened_at, created_at, updated_at) DESC, id DESC"),
                                {shop, from, to});
    QHash<QString, QVariantList> lines;
    for (qsizetype from = 0; from < invoices.size(); from += 400) {
        QVariantList args{shop};
        QStringList marks;
        for (qsizetype i = from; i < std::min(invoices.size(), from + 400); ++i) {
            args << invoices[i].value(QStringLiteral("id"));
            marks << QStringLiteral("?");
        }
        for (const DbRow& item : db.select(QStringLiteral("SELECT * FROM v2_invoice_items WHERE shop_id = ? AND "
                                                          "is_deleted = 0 AND invoice_id IN (%1) "
                                                          "ORDER BY invoice_id, created_at, id")
                                               .arg(marks.join(QStringLiteral(", "))),
                                           args))
            lines[item.value(QStringLiteral("invoice_id")).toString()] << item;
    }
    for (DbRow& invoice : invoices)
        invoice.insert(QStringLiteral("v2_invoice_items"), lines.value(invoice.value(QStringLiteral("id")).toString()));
    return invoices;
}

void BM_HandWrittenHistory100k(benchmark::State& state) {
    world();
    for (auto _ : state) {
        const DbRows rows = handWrittenRead(kShop100k, QStringLiteral("0"), QStringLiteral("9"));
        if (rows.size() != 100000) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_HandWrittenHistory100k)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The month by hand, with what the report gives beyond the stored rows: each
// invoice's event time (the client time of the outbox operation that created
// it, else the time of its creation audit row, else its stored time) with that
// operation's action and reference, the month cut by the event time, and on
// the lines of its sales what its returns took back. The invoices read are
// those stored two days around the month (zone offsets) and those whose
// creating operation happened in it; their lines in chunks of 400 ids.
DbRows handWrittenMonth(const QString& shop, const ReportPeriod& month) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    const QDateTime start = *month.start;
    const QDateTime end(month.end->date().addDays(1), QTime(0, 0));
    const QString clientTime =
        QStringLiteral("(CASE WHEN json_valid(o.payload) THEN json_extract(o.payload, '$.client_event_time') END)");
    // Only an operation that creates an invoice of its type gives its time.
    const QString creator = QStringLiteral(
        "CASE v.invoice_type WHEN 'SALE' THEN 'create_sale_invoice' WHEN 'RETURN_SALE' THEN 'create_sale_return' END");
    DbRows candidates = db.select(
        QStringLiteral(
            "WITH c(r) AS (SELECT rowid FROM v2_invoices WHERE shop_id = ?1 AND is_deleted = 0 "
            "AND COALESCE(happened_at, created_at, updated_at) >= ?2 AND COALESCE(happened_at, created_at, updated_at) < ?3 "
            "UNION SELECT v.rowid FROM local_outbox_operations o JOIN v2_invoices v ON v.shop_id = o.shop_id "
            "AND v.operation_id = o.operation_id WHERE o.shop_id = ?1 AND %1 >= ?4 AND %1 < ?5) "
            "SELECT v.*, a.happened_at AS hand_audit_at, o.action AS hand_action, %1 AS hand_client_at, "
            "json_extract(o.payload, '$.invoice_number') AS hand_reference FROM c JOIN v2_invoices v ON v.rowid = c.r "
            "LEFT JOIN v2_audit_logs a ON a.shop_id = v.shop_id AND a.entity_id = v.id AND a.action = %2 "
            "LEFT JOIN local_outbox_operations o ON o.shop_id = v.shop_id "
            "AND o.operation_id = COALESCE(a.operation_id, v.operation_id) AND o.action = %2 WHERE v.is_deleted = 0")
            .arg(clientTime, creator),
        {shop, start.date().addDays(-2).toString(Qt::ISODate), end.date().addDays(2).toString(Qt::ISODate),
         TimeText::format(start.toUTC()), TimeText::format(end.toUTC())});

    struct Kept {
        qint64 at;
        DbRow row;
    };
    QList<Kept> kept;
    for (DbRow& row : candidates) {
        const QVariant client = row.take(QStringLiteral("hand_client_at"));
        const QVariant audit = row.take(QStringLiteral("hand_audit_at"));
        const QVariant action = row.take(QStringLiteral("hand_action"));
        const QVariant reference = row.take(QStringLiteral("hand_reference"));
        const QVariant event = client.isNull() ? audit : client;
        const QString time = event.isNull() ? row.value(QStringLiteral("happened_at")).toString() : event.toString();
        const qint64 at = TimeText::epochMs(time).value_or(0);
        if (at < start.toMSecsSinceEpoch() || at >= end.toMSecsSinceEpoch()) continue;
        if (!event.isNull()) {
            row.insert(QStringLiteral("happened_at"), event);
            row.insert(QStringLiteral("movement_event_at"), event);
            row.insert(QStringLiteral("movement_context"),
                       QVariantMap{{QStringLiteral("happened_at"), event},
                                   {QStringLiteral("action"), action},
                                   {QStringLiteral("details"), QVariantMap{{QStringLiteral("reference"), reference}}}});
        }
        kept.append({at, std::move(row)});
    }
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return a.at != b.at
                   ? a.at > b.at
                   : a.row.value(QStringLiteral("id")).toString() > b.row.value(QStringLiteral("id")).toString();
    });

    QHash<QString, DbRows> lines;
    for (qsizetype from = 0; from < kept.size(); from += 400) {
        QVariantList args{shop};
        QStringList marks;
        for (qsizetype i = from; i < std::min(kept.size(), from + 400); ++i) {
            args << kept[i].row.value(QStringLiteral("id"));
            marks << QStringLiteral("?");
        }
        for (DbRow& item : db.select(QStringLiteral("SELECT * FROM v2_invoice_items WHERE shop_id = ? AND "
                                                    "is_deleted = 0 AND invoice_id IN (%1) "
                                                    "ORDER BY invoice_id, created_at, id")
                                         .arg(marks.join(QStringLiteral(", "))),
                                     args))
            lines[item.value(QStringLiteral("invoice_id")).toString()] << std::move(item);
    }
    // A return names the sale it takes back in its note; its lines are matched by product.
    const QString marker = QStringLiteral("__RETURN_OF__:");
    QHash<QString, double> returned; // by sale id and product
    for (const Kept& invoice : std::as_const(kept)) {
        const QString note = invoice.row.value(QStringLiteral("note")).toString();
        if (invoice.row.value(QStringLiteral("invoice_type")).toString() != QLatin1String("RETURN_SALE") ||
            !note.startsWith(marker))
            continue;
        for (const DbRow& item : lines.value(invoice.row.value(QStringLiteral("id")).toString()))
            returned[note.mid(marker.size()) + QLatin1Char('|') +
                     item.value(QStringLiteral("product_id")).toString()] +=
                item.value(QStringLiteral("quantity")).toDouble();
    }
    DbRows invoices;
    invoices.reserve(kept.size());
    for (Kept& invoice : kept) {
        const QString id = invoice.row.value(QStringLiteral("id")).toString();
        QVariantList items;
        for (DbRow& item : lines[id]) {
            const double back =
                returned.value(id + QLatin1Char('|') + item.value(QStringLiteral("product_id")).toString());
            if (back > 0) item.insert(QStringLiteral("returned_qty"), back);
            items << item;
        }
        invoice.row.insert(QStringLiteral("v2_invoice_items"), items);
        invoices << std::move(invoice.row);
    }
    return invoices;
}

// Its result is checked once against the report's before it is timed.
void BM_HandWrittenMonthOf500k(benchmark::State& state) {
    world();
    if (handWrittenMonth(kBigShop, kOctober) != LocalReportStore::instance().fetchInvoicesWithItems(kBigShop, kOctober))
        state.SkipWithError("the hand-written month differs from the report's");
    for (auto _ : state) {
        const DbRows rows = handWrittenMonth(kBigShop, kOctober);
        if (rows.size() != kMonthInvoices) state.SkipWithError("the month is missing rows");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_HandWrittenMonthOf500k)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
