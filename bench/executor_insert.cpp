// 100k inserts in one transaction: through the executor (cached prepared
// statement, QVariant arguments) against the bare SQLite C API.
#include "local_db/tavlem_database_executor.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

// Compares the cost of inserting the same rows through TavlemDatabaseExecutor and through direct
// SQLite calls. Both benchmarks start each pass on a new database file from freshConnection, use
// the same SQL and values, and time one whole transaction including its commit. Opening and
// closing the database happen while the clock is paused.
constexpr int kRows = 100000;
const char* kCreate =
    "CREATE TABLE t (id TEXT PRIMARY KEY, shop_id TEXT NOT NULL, name TEXT, price REAL, count INTEGER)";
const char* kInsert = "INSERT INTO t (id, shop_id, name, price, count) VALUES (?, ?, ?, ?, ?)";

// The run number gives each pass its own file, so CREATE TABLE and the primary keys row0, row1 and
// so on never meet those of an earlier pass.
sqlite3* freshConnection(const QTemporaryDir& dir, int run) {
    sqlite3* db = nullptr;
    sqlite3_open(dir.filePath(QStringLiteral("bench_%1.sqlite").arg(run)).toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA busy_timeout = 5000;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    return db;
}

void BM_ExecutorInsert(benchmark::State& state) {
    QTemporaryDir dir;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto executor = std::make_unique<TavlemDatabaseExecutor>(freshConnection(dir, run++));
        auto& db = *executor;
        const QString sql = QString::fromLatin1(kInsert);
        const QString shop = QStringLiteral("shop");
        state.ResumeTiming();
        db.transaction([&] {
            for (int i = 0; i < kRows; ++i)
                db.execute(sql, {QStringLiteral("row%1").arg(i), shop, QStringLiteral("name %1").arg(i), i * 0.5, i});
        });
        state.PauseTiming();
        // Left to the end of the scope, the executor would be destroyed after timing had resumed.
        executor.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ExecutorInsert)->Unit(benchmark::kMillisecond);

void BM_RawSqliteInsert(benchmark::State& state) {
    QTemporaryDir dir;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = freshConnection(dir, run++);
        state.ResumeTiming();
        sqlite3_stmt* stmt = nullptr;
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // Prepared once per pass and inside the timed part, then reused for every row.
        sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
        for (int i = 0; i < kRows; ++i) {
            // Same text building as the executor run, so only the binding layer differs.
            const QByteArray id = QStringLiteral("row%1").arg(i).toUtf8();
            const QByteArray name = QStringLiteral("name %1").arg(i).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text; the literal bound next outlives the
            // statement, so SQLITE_STATIC can skip that copy.
            sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, "shop", 4, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(stmt, 4, i * 0.5);
            sqlite3_bind_int64(stmt, 5, i);
            sqlite3_step(stmt);
            // A stepped statement must be reset before it can be bound again. Old bindings survive
            // the reset, but all five are overwritten for each row.
            sqlite3_reset(stmt);
        }
        // Must come before sqlite3_close, which refuses to close a connection that still has
        // unfinalized statements.
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
