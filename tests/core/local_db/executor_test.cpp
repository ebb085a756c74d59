/*
 * Checks how the SQLite executor behind TavlemLocalDatabase handles transactions, argument
 * binding, row reading and errors, and how the change bus batches table names. The executor tests
 * that run SQL fetch the executor through openedDatabase(), write through execute() and read back
 * with select(), selectOne() or forEachRow(). Several create a table named t without IF NOT
 * EXISTS, so they rely on starting from a database that does not have it yet. The bus test needs
 * no database, but it shares one bus instance and a running event loop.
 */
#include "errors/tavlem_error.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"
#include "support/temp_app_dir.h"

#include <QDateTime>
#include <QSignalSpy>

class ExecutorTest : public TempAppDirTest {};

// The inner exception is caught inside the outer callback, so only the inner insert is undone. The
// outer transaction goes on, adds 3 and commits, which leaves 1 and 3.
TEST_F(ExecutorTest, NestedTransactionFailureKeepsOuterStatements) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    db.execute("CREATE TABLE t (v INTEGER)");
    db.transaction([&] {
        db.execute("INSERT INTO t VALUES (1)");
        try {
            db.transaction([&] {
                db.execute("INSERT INTO t VALUES (2)");
                throw BusinessError("inner");
            });
        } catch (const BusinessError&) {}
        db.execute("INSERT INTO t VALUES (3)");
    });
    const auto rows = db.select("SELECT v FROM t ORDER BY v");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["v"].toLongLong(), 1);
    EXPECT_EQ(rows[1]["v"].toLongLong(), 3);
}

// The second insert fails because its table does not exist, and the error must leave transaction()
// after the first insert is undone. The table itself stays, having been created before the
// transaction began.
TEST_F(ExecutorTest, FailedTransactionRollsBackEverything) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    db.execute("CREATE TABLE t (v INTEGER)");
    EXPECT_THROW(db.transaction([&] {
        db.execute("INSERT INTO t VALUES (1)");
        db.execute("INSERT INTO missing VALUES (1)");
    }),
                 DatabaseError);
    EXPECT_TRUE(db.select("SELECT * FROM t").isEmpty());
    // A transaction left open here would turn the next one into a nested one, whose writes depend
    // on an outer commit that never comes.
    EXPECT_FALSE(db.inTransaction());
}

TEST_F(ExecutorTest, DateTimeArgumentsBindAsSecondsInSelectAndFailInExecute) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // The extra 900 ms tell cutting from rounding: 1700000000.9 must bind as 1700000000, not
    // 1700000001.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC).addMSecs(900);
    const auto row = db.selectOne("SELECT ? AS v", {t});
    EXPECT_EQ(row["v"].toLongLong(), 1700000000);
    // The same argument that selectOne() accepts is refused by execute(), so callers that write
    // must turn times into a stored form themselves. A map is refused as well.
    EXPECT_THROW(db.execute("SELECT ?", {t}), InvalidArgumentError);
    EXPECT_THROW(db.execute("SELECT ?", {QVariantMap{{"a", 1}}}), InvalidArgumentError);
}

TEST_F(ExecutorTest, ColumnTypesComeBackAsTheirKinds) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    const auto row = db.selectOne("SELECT 1 AS i, 1.5 AS r, 'نص' AS s, NULL AS n, x'0102' AS b, ? AS flag", {true});
    EXPECT_EQ(row["i"].typeId(), QMetaType::LongLong);
    EXPECT_DOUBLE_EQ(row["r"].toDouble(), 1.5);
    EXPECT_EQ(row["s"].toString(), QStringLiteral("نص"));
    EXPECT_FALSE(row["n"].isValid());
    EXPECT_EQ(row["b"].toByteArray(), QByteArray("\x01\x02", 2));
    EXPECT_EQ(row["flag"].toLongLong(), 1);

    // A row read as it is stepped holds the same values, the later of two equal names included.
    const QString sql = QStringLiteral("SELECT 1 AS i, 1.5 AS r, 'نص' AS s, NULL AS n, x'0102' AS b, 2 AS i");
    // The name i is selected twice, as 1 and then 2, so the mapped row has one key i holding 2.
    // Looping over its keys compares each distinct column once with the row view.
    const DbRow mapped = db.selectOne(sql);
    int visits = 0;
    db.forEachRow(sql, {}, [&](const DbRowView& view) {
        ++visits;
        for (const QString& column : mapped.keys())
            EXPECT_EQ(view.value(column), mapped.value(column)) << column.toStdString();
        EXPECT_EQ(view.value(QStringLiteral("i")).toLongLong(), 2);
        // An unknown column and a NULL both read as an invalid QVariant, so a caller cannot tell
        // them apart by the value.
        EXPECT_FALSE(view.value(QStringLiteral("missing")).isValid());
    });
    // Without this count, a callback that never ran would let the test pass with none of its
    // comparisons made.
    EXPECT_EQ(visits, 1);
}

