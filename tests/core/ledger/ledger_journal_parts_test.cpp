#include "errors/tavlem_error.h"
#include "ledger/ledger_journal_cache.h"
#include "ledger/movement_ledger_builder.h"
#include "local_db/local_snapshot_reader.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/statistics_ledger_source.h"
#include "support/await_task.h"
#include "support/temp_app_dir.h"

#include <QSemaphore>

#include <atomic>

namespace {

const QString kPartsShop = QStringLiteral("shop-parts");
// Enough rows for every part to step a while; ids 1…n, whose text order
// ("10" before "9") is the cache's key order.
constexpr int kPartRows = 3000;

QList<QVariantMap> partsJournal(int from, int to, const QString& description) {
    QList<QVariantMap> rows;
    for (int id = from; id <= to; ++id) {
        const bool drawer = id % 3 != 0;
        rows << QVariantMap{
            {"id", id},
            {"source_table", "v2_treasuries"},
            {"source_id", QStringLiteral("t-%1").arg(id)},
            {"account_key", drawer ? "drawer" : "wallet:w1"},
            {"account_label", drawer ? "درج الكاشير" : "محفظة"},
            {"account_kind", drawer ? "drawer" : "wallet"},
            {"unit", "ج.م"},
            {"delta", id % 2 ? 12.5 : -4.25},
            {"action", "insert"},
            {"description", description},
            {"happened_at", QDateTime(QDate(2026, 2, 1), QTime(8, 0)).addSecs(id * 7).toString(Qt::ISODate)},
            {"operation_id", QStringLiteral("op-%1").arg(id)},
            {"after_row", QVariantMap{{"id", QStringLiteral("t-%1").arg(id)}}}};
    }
    return rows;
}

QStringList partsRowLines(const QList<LedgerJournalRow>& rows) {
    QStringList lines;
    for (const LedgerJournalRow& row : rows)
        lines << QStringList{row.id,
                             row.sourceTable,
                             row.sourceId,
                             row.account.key,
                             row.account.label,
                             QString::number(row.delta, 'g', 17),
                             row.description,
                             row.operationId,
                             row.happenedAt.value_or(QStringLiteral("-")),
                             LedgerJournalCache::encode(row.snapshot.map())}
                     .join(QLatin1Char('|'));
    return lines;
}

QStringList partsLegLines(const MovementLedger& ledger) {
    QStringList lines;
    for (const LedgerLeg* leg : ledger.legs)
        lines << QStringList{leg->key,
                             leg->account.key,
                             leg->description,
                             QString::number(leg->delta, 'g', 17),
                             QString::number(leg->balanceAfter, 'g', 17),
                             leg->operation->key}
                     .join(QLatin1Char('|'));
    return lines;
}

QStringList ledgerLines(MovementLedgerBuilder::Inputs in) {
    in.now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    return partsLegLines(MovementLedgerBuilder::build(std::move(in)));
}

// What a job read through the siblings and, in the same snapshot, on its own connection alone.
struct ReadTwice {
    QStringList beside;
    QStringList alone;
};

} // namespace

class LedgerJournalPartsTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        StatisticsLedgerSource::prepare(db());
        store(partsJournal(1, kPartRows, QStringLiteral("قبل")));
    }
    void TearDown() override {
        LocalSnapshotReader::instance().setSnapshotTakenHook({});
        TempAppDirTest::TearDown();
    }

    static TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
    static void store(const QList<QVariantMap>& rows) {
        db().transaction([&] { LedgerJournalCache::store(db(), kPartsShop, rows); });
    }
    // Every row changed and a few new ones, in one commit.
    static void storeChanged() { store(partsJournal(1, kPartRows + 5, QStringLiteral("بعد"))); }
    static QStringList journalNow() {
        return db().transaction([] { return partsRowLines(LedgerJournalCache::read(db(), kPartsShop)); });
    }
    static ReadTwice read(LocalSnapshotReader::JobOf<ReadTwice> job) {
        return awaitTask(LocalSnapshotReader::instance().read(std::move(job)));
    }
};

