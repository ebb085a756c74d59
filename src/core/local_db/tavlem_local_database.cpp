#include "local_db/tavlem_local_database.h"

#include "errors/tavlem_error.h"
#include "local_db/local_foreground_write.h"
#include "local_db/local_maintenance_store.h"
#include "local_db/local_product_last_sales.h"
#include "local_db/local_product_search_grams.h"
#include "local_db/local_schema.h"
#include "local_db/local_schema_upgrade.h"
#include "local_db/local_wal_bound.h"
#include "local_schema_fingerprint.h"
#include "utils/app_paths.h"
#include "utils/log.h"

#include <sqlite3.h>
#include <QDir>
#include <QFile>

namespace {

// Before the library's first connection: SQLite counts the memory it holds
// under one lock of the whole process by default, which every allocation of
// reads running at once on other connections then waits for. The count is
// read nowhere here.
void configureSqliteOnce() {
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(configured);
}

// About a few microseconds of a statement's work between two looks.
constexpr int kStepsBetweenGivingWay = 1000;

const QString kStampKey = QStringLiteral("local_schema_stamp");

// The fingerprint of the schema steps and SQLite's count of schema changes:
// a file whose stamp matches holds the schema these steps left, unchanged
// since (an older build, or any other program, changing it changes the count).
QString currentStamp(TavlemDatabaseExecutor& db) {
    const qint64 changes =
        db.selectOne(QStringLiteral("PRAGMA schema_version")).value(QStringLiteral("schema_version")).toLongLong();
    return QStringLiteral("%1:%2").arg(kLocalSchemaFingerprint).arg(changes);
}

bool stampedCurrent(TavlemDatabaseExecutor& db) {
    if (db.selectOne(
              QStringLiteral("SELECT 1 AS found FROM sqlite_master WHERE type = 'table' AND name = 'local_app_state'"))
            .isEmpty())
        return false;
    const DbRow stamp = db.selectOne(QStringLiteral("SELECT value FROM local_app_state WHERE key = ?"), {kStampKey});
    return stamp.value(QStringLiteral("value")).toString() == currentStamp(db);
}

void stamp(TavlemDatabaseExecutor& db) {
    db.execute(
        QStringLiteral("INSERT INTO local_app_state (key, value, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP) "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at"),
        {kStampKey, currentStamp(db)});
}

// Repairs of rows that run at every open, however current the schema.
void repairRows(TavlemDatabaseExecutor& db) {
    LocalSchemaUpgrade::repairDuplicateReturnTreasuryMovements(db);
    LocalProductSearchGrams::finishCutShortBulkWrite(db);
}

int giveWayToForegroundWrites(void*) {
    LocalForegroundWrite::giveWay();
    return 0; // go on
}

} // namespace

TavlemLocalDatabase& TavlemLocalDatabase::instance() {
    static TavlemLocalDatabase db;
    return db;
}

QString TavlemLocalDatabase::resolveDatabasePath() const {
    const QString folder = AppPaths::applicationSupportDir() + QStringLiteral("/tavlem");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/tavlem_offline.sqlite");
}

QString TavlemLocalDatabase::databasePath() const { return resolveDatabasePath(); }

void TavlemLocalDatabase::open() {
    if (m_opened) return;
    // Statements run synchronously on this thread, so an open is never shared
    // with a concurrent caller: it either completes or throws before returning.
    openOnce();
}

TavlemDatabaseExecutor& TavlemLocalDatabase::database() {
    if (!m_executor) throw StateError(QStringLiteral("TavlemLocalDatabase is not initialized yet."));
    return *m_executor;
}

TavlemDatabaseExecutor& TavlemLocalDatabase::openedDatabase() {
    open();
    return database();
}

void TavlemLocalDatabase::openOnce() {
    configureSqliteOnce();
    const QString path = resolveDatabasePath();
    sqlite3* connection = nullptr;
    const QByteArray utf8 = path.toUtf8();
    const int rc = sqlite3_open_v2(utf8.constData(), &connection,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : QStringLiteral("out of memory");
        sqlite3_close_v2(connection);
        throw DatabaseError(QStringLiteral("SqliteException(%1): %2").arg(rc).arg(message), rc);
    }
    auto executor = std::make_unique<TavlemDatabaseExecutor>(connection);
    TavlemDatabaseExecutor* raw = executor.get();
    m_executor = std::move(executor);
    try {
        raw->execute(QStringLiteral("PRAGMA foreign_keys = ON;"));
        raw->execute(QStringLiteral("PRAGMA busy_timeout = 5000;"));
        // Statement journals and sorts stay in memory: on disk each write
        // statement of a transaction made and wrote a temporary file.
        raw->execute(QStringLiteral("PRAGMA temp_store = MEMORY;"));
        // The pages of the indexes a pull or a sale writes stay at hand: with
        // SQLite's 2 MB a shop of 100k products reads and writes them again.
        raw->execute(QStringLiteral("PRAGMA cache_size = -32768;"));
        raw->select(QStringLiteral("PRAGMA journal_mode = WAL;"));
        raw->select(QStringLiteral("PRAGMA journal_size_limit = %1;").arg(LocalWalBound::kMostLogBytes));
        LocalMaintenanceStore::registerSqlFunctions(*raw);
        m_checkpointer = std::make_unique<LocalWalCheckpointer>(connection, path);
        applySchema(*raw);
    } catch (...) {
        m_checkpointer.reset();
        if (m_executor.get() == raw) m_executor.reset();
        throw;
    }
    m_opened = true;
    ++m_generation;
}

std::unique_ptr<TavlemDatabaseExecutor> TavlemLocalDatabase::openReadOnly(const QString& path) {
    configureSqliteOnce();
    sqlite3* connection = nullptr;
    const QByteArray utf8 = path.toUtf8();
    const int rc = sqlite3_open_v2(utf8.constData(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : QStringLiteral("out of memory");
        sqlite3_close_v2(connection);
        throw DatabaseError(QStringLiteral("SqliteException(%1): %2").arg(rc).arg(message), rc);
    }
    // Reads on these connections give way to the till's writes even inside one long statement.
    sqlite3_progress_handler(connection, kStepsBetweenGivingWay, giveWayToForegroundWrites, nullptr);
    auto executor = std::make_unique<TavlemDatabaseExecutor>(connection);
    executor->execute(QStringLiteral("PRAGMA busy_timeout = 5000;"));
    executor->execute(QStringLiteral("PRAGMA temp_store = MEMORY;"));
    return executor;
}

void TavlemLocalDatabase::applySchema(TavlemDatabaseExecutor& db) {
    // One transaction: a failed step leaves the file as it was, and the many
    // small schema writes share one commit instead of one sync each.
    db.transaction([&] {
        // A file these very steps brought up to date skips them: each schema
        // statement run again would make every connection read the schema anew.
        if (!stampedCurrent(db)) {
            applySchemaSteps(db);
            stamp(db);
        }
        repairRows(db);
    });
}

void TavlemLocalDatabase::applySchemaSteps(TavlemDatabaseExecutor& db) {
    tlog::info(QStringLiteral("LocalDB"), QStringLiteral("Preparing existing schema..."));
    LocalSchemaUpgrade::prepareExistingLocalSchemaForUpgrade(db);

    const QStringList statements = LocalSchema::statements();
    for (int i = 0; i < statements.size(); ++i) {
        try {
            db.execute(statements.at(i));
        } catch (const std::exception& e) {
            QString text = statements.at(i);
            qsizetype start = 0;
            while (start < text.size() && text.at(start).isSpace()) ++start;
            const QString firstLine = text.mid(start).section(QLatin1Char('\n'), 0, 0);
            tlog::info(
                QStringLiteral("LocalDB"),
                QStringLiteral("Generated schema statement #%1 failed: %2 — %3").arg(i).arg(firstLine, errorText(e)));
            throw;
        }
    }

    tlog::info(QStringLiteral("LocalDB"), QStringLiteral("Applying compatibility columns..."));
    LocalSchemaUpgrade::applyCompatibilityColumns(db);
    tlog::info(QStringLiteral("LocalDB"), QStringLiteral("Applying compatibility indexes..."));
    LocalSchemaUpgrade::applyCompatibilityIndexes(db);
    LocalProductLastSales::install(db);
    LocalProductSearchGrams::install(db);
}

void TavlemLocalDatabase::close() {
    m_checkpointer.reset();
    m_executor.reset();
    m_opened = false;
}

void TavlemLocalDatabase::resetLocalDatabase() {
    close();
    const QString path = resolveDatabasePath();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString file = path + QString::fromLatin1(suffix);
        // A file left behind would be reopened as if it were fresh: refuse instead.
        if (QFile::exists(file) && !QFile::remove(file))
            throw DatabaseError(QStringLiteral("تعذر حذف ملف قاعدة البيانات المحلية: %1").arg(file), 0);
    }
    open();
}
