#include "local_db/local_wal_checkpointer.h"
#include "local_db/local_wal_bound.h"
#include "local_db/tavlem_local_database.h"
#include "support/temp_app_dir.h"
#include "sync/mirror/row_turns.h"

#include <QFileInfo>

class WalCheckpointerTest : public TempAppDirTest {};

namespace {
// One database page per row: enough rows fill the log past the checkpoint threshold.
void fillLogPastCheckpoint(TavlemDatabaseExecutor& db) {
    db.execute("CREATE TABLE IF NOT EXISTS blobs (v BLOB)");
    db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO blobs SELECT randomblob(3000) FROM n")
                   .arg(LocalWalCheckpointer::kFramesBeforeCheckpoint + 200));
}

qint64 walRowCount(TavlemDatabaseExecutor& db, const QString& table) {
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(table)).value("n").toLongLong();
}
} // namespace

// The log is copied back on a worker connection while the main one goes on
// writing; a close or reset waits for that copy, so neither the rows nor a
// fresh database's own log are lost to it.
TEST_F(WalCheckpointerTest, RowsOutliveTheWorkerCopyAndAResetDuringItStartsClean) {
    auto& database = TavlemLocalDatabase::instance();
    fillLogPastCheckpoint(database.openedDatabase());
    fillLogPastCheckpoint(database.openedDatabase());
    database.close();
    EXPECT_EQ(walRowCount(database.openedDatabase(), "blobs"),
              2 * (LocalWalCheckpointer::kFramesBeforeCheckpoint + 200));

    fillLogPastCheckpoint(database.openedDatabase());
    database.resetLocalDatabase();
    auto& fresh = database.openedDatabase();
    fresh.execute("CREATE TABLE kept (v INTEGER)");
    fresh.execute("INSERT INTO kept VALUES (1), (2), (3)");
    database.close();
    auto& reopened = database.openedDatabase();
    EXPECT_EQ(walRowCount(reopened, "kept"), 3);
    EXPECT_TRUE(reopened.select("SELECT name FROM sqlite_master WHERE name = 'blobs'").isEmpty());
}

// A pull writes turn after turn with no pause a passive copy could finish in:
// between its turns it waits while the log is over its bound, so the log
// starts over and the file is cut back instead of growing with all it wrote.
// (The worker's copies, made on connections that had not read yet, once
// copied nothing at all.)
TEST_F(WalCheckpointerTest, ALongRunOfWriteTurnsKeepsTheLogFileWithinItsBound) {
    auto& database = TavlemLocalDatabase::instance();
    auto& db = database.openedDatabase();
    db.execute("CREATE TABLE blobs (v BLOB)");
    const QString log = database.databasePath() + QStringLiteral("-wal");
    // About 3 times the bound in all, one page a row.
    const qsizetype rows = 3 * LocalWalBound::kMostLogBytes / 4096;
    qint64 largest = 0;
    QCoro::waitFor(writeRowsInTurns(rows, [&](qsizetype row) {
        db.execute("INSERT INTO blobs VALUES (randomblob(3000))");
        if (row % 256 == 0) largest = std::max(largest, QFileInfo(log).size());
    }));
    EXPECT_EQ(walRowCount(db, "blobs"), rows);
    largest = std::max(largest, QFileInfo(log).size());
    EXPECT_LT(largest, LocalWalBound::kMostLogBytes * 3 / 2);
}
