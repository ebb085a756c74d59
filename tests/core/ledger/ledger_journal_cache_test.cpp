/*
 * Checks that a ledger built from the journal cache's typed columns equals one built by decoding
 * the cached payloads. The first test writes a cache file in the older layout, lets the
 * application open and prepare it, builds a ledger, stores the same rows again to fill the
 * columns, and builds a second ledger to compare. The second test stores rows whose texts repeat,
 * empty out and vanish, and compares each row read back with one decoded from its own payload. The
 * older file must be written before the database is first opened.
 */
#include "ledger/ledger_journal_cache.h"
#include "ledger/movement_ledger_builder.h"
#include "local_db/tavlem_local_database.h"
#include "models/movement_event_time.h"
#include "repositories/statistics_ledger_source.h"
#include "support/temp_app_dir.h"

#include <sqlite3.h>
#include <QSet>

namespace {

const QString kCacheShop = QStringLiteral("shop-c");

// Journal rows as the server sends them, with the values where reading typed
// columns could part from decoding the payload: ids as numbers and as texts
// (and their order at one time), money as text and with binary fractions,
// absent, null and empty times, checkpoint flags of every form, snapshots as
// maps, as JSON text, only before the change or none, padded texts, warehouse
// labels and actors filled at read, an event time from a context and a
// device time that beats it.
QList<QVariantMap> serverJournalRows() {
    const QString at = QStringLiteral("2026-03-04T10:00:00Z");
    // Gives a complete row for the lines below to alter. The account kind is the part of the key
    // before the first colon: warehouse:wh1:p1 gives warehouse, and drawer, which has no colon,
    // stays whole.
    auto row = [&](const QVariant& id, const QString& key, const QVariant& delta) {
        return QVariantMap{{"id", id},
                           {"source_table", "v2_treasuries"},
                           {"source_id", "t-" + id.toString()},
                           {"account_key", key},
                           {"account_label", key},
                           {"account_kind", key.section(':', 0, 0)},
                           {"unit", "ج.م"},
                           {"delta", delta},
                           {"action", "insert"},
                           {"description", "حركة"},
                           {"happened_at", at},
                           {"operation_id", "op-" + id.toString()},
                           {"is_checkpoint", false},
                           {"after_row", QVariantMap{{"id", "t-" + id.toString()}, {"amount", 2.5}, {"count", 3}}}};
    };
    QList<QVariantMap> rows;
    // Positions are not ids: rows[0] is id 10, rows[1] is 9, rows[2] is 2, and rows[3] to rows[6]
    // are 4 to 7.
    rows << row(10, "drawer", 100) << row(9, "drawer", -30.25) << row("2", "drawer", "12.50") << row(4, "drawer", 0.1)
         << row(5, "drawer", 0.2) << row(6, "drawer", 1e21) << row(7, "drawer", QVariant());
    rows[0]["after_row"] = QVariantMap{{"id", "t-10"}, {"firebase_doc_id", "doc-10"}, {"person_name", "سامي"}};
    // A null happened_at lets created_at stand in, so journal:9 is expected at 09:00 on 3 March.
    // Row 2 has the same created_at but an empty happened_at, and is expected at the start of 1970
    // instead.
    rows[1]["happened_at"] = QVariant();
    rows[1]["created_at"] = QStringLiteral("2026-03-03T09:00:00");
    rows[2]["happened_at"] = QString();
    rows[2]["created_at"] = QStringLiteral("2026-03-03T09:00:00");
    // Here the key itself is gone, a third form beside the null and the empty text above, and no
    // created_at is given in its place.
    rows[3].remove("happened_at");
    rows[4]["client_happened_at"] = QStringLiteral("2026-03-02T08:30:00+02:00");
    rows[5]["is_checkpoint"] = QStringLiteral("true");
    // A checkpoint does not take the device time: journal:6 is expected at its happened_at on 4
    // March, while row 5, an ordinary row, moves to its device time on 2 March.
    rows[5]["client_happened_at"] = QStringLiteral("2026-03-02T08:30:00Z");
    rows[6]["is_checkpoint"] = 1;
    rows[6]["action"] = QStringLiteral(" update ");
    rows[6]["description"] = QStringLiteral("  تعديل  ");
    rows[6]["after_row"] = QStringLiteral(R"({"id":"t-7","title":"تعيين رصيد الدرج","note":null})");
    QVariantMap moved = row(11, "person:c1", -80);
    moved["source_table"] = QStringLiteral("v2_transactions");
    moved["action"] = QStringLiteral("delete");
    moved.remove("after_row");
    // With after_row removed, this map becomes the leg's snapshot, as the person_name check on
    // journal:11 shows. The actor id u1 below is matched to a shop member and reaches the same
    // snapshot as actor_name.
    moved["before_row"] = QVariantMap{{"id", "d1"}, {"person_name", "هاني"}, {"debt_type", "عليه"}};
    moved["actor_user_id"] = QStringLiteral("u1");
    QVariantMap bare = row(12, "wallet:w1", 50);
    bare.remove("after_row");
    // This meets the context stored under op-ctx only once the spaces are dropped. The context
    // then sets the leg's time to 07:00 on 5 March in place of the row's own 4 March, and appears
    // in its snapshot as movement_context.
    bare["operation_id"] = QStringLiteral(" op-ctx ");
    QVariantMap stock = row(13, "warehouse:wh1:p1", 4);
    stock["source_table"] = QStringLiteral("v2_warehouse_product_stocks");
    stock["after_row"] = QVariantMap{{"warehouse_id", "wh1"}, {"product_id", "p1"}, {"quantity", 4.0}};
    rows << moved << bare << stock;
    return rows;
}

// Writes the cache as it was before its typed columns, before the application opens the file.
void writeUntypedCache(const QString& path, const QList<QVariantMap>& rows) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE local_movement_journal_cache (shop_id TEXT NOT NULL, id TEXT NOT NULL, "
                           "payload TEXT NOT NULL, PRIMARY KEY(shop_id,id))",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(raw, "INSERT INTO local_movement_journal_cache VALUES (?, ?, ?)", -1, &insert, nullptr),
        SQLITE_OK);
    for (const QVariantMap& row : rows) {
        // One row's bytes in column order: shop, id as text, payload. They are bound at i + 1
        // because SQLite numbers parameters from 1.
        const QByteArray values[] = {kCacheShop.toUtf8(), row.value("id").toString().toUtf8(),
                                     LedgerJournalCache::encode(row).toUtf8()};
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_text(insert, i + 1, values[i].constData(), int(values[i].size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // A stepped statement must be reset before it accepts new bindings. The old ones survive
        // the reset, but each pass overwrites all three.
        sqlite3_reset(insert);
    }
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // one open.
    sqlite3_finalize(insert);
    sqlite3_close(raw);
}

// Reads all the inputs in one transaction, so they describe a single state of the database, and
// builds the ledger after it has ended.
MovementLedger cachedLedger(TavlemDatabaseExecutor& db) {
    MovementLedgerBuilder::Inputs in =
        db.transaction([&] { return StatisticsLedgerSource::read(db, kCacheShop, false); });
    // Both builds get the same fixed time, later than the times in the rows, so this input cannot
    // make them differ.
    in.now = QDateTime(QDate(2026, 3, 10), QTime(12, 0));
    return MovementLedgerBuilder::build(in);
}

// Flattens each leg to one line, so a single list comparison covers values and order together.
// Seventeen significant digits tell any two different doubles apart: 0.1 prints as
// 0.10000000000000001. Snapshots are not included and need their own comparison.
QStringList legLines(const MovementLedger& ledger) {
    QStringList lines;
    for (const LedgerLeg* leg : ledger.legs)
        lines << QStringList{leg->key,
                             leg->account.key,
                             leg->account.label,
                             leg->account.kind,
                             leg->account.unit,
                             QString::number(leg->delta, 'g', 17),
                             leg->time.toString(Qt::ISODateWithMs),
                             leg->description,
                             leg->sourceTable,
                             leg->sourceId,
                             leg->operationId,
                             leg->action,
                             QString::number(leg->checkpoint),
                             QString::number(leg->balanceBefore, 'g', 17),
                             QString::number(leg->balanceAfter, 'g', 17),
                             leg->operation->key,
                             leg->operation->title}
                     .join(QLatin1Char('|'));
    return lines;
}

} // namespace

class LedgerJournalCacheTest : public TempAppDirTest {};

TEST_F(LedgerJournalCacheTest, TypedColumnsBuildTheLedgerTheirPayloadsBuilt) {
    const QList<QVariantMap> server = serverJournalRows();
    auto& local = TavlemLocalDatabase::instance();
    // The older table has to be in the file before openedDatabase runs, so that opening and
    // preparing meet a table without typed columns.
    writeUntypedCache(local.databasePath(), server);
    auto& db = local.openedDatabase();
    StatisticsLedgerSource::prepare(db);
    // The table was created with three columns, so any typed column listed here was added by
    // opening or preparing the database.
    QSet<QString> columns;
    for (const DbRow& r : db.select(QStringLiteral("PRAGMA table_info(local_movement_journal_cache)")))
        columns << r.value("name").toString();
    for (const LedgerJournalTable::Column& column : LedgerJournalTable::typedColumns())
        EXPECT_TRUE(columns.contains(QString::fromLatin1(column.name))) << column.name;
    db.execute(QStringLiteral(
                   "INSERT INTO v2_shop_members (id, shop_id, user_id, display_name) VALUES ('m1', ?, 'u1', 'منى')"),
               {kCacheShop});
    db.execute(QStringLiteral("INSERT INTO v2_warehouses (id, shop_id, name) VALUES ('wh1', ?, 'المخزن')"),
               {kCacheShop});
    db.execute(QStringLiteral("INSERT INTO v2_products (id, shop_id, name) VALUES ('p1', ?, 'شاي')"), {kCacheShop});
    db.execute(QStringLiteral("INSERT INTO local_movement_context_cache VALUES (?, 'op-ctx', ?)"),
               {kCacheShop, LedgerJournalCache::encode({{"operation_id", "op-ctx"},
                                                        {"happened_at", "2026-03-05T07:00:00Z"},
                                                        {"action", "create_wallet"},
                                                        {"details", QVariantMap{{"cash_category", "إضافة نقدية"}}}})});

    // Rows cached before the typed columns read through their payloads.
    const MovementLedger fromPayloads = cachedLedger(db);
    ASSERT_EQ(fromPayloads.legs.size(), server.size() + 1); // and the product's carried stock

    // The next refresh fills their columns once; the ledger stays the same, snapshots included.
    db.transaction([&] { LedgerJournalCache::store(db, kCacheShop, server); });
    // Without this count the comparison below could pass with both builds still reading payloads.
    EXPECT_EQ(db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM local_movement_journal_cache WHERE typed=1"))
                  .value("n")
                  .toInt(),
              server.size());
    const MovementLedger typed = cachedLedger(db);
    EXPECT_EQ(legLines(typed), legLines(fromPayloads));
    for (qsizetype i = 0; i < typed.legs.size(); ++i)
        EXPECT_EQ(typed.legs[i]->snapshot, fromPayloads.legs[i]->snapshot) << typed.legs[i]->key.toStdString();

    // Spot checks of what the rows mean, so both paths cannot agree on a wrong reading.
    const QStringList keys = [&] {
        QStringList out;
        for (const LedgerLeg* leg : typed.legs) out << leg->key;
        return out;
    }();
    auto legFor = [&](const QString& key) { return typed.legs[keys.indexOf(key)]; };
    EXPECT_LT(keys.indexOf("journal:9"), keys.indexOf("journal:10")); // one time: the journal's order
    EXPECT_EQ(legFor("journal:2")->delta, 12.5);
    // A null delta counts as zero and the leg stays in the ledger.
    EXPECT_EQ(legFor("journal:7")->delta, 0);
    EXPECT_EQ(legFor("journal:2")->time, QDateTime(QDate(1970, 1, 1), QTime(0, 0))); // empty time is no time
    // The created_at text carries no offset and reads as local time, so it equals a plain
    // QDateTime. Times with an offset or Z are converted to local time before they are compared.
    EXPECT_EQ(legFor("journal:9")->time, QDateTime(QDate(2026, 3, 3), QTime(9, 0)));
    EXPECT_EQ(legFor("journal:5")->time, QDateTime::fromString("2026-03-02T08:30:00+02:00", Qt::ISODate).toLocalTime());
    EXPECT_TRUE(legFor("journal:6")->checkpoint);
    EXPECT_EQ(legFor("journal:6")->time, QDateTime::fromString("2026-03-04T10:00:00Z", Qt::ISODate).toLocalTime());
    EXPECT_EQ(legFor("journal:7")->action, "update");
    EXPECT_EQ(legFor("journal:7")->description, "تعديل");
    EXPECT_EQ(legFor("journal:7")->snapshot.value("title").toString(), "تعيين رصيد الدرج");
    EXPECT_EQ(legFor("journal:11")->snapshot.value("person_name").toString(), "هاني");
    EXPECT_EQ(legFor("journal:11")->snapshot.value("actor_name").toString(), "منى");
    EXPECT_EQ(legFor("journal:12")->time, QDateTime::fromString("2026-03-05T07:00:00Z", Qt::ISODate).toLocalTime());
    EXPECT_EQ(legFor("journal:12")->snapshot.value("movement_context").toMap().value("action").toString(),
              "create_wallet");
    // The row arrived with its account key as its label; the names of warehouse wh1 and product p1
    // take its place.
    EXPECT_EQ(legFor("journal:13")->account.label, "المخزن • شاي");
    EXPECT_EQ(legFor("journal:5")->delta, 0.2);
}

// Rows read one after another share the texts they repeat: one account key
// under several labels (an empty one and none among them), and columns that
// go from a text to an empty text to none. Each row keeps its own values.
TEST_F(LedgerJournalCacheTest, RowsKeepTheirOwnTextsWhereTheRowsAroundThemShareThem) {
    const QVariant labels[] = {"أحمد", "أحمد", "أحمد علي", QString(""), QVariant(), "أحمد"};
    // One list feeds three columns at different offsets: unit takes texts[i], description the next
    // entry and actor_user_id the one after, wrapping at six. At i = 4 these are "وحدة", null and
    // "ج.م", so a text kept from a neighbouring row would show.
    const QVariant texts[] = {"ج.م", QString(""), QVariant(), "ج.م", "وحدة", QVariant()};
    QList<QVariantMap> server;
    for (int i = 0; i < 6; ++i) {
        const QString source = QStringLiteral("d%1").arg(i);
        // Ids start at 1, so id - 1 is the row's index in server, which the loop below relies on.
        // The account key never changes, but the kind differs at i = 4, and at i = 3 the
        // snapshot's id is "other" where source_id is "d3".
        server << QVariantMap{
            {"id", i + 1},
            {"source_table", i % 2 ? "v2_transactions" : "v2_treasuries"},
            {"source_id", source},
            {"account_key", "person:c1"},
            {"account_label", labels[i]},
            {"account_kind", i == 4 ? "drawer" : "person"},
            {"unit", texts[i]},
            {"delta", i},
            {"action", i == 2 ? "update" : "insert"},
            {"description", texts[(i + 1) % 6]},
            {"happened_at", QStringLiteral("2026-03-04T10:0%1:00Z").arg(i)},
            {"operation_id", "op-" + source},
            {"actor_user_id", texts[(i + 2) % 6]},
            {"after_row", QVariantMap{{"id", i == 3 ? "other" : source}, {"person_name", labels[i]}}}};
    }
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    StatisticsLedgerSource::prepare(db);
    db.transaction([&] { LedgerJournalCache::store(db, kCacheShop, server); });
    const QList<LedgerJournalRow> rows = LedgerJournalCache::read(db, kCacheShop);
    ASSERT_EQ(rows.size(), server.size());
    for (const LedgerJournalRow& row : rows) {
        // The expected row is decoded from the payload text of the same server row. It is picked
        // by id, so the order in which read returns the rows does not matter.
        const LedgerJournalRow expected = LedgerJournalRow::fromMap(
            MovementEventTime::ledgerMap(LedgerJournalCache::encode(server[row.id.toInt() - 1])));
        const std::string at = row.id.toStdString();
        EXPECT_EQ(row.sourceTable, expected.sourceTable) << at;
        EXPECT_EQ(row.account.key, expected.account.key) << at;
        EXPECT_EQ(row.account.label, expected.account.label) << at;
        EXPECT_EQ(row.account.kind, expected.account.kind) << at;
        EXPECT_EQ(row.account.unit, expected.account.unit) << at;
        EXPECT_EQ(row.action, expected.action) << at;
        EXPECT_EQ(row.description, expected.description) << at;
        EXPECT_EQ(row.actorUserId, expected.actorUserId) << at;
        EXPECT_EQ(row.snapshot.fields(), expected.snapshot.fields()) << at;
        EXPECT_EQ(row.snapshot, expected.snapshot) << at;
    }
}