TEST_F(ExecutorTest, DatabaseBeforeOpenThrowsStateError) {
    try {
        TavlemLocalDatabase::instance().database();
        FAIL() << "expected StateError";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TavlemLocalDatabase is not initialized yet."));
    }
}

// Notices are held until the outermost batch ends. The inner batch delivers nothing by itself, and
// its repeated v2_invoices keeps the first place, so four notices become three signals. The
// exception still reaches the caller, and the tables told before it are still delivered.
TEST(ChangeBusTest, BatchDeliversEachTableOnceInFirstOrderAlsoOnError) {
    auto& bus = LocalDbChangeBus::instance();
    QSignalSpy spy(&bus, &LocalDbChangeBus::tableChanged);
    EXPECT_THROW(bus.batch([&] {
        bus.notify("v2_invoices");
        bus.notify("v2_products");
        bus.batch([&] { bus.notify("v2_invoices"); });
        bus.notify("v2_treasuries");
        EXPECT_EQ(spy.count(), 0);
        throw BusinessError("boom");
    }),
                 BusinessError);
    // The depth must unwind in spite of the exception, or the shared bus would go on holding the
    // notices of later writers.
    EXPECT_EQ(bus.depth(), 0);
    EXPECT_EQ(spy.count(), 0); // delivery is asynchronous
    ASSERT_TRUE(waitUntil([&] { return spy.count() == 3; }));
    EXPECT_EQ(spy.at(0).at(0).toString(), "v2_invoices");
    EXPECT_EQ(spy.at(1).at(0).toString(), "v2_products");
    EXPECT_EQ(spy.at(2).at(0).toString(), "v2_treasuries");
}

TEST_F(ExecutorTest, ArgumentsWithSeveralStatementsRunNothing) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    db.execute("CREATE TABLE t (v INTEGER)");
    // The text is refused before its first statement runs. Running the first insert and then
    // failing would leave a 1 in the table.
    EXPECT_THROW(db.execute("INSERT INTO t VALUES (?); INSERT INTO t VALUES (2)", {1}), InvalidArgumentError);
    EXPECT_TRUE(db.select("SELECT * FROM t").isEmpty());
}

// Each argument is stored as its kind, and a cached statement run again with
// fewer arguments stores NULL for those left out, never the last run's values.
TEST_F(ExecutorTest, ArgumentsBindAsTheirKindsAndLeftOutOnesAsNull) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // Columns without a declared type have no affinity that converts values, so typeof() reports
    // the kind that was bound.
    db.execute("CREATE TABLE k (a, b, c)");
    const QString insert = QStringLiteral("INSERT INTO k VALUES (?, ?, ?)");
    // The number cases cross 32-bit limits: 1 << 40 is 1099511627776, and 4000000000 would turn
    // negative as a signed 32-bit value. A null QString is stored as empty text, while an invalid
    // QVariant is stored as NULL.
    const struct {
        QVariantList args;
        QString stored;
    } cases[] = {
        {{7, qint64(1) << 40, 2.5}, "integer:7|integer:1099511627776|real:2.5"},
        {{4000000000u, 0.5f, true}, "integer:4000000000|real:0.5|integer:1"},
        {{short(-3), qulonglong(9), false}, "integer:-3|integer:9|integer:0"},
        {{QStringLiteral("نص"), QByteArray("\x01", 1), QVariant()}, "text:'نص'|blob:X'01'|null:NULL"},
        {{QStringLiteral("a"), QString(), QStringLiteral("")}, "text:'a'|text:''|text:''"},
        {{1}, "integer:1|null:NULL|null:NULL"},
        {{}, "null:NULL|null:NULL|null:NULL"},
    };
    QStringList expected;
    for (const auto& c : cases) {
        // The two short lists run after full ones with the same SQL text, so a value left bound
        // from an earlier run would show up in their rows.
        db.execute(insert, c.args);
        expected << c.stored;
    }
    // The same statement with its arguments written at the call.
    db.execute(insert, {QStringLiteral("x"), 2});
    expected << "text:'x'|integer:2|null:NULL";
    QStringList stored;
    // quote() turns NULL into the word NULL, which keeps the || chain from becoming NULL as a
    // whole. Ordering by rowid gives the rows in insertion order.
    for (const DbRow& row : db.select("SELECT typeof(a) || ':' || quote(a) || '|' || typeof(b) || ':' || quote(b) || "
                                      "'|' || typeof(c) || ':' || quote(c) AS v FROM k ORDER BY rowid"))
        stored << row.value("v").toString();
    EXPECT_EQ(stored, expected);
}

