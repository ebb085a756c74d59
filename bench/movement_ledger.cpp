// The movement ledger of a shop with 500k movements: 400k cached journal rows
// over 50k accounts (30k products, 20k customers) and 100k local rows (the
// products, 60k debt rows of which 10k not yet journalled, 10k drawer rows):
// the read of the file, the build and the first page of the view, apart. Then
// the export of 100k legs: the workbook against deflating its XML alone, and the PDF.
#include "bench_home.h"
#include "features/statistics/ledger/statistics_ledger_export.h"
#include "features/statistics/ledger/statistics_ledger_table.h"
#include "features/statistics/ledger/statistics_ledger_view.h"
#include "ledger/ledger_journal_cache.h"
#include "ledger/movement_ledger_builder.h"
#include "local_db/local_snapshot_reader.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/statistics_ledger_source.h"
#include "services/shop_context.h"
#include "statistics/spreadsheet_workbook.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTableWidget>
#include <QTemporaryDir>

#include <zlib.h>
#include <optional>

namespace {
const QString kShop = QStringLiteral("shop-1");
constexpr int kProducts = 30000;
constexpr int kCustomers = 20000;
constexpr int kStockRowsPerProduct = 8;
constexpr int kDebtJournalRows = 160000;
constexpr int kDebts = 60000;
constexpr int kJournalledDebts = 50000;
constexpr int kDrawerRows = 10000;
constexpr int kExportLegs = 100000;

QString stamp(qint64 seconds) {
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(seconds).toString(Qt::ISODate);
}

struct LedgerWorld {
    QTemporaryDir dir;

