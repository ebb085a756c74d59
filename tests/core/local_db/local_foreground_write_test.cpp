#include "local_db/local_foreground_write.h"
#include "local_db/local_snapshot_reader.h"
#include "local_db/tavlem_local_database.h"
#include "support/await_task.h"
#include "support/temp_app_dir.h"

#include <optional>

namespace {

// One statement that steps no row until it has counted to `n`.
LocalSnapshotReader::JobOf<qint64> countingTo(int n) {
    return [n](LocalSnapshot& snapshot) {
        return snapshot.db()
            .selectOne(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                                      "SELECT COUNT(*) AS n FROM c"),
                       {n})
            .value(QStringLiteral("n"))
            .toLongLong();
    };
}

} // namespace

class ForegroundWriteTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemLocalDatabase::instance().openedDatabase();
    }
};

// A background read pauses inside its statement while the till writes and
// finishes, whole, once the write is done.
TEST_F(ForegroundWriteTest, ABackgroundReadPausesWhileTheTillWritesAndGoesOnAfter) {
    // Long enough that the pause cannot end before the test sees it.
    std::optional<LocalForegroundWrite> sale(std::in_place, std::chrono::minutes(1));
    auto read = LocalSnapshotReader::instance().read(countingTo(200'000));
    ASSERT_TRUE(waitUntil([] { return LocalForegroundWrite::readersWaiting() == 1; }));
    sale.reset();
    EXPECT_EQ(awaitTask(std::move(read)), 200'000);
    EXPECT_EQ(LocalForegroundWrite::readersWaiting(), 0);
}

// A write that never ends (or one that itself waits for a background read)
// holds the readers back for a bounded time only.
TEST_F(ForegroundWriteTest, AWriteThatNeverEndsDoesNotStallTheReads) {
    const LocalForegroundWrite stuck(std::chrono::milliseconds(20));
    EXPECT_EQ(awaitTask(LocalSnapshotReader::instance().read(countingTo(300'000))), 300'000);
}