// Rows share the text of a column that repeats; each row still reads its own
// values, and a query run while another one's rows are visited keeps its own
// columns apart from the visited query's.
TEST_F(ExecutorTest, RepeatedTextsAndNestedQueriesReadTheirOwnRows) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    db.execute("CREATE TABLE r (id INTEGER, kind, note TEXT)");
    db.execute("INSERT INTO r VALUES (1, 'بيع', 'a'), (2, 'بيع', ''), (3, 'شراء', ''), (4, 'بيع', NULL), (5, 5, 'ab')");
    // Two result columns are called kind, and the later one, the id, wins. The text of the stored
    // kind stays readable as same.
    const DbRows rows = db.select("SELECT id, kind, note, kind AS same, id AS kind FROM r ORDER BY id");
    ASSERT_EQ(rows.size(), 5);
    const QStringList notes{"a", "", "", "", "ab"};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].keys(), QStringList({"id", "kind", "note", "same"}));
        EXPECT_EQ(rows[i]["kind"].toLongLong(), i + 1) << "the later of two equal names wins";
        EXPECT_EQ(rows[i]["note"].toString(), notes[i]);
    }
    EXPECT_EQ(rows[2]["same"].toString(), QStringLiteral("شراء"));
    EXPECT_EQ(rows[3]["same"].toString(), QStringLiteral("بيع"));
    // Row 4 holds NULL and rows 2 and 3 hold empty text. toString() gives the same for both, so
    // only isValid() shows the difference.
    EXPECT_FALSE(rows[3]["note"].isValid());
    EXPECT_EQ(rows[4]["same"].typeId(), QMetaType::LongLong);

    QStringList seen;
    db.forEachRow("SELECT id, kind FROM r WHERE id <= 2 ORDER BY id", {}, [&](const DbRowView& row) {
        // The inner query reuses the name kind for another column. For id 1 the outer kind must
        // still read بيع after the inner one has read a.
        const DbRow inner = db.selectOne("SELECT note AS kind, 'x' AS other FROM r WHERE id = ?", {row.value("id")});
        seen << row.value("kind").toString() + "|" + inner["kind"].toString() + "|" + inner["other"].toString();
        // Rows 1, 2 and 4 hold this kind, hence 3.
        EXPECT_EQ(db.select("SELECT id FROM r WHERE kind = ?", {row.value("kind")}).size(), 3);
    });
    EXPECT_EQ(seen, QStringList({"بيع|a|x", "بيع||x"}));
}

// A list written for json_each reads back as the very texts, whatever they hold.
TEST_F(ExecutorTest, JsonListsReadBackAsTheirTexts) {
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    const QStringList plain{QStringLiteral("inv-1"), QString(), QStringLiteral("فاتورة ١٢"),
                            QStringLiteral(" spaced ")};
    const QStringList escaped{QStringLiteral("say \"hi\""), QStringLiteral("back\\slash\\"),
                              QStringLiteral("tab\tnew\nline"), QStringLiteral("bell\x07 del\x7f"),
                              QStringLiteral("/slash/")};
    const QStringList surrogates{QStringLiteral("emoji 😀 key"), QStringLiteral("inv-2")};
    // For an array the json_each key is the element's index, so ordering by it restores the list
    // order. The empty list must give no rows at all.
    for (const QStringList& values : {plain, escaped, surrogates, plain + escaped, QStringList()}) {
        QStringList read;
        for (const DbRow& row :
             db.select(QStringLiteral("SELECT value FROM json_each(?) ORDER BY key"), {StoreValues::jsonList(values)}))
            read << row.value(QStringLiteral("value")).toString();
        EXPECT_EQ(read, values);
    }
}