    LedgerWorld() {
        AppPaths::setOverrideRoot(dir.path());
        AppPreferences::instance().reload();
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        StatisticsLedgerSource::prepare(db);
        db.transaction([&] {
            db.execute(QStringLiteral("INSERT INTO local_movement_journal_metadata VALUES (?, ?, ?)"),
                       {kShop, stamp(0), stamp(0)});
            QList<QVariantMap> journalRows;
            auto journal = [&](const QString& table, const QString& source, const QString& key, const QString& kind,
                               double delta, qint64 at) {
                const int journalId = int(journalRows.size()) + 1;
                journalRows.append(QVariantMap{{"id", journalId},
                                               {"shop_id", kShop},
                                               {"source_table", table},
                                               {"source_id", source},
                                               {"account_key", key},
                                               {"account_label", source},
                                               {"account_kind", kind},
                                               {"unit", "ج.م"},
                                               {"delta", delta},
                                               {"action", "insert"},
                                               {"description", "حركة"},
                                               {"happened_at", stamp(at)},
                                               {"operation_id", QStringLiteral("op%1").arg(journalId)},
                                               {"after_row", QVariantMap{{"id", source}, {"person_name", source}}}});
            };
            for (int p = 0; p < kProducts; ++p) {
                const QString id = QStringLiteral("p%1").arg(p);
                for (int k = 0; k < kStockRowsPerProduct; ++k)
                    journal(QStringLiteral("v2_products"), id, QStringLiteral("stock:") + id, QStringLiteral("stock"),
                            1, qint64(p) * 60 + k);
                db.execute(QStringLiteral(
                               "INSERT INTO v2_products (id, shop_id, name, count, created_at) VALUES (?, ?, ?, ?, ?)"),
                           {id, kShop, QStringLiteral("صنف %1").arg(p), kStockRowsPerProduct, stamp(0)});
            }
            for (int j = 0; j < kDebtJournalRows; ++j) {
                const QString debt = QStringLiteral("d%1").arg(j % kJournalledDebts);
                journal(QStringLiteral("v2_transactions"), debt,
                        QStringLiteral("person:c%1").arg((j % kJournalledDebts) % kCustomers), QStringLiteral("person"),
                        j < kJournalledDebts ? 50 : 0.5, qint64(j) * 17);
            }
            for (int d = 0; d < kDebts; ++d)
                db.execute(
                    QStringLiteral("INSERT INTO v2_transactions (id, shop_id, customer_id, person_name, debt_type, "
                                   "amount, transaction_type, happened_at) VALUES (?, ?, ?, ?, 'عليه', ?, 'دين', ?)"),
                    {QStringLiteral("d%1").arg(d), kShop, QStringLiteral("c%1").arg(d % kCustomers),
                     QStringLiteral("عميل %1").arg(d % kCustomers), 50, stamp(qint64(d) * 19)});
            for (int t = 0; t < kDrawerRows; ++t)
                db.execute(QStringLiteral("INSERT INTO v2_treasuries (id, shop_id, type, amount, title, happened_at) "
                                          "VALUES (?, ?, ?, ?, 'بيع نقدي', ?)"),
                           {QStringLiteral("t%1").arg(t), kShop, t % 3 ? QStringLiteral("IN") : QStringLiteral("OUT"),
                            25, stamp(qint64(t) * 97)});
            LedgerJournalCache::store(db, kShop, journalRows);
        });
        // A till's long-used file holds its rows in the database file, not in a
        // freshly written log still being copied back while the reads run.
        db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
};

LedgerWorld& world() {
    static LedgerWorld w;
    return w;
}

// As a load reads: a job of the snapshot reader, the journal cache read beside on its siblings.
void BM_LedgerRead(benchmark::State& state) {
    world();
    for (auto _ : state) {
        LocalSnapshotReader::JobOf<MovementLedgerBuilder::Inputs> job = [](LocalSnapshot& snapshot) {
            return StatisticsLedgerSource::read(snapshot, kShop, false);
        };
        auto in = QCoro::waitFor(LocalSnapshotReader::instance().read(std::move(job)));
        benchmark::DoNotOptimize(in.journal.size());
        // A load's build lets its inputs go on a pool thread while the first
        // page is shown; the next load comes later. Let go outside the time, so
        // a read does not compete with freeing the read before it.
        state.PauseTiming();
        { const auto gone = std::move(in); }
        state.ResumeTiming();
    }
}
// What the user waits for is the wall time; the CPU column counts every thread of the process.
BENCHMARK(BM_LedgerRead)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_LedgerBuild(benchmark::State& state) {
    world();
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    const auto in = db.transaction([&] { return StatisticsLedgerSource::read(db, kShop, false); });
    for (auto _ : state) {
        std::optional<MovementLedger> ledger(MovementLedgerBuilder::build(in));
        if (ledger->legs.size() < 400000) state.SkipWithError("too few legs");
        state.counters["legs"] = double(ledger->legs.size());
        state.counters["accounts"] = double(ledger->accounts.size());
        // The view lets the ledger it replaces go beside the interface: nobody waits for that.
        state.PauseTiming();
        ledger.reset();
        state.ResumeTiming();
    }
}
// The build runs on threads of its own: the wall time beside the CPU time of every thread of the process.
BENCHMARK(BM_LedgerBuild)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The view's rows for the period "all" and the table of its first page.
void BM_LedgerFirstPage(benchmark::State& state) {
    world();
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    const auto ledger = std::make_shared<const MovementLedger>(
        MovementLedgerBuilder::build(db.transaction([&] { return StatisticsLedgerSource::read(db, kShop, false); })));
    for (auto _ : state) {
        const QList<LedgerTableEntry> entries =
            LedgerTableEntry::forPeriod(ledger->operations, StatisticsRange{}, QString());
        std::unique_ptr<QTableWidget> table(
            StatisticsLedgerTable::table(entries, 0, StatisticsLedgerView::kPageSize, false, {}, nullptr));
        benchmark::DoNotOptimize(table->rowCount());
    }
}
BENCHMARK(BM_LedgerFirstPage)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

StatisticsLedgerExport& exportOf100k() {
    static StatisticsLedgerExport exported = [] {
        MovementLedgerBuilder::Inputs in;
        for (int i = 1; i <= kExportLegs; ++i)
            in.journalRows.append({{"id", i},
                                   {"source_table", "v2_treasuries"},
                                   {"source_id", QStringLiteral("t%1").arg(i)},
                                   {"account_key", i % 2 ? "drawer" : "treasury:a1"},
                                   {"account_label", i % 2 ? "درج الكاشير" : "خزنة"},
                                   {"account_kind", i % 2 ? "drawer" : "treasury"},
                                   {"unit", "ج.م"},
                                   {"delta", i % 3 ? 125.5 : -40.25},
                                   {"action", "insert"},
                                   {"description", "تحصيل بيع نقدي"},
                                   {"operation_id", QStringLiteral("op%1").arg(i)},
                                   {"happened_at", stamp(i * 13)}});
        StatisticsLedgerExport e;
        e.ledger = std::make_shared<MovementLedger>(MovementLedgerBuilder::build(in));
        e.period = StatisticsPeriod::resolve(QStringLiteral("all"));
        e.operations = e.ledger->operations;
        e.legs = e.ledger->legs;
        e.filterText = QStringLiteral("كل الحركات • كل المستخدمين");
        e.generatedAt = QDateTime::currentDateTime();
        return e;
    }();
    return exported;
}

void BM_ExportWorkbook100k(benchmark::State& state) {
    const StatisticsLedgerExport& e = exportOf100k();
    for (auto _ : state) state.counters["packed_bytes"] = double(e.buildExcel().size());
}
// Both count the CPU time of every thread of the process, so they compare however the work is spread.
BENCHMARK(BM_ExportWorkbook100k)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The least any writer of the same archive must do: each part of the same XML
// deflated at the same level and its checksum taken, in one call each, with
// no container around them. The floor the writer is measured against.
void BM_DeflateSameXml100k(benchmark::State& state) {
    const StatisticsLedgerExport& e = exportOf100k();
    const auto parts = SpreadsheetWorkbook::parts({{QStringLiteral("بيانات الكشف"), e.summary()},
                                                   {QStringLiteral("الحركات والأرصدة"), e.movements()},
                                                   {QStringLiteral("العمليات"), e.operationRows()}});
    for (auto _ : state) {
        qsizetype packed = 0;
        for (const auto& [name, data] : parts) {
            z_stream stream{};
            deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY);
            QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
            stream.avail_in = uInt(data.size());
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, Z_FINISH);
            packed += qsizetype(stream.total_out);
            deflateEnd(&stream);
            benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        }
        benchmark::DoNotOptimize(packed);
        state.counters["packed_bytes"] = double(packed);
    }
    qsizetype xml = 0;
    for (const auto& part : parts) xml += part.second.size();
    state.counters["xml_bytes"] = double(xml);
}
BENCHMARK(BM_DeflateSameXml100k)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ExportPdf100k(benchmark::State& state) {
    const StatisticsLedgerExport& e = exportOf100k();
    for (auto _ : state) benchmark::DoNotOptimize(e.buildPdf().size());
}
BENCHMARK(BM_ExportPdf100k)->Unit(benchmark::kMillisecond)->Repetitions(1)->Iterations(1);
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    keepUserFoldersIn(home.path());
    QApplication app(argc, argv);
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
