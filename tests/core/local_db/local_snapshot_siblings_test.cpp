#include "core/pos/sale_road_fixture.h"
#include "errors/tavlem_error.h"
#include "local_db/local_snapshot_reader.h"
#include "local_db/tavlem_local_database.h"
#include "support/temp_app_dir.h"

#include <QSemaphore>

namespace {

// What a sub-read counted and whether a sibling, not the job's own connection, read it.
struct SiblingCount {
    qint64 rows = 0;
    bool onSibling = false;
};

qint64 siblingRowsIn(TavlemDatabaseExecutor& db) {
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM sibling_rows"))
        .value(QStringLiteral("n"))
        .toLongLong();
}

// Counts the rows on a sibling; `midRead` runs on the sibling between two counts that must agree.
LocalSnapshotReader::JobOf<SiblingCount> countBeside(std::function<void()> midRead = {}) {
    return [midRead](LocalSnapshot& snapshot) {
        TavlemDatabaseExecutor* own = &snapshot.db();
        std::function<SiblingCount(TavlemDatabaseExecutor&)> count = [own, midRead](TavlemDatabaseExecutor& db) {
            const qint64 first = siblingRowsIn(db);
            if (midRead) midRead();
            const qint64 again = siblingRowsIn(db);
            if (again != first) throw StateError(QStringLiteral("the sibling's snapshot moved"));
            return SiblingCount{first, &db != own};
        };
        LocalSiblingRead<SiblingCount> beside(snapshot, std::move(count));
        const qint64 ownRows = siblingRowsIn(snapshot.db());
        SiblingCount counted = beside.take();
        if (counted.rows != ownRows) throw StateError(QStringLiteral("the sibling read another snapshot"));
        return counted;
    };
}

} // namespace

class SnapshotSiblingsTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        db().execute(QStringLiteral("CREATE TABLE sibling_rows (v INTEGER)"));
        addRows(3);
    }
    void TearDown() override {
        LocalSnapshotReader::instance().setSnapshotTakenHook({});
        TempAppDirTest::TearDown();
    }

    static TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
    // Commits through the database's one write connection.
    static void addRows(int count) {
        for (int i = 0; i < count; ++i) db().execute(QStringLiteral("INSERT INTO sibling_rows (v) VALUES (?)"), {i});
    }
    static SiblingCount read(LocalSnapshotReader::JobOf<SiblingCount> job) {
        return awaitTask(LocalSnapshotReader::instance().read(std::move(job)));
    }
};

// A commit between the job's snapshot and a sibling's start is caught: the
// sub-read runs on the job's connection instead. A commit while a sibling
// reads is not seen by it; rows committed before the job are.
TEST_F(SnapshotSiblingsTest, ASubReadSeesTheJobsSnapshotWhateverIsCommittedAroundIt) {
    QSemaphore reached;
    QSemaphore proceed;
    LocalSnapshotReader::instance().setSnapshotTakenHook([&] {
        reached.release();
        proceed.acquire();
    });
    auto between = LocalSnapshotReader::instance().read(countBeside());
    reached.acquire();
    LocalSnapshotReader::instance().setSnapshotTakenHook({});
    addRows(1);
    proceed.release();
    const SiblingCount caught = awaitTask(std::move(between));
    EXPECT_EQ(caught.rows, 3);
    EXPECT_FALSE(caught.onSibling);

    auto during = LocalSnapshotReader::instance().read(countBeside([&] {
        reached.release();
        proceed.acquire();
    }));
    reached.acquire();
    addRows(2);
    proceed.release();
    const SiblingCount beside = awaitTask(std::move(during));
    EXPECT_EQ(beside.rows, 4);
    EXPECT_TRUE(beside.onSibling);
    EXPECT_EQ(read(countBeside()).rows, 6);
}

// The sub-read's error reaches the caller and ends the sibling's transaction:
// the same sibling reads the next job's snapshot, with the rows written since.
TEST_F(SnapshotSiblingsTest, ASubReadsErrorReachesTheCallerAndLeavesNoTransactionOpen) {
    LocalSnapshotReader::JobOf<SiblingCount> failing = [](LocalSnapshot& snapshot) {
        std::function<SiblingCount(TavlemDatabaseExecutor&)> missing = [](TavlemDatabaseExecutor& db) {
            db.select(QStringLiteral("SELECT * FROM no_such_rows"));
            return SiblingCount{};
        };
        LocalSiblingRead<SiblingCount> beside(snapshot, std::move(missing));
        return beside.take();
    };
    EXPECT_THROW(read(failing), DatabaseError);
    addRows(2);
    const SiblingCount next = read(countBeside());
    EXPECT_EQ(next.rows, 5);
    EXPECT_TRUE(next.onSibling);
}

// Work beside the job fails: its error reaches the caller once the job's own
// reads are done, and the job's transaction ends all the same.
TEST_F(SnapshotSiblingsTest, WorkBesideTheJobFailsToTheCallerAndLeavesNoTransactionOpen) {
    LocalSnapshotReader::JobOf<SiblingCount> failing = [](LocalSnapshot& snapshot) {
        LocalBesideTask beside(snapshot, [] { throw StateError(QStringLiteral("the calculation failed")); });
        const SiblingCount own{siblingRowsIn(snapshot.db()), false};
        beside.wait();
        return own;
    };
    try {
        read(failing);
        ADD_FAILURE() << "the work's error was lost";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("the calculation failed"));
    }
    addRows(1);
    EXPECT_EQ(read(countBeside()).rows, 4);
}

// A reset makes a new file; siblings of the old one would read the deleted file.
TEST_F(SnapshotSiblingsTest, AResetDatabaseIsReadBySiblingsOfTheNewFile) {
    EXPECT_EQ(read(countBeside()).rows, 3);
    TavlemLocalDatabase::instance().resetLocalDatabase();
    db().execute(QStringLiteral("CREATE TABLE sibling_rows (v INTEGER)"));
    addRows(1);
    const SiblingCount fresh = read(countBeside());
    EXPECT_EQ(fresh.rows, 1);
    EXPECT_TRUE(fresh.onSibling);
}