// A commit that lands after the job's snapshot is taken, before its parts
// start or while one is being read, is seen by no part: the ledger and the
// journal read beside equal a read of the job's snapshot on its own connection.
TEST_F(LedgerJournalPartsTest, ACommitDuringTheReadIsSeenByNoPart) {
    const QStringList before = journalNow();
    ASSERT_EQ(before.size(), kPartRows);
    QSemaphore reached;
    QSemaphore proceed;
    const auto holdHere = [&] {
        reached.release();
        proceed.acquire();
    };
    const auto commitWhileHeld = [&](QCoro::Task<ReadTwice> running) {
        reached.acquire();
        storeChanged();
        proceed.release();
        return awaitTask(std::move(running));
    };

    LocalSnapshotReader::instance().setSnapshotTakenHook(holdHere);
    LocalSnapshotReader::JobOf<ReadTwice> ledger = [](LocalSnapshot& snapshot) {
        return ReadTwice{ledgerLines(StatisticsLedgerSource::read(snapshot, kPartsShop, false)),
                         ledgerLines(StatisticsLedgerSource::read(snapshot.db(), kPartsShop, false))};
    };
    const ReadTwice afterSnapshot = commitWhileHeld(LocalSnapshotReader::instance().read(std::move(ledger)));
    LocalSnapshotReader::instance().setSnapshotTakenHook({});
    EXPECT_EQ(afterSnapshot.beside.size(), kPartRows);
    EXPECT_EQ(afterSnapshot.beside, afterSnapshot.alone);
    EXPECT_FALSE(afterSnapshot.beside.join(QString()).contains(QStringLiteral("بعد")));

    store(partsJournal(1, kPartRows, QStringLiteral("قبل")));
    const QStringList restored = journalNow();
    std::atomic_flag held;
    LocalSnapshotReader::JobOf<ReadTwice> journal = [&](LocalSnapshot& snapshot) {
        LedgerJournalParts parts(snapshot, kPartsShop, StatisticsLedgerSource::kJournalParts,
                                 [&](std::span<LedgerJournalRow>) {
                                     if (!held.test_and_set()) holdHere();
                                 });
        return ReadTwice{partsRowLines(parts.take()),
                         partsRowLines(LedgerJournalCache::read(snapshot.db(), kPartsShop))};
    };
    const ReadTwice whilePartRead = commitWhileHeld(LocalSnapshotReader::instance().read(std::move(journal)));
    EXPECT_EQ(whilePartRead.beside, restored);
    EXPECT_EQ(whilePartRead.alone, restored);
    EXPECT_EQ(journalNow().size(), kPartRows + 5);
}

// A part's failure reaches the caller once every part is done, and leaves no
// read transaction open: a full checkpoint finds no reader, and the next read
// through the same siblings sees what was committed since.
TEST_F(LedgerJournalPartsTest, APartsFailureReachesTheCallerWithNothingLeftOpen) {
    LocalSnapshotReader::JobOf<ReadTwice> failing = [](LocalSnapshot& snapshot) {
        LedgerJournalParts parts(snapshot, kPartsShop, StatisticsLedgerSource::kJournalParts,
                                 [](std::span<LedgerJournalRow> rows) {
                                     // The last part, which ends with the largest id as text; the first is fine.
                                     if (rows.back().id == QLatin1String("999"))
                                         throw DatabaseError(QStringLiteral("SqliteException(10): disk I/O error"), 10);
                                 });
        return ReadTwice{partsRowLines(parts.take()), {}};
    };
    EXPECT_THROW(read(failing), DatabaseError);

    storeChanged();
    const DbRow checkpoint = db().selectOne(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    EXPECT_EQ(checkpoint.value(QStringLiteral("busy")).toInt(), 0);
    LocalSnapshotReader::JobOf<ReadTwice> next = [](LocalSnapshot& snapshot) {
        LedgerJournalParts parts(snapshot, kPartsShop, StatisticsLedgerSource::kJournalParts);
        return ReadTwice{partsRowLines(parts.take()), {}};
    };
    EXPECT_EQ(read(next).beside, journalNow());
}
