/*
 * Sends a table of server snapshots through the journal cache and checks that the ledger's text
 * fields come out the same by three routes: read back from the cache, read from a row's encoded
 * payload, and worked out again from the decoded map. One table holds both the inputs and the
 * expected fields, and each case is wrapped in a journal row that is stored and read back in one
 * transaction. A second test clears some columns by hand to force the payload route, then stores
 * the row again to fill them. The last one needs no table: it changes a snapshot and checks that
 * copies taken earlier keep their old values.
 */
#include "ledger/ledger_snapshot.h"
#include "ledger/ledger_journal_cache.h"
#include "local_db/tavlem_local_database.h"
#include "models/movement_event_time.h"
#include "repositories/statistics_ledger_source.h"
#include "support/temp_app_dir.h"

#include <gtest/gtest.h>

namespace {

const QString kSnapshotShop = QStringLiteral("shop-s");

// A snapshot as the server may send it and the fields the ledger must read from it.
struct SnapshotCase {
    const char* name;
    // An invalid QVariant here means that the journal row gets no after_row key at all, which is
    // not the same as a key holding null.
    QVariant afterRow;
    QVariant beforeRow;
    // Fields that a case does not name keep their defaults, so the comparison also shows that
    // nothing else was filled in.
    LedgerSnapshotFields expected;
};

// The test of rows without stored fields picks cases[5], the padded Arabic one, by its place; a
// case inserted before it changes what that test checks.
QList<SnapshotCase> snapshotCases() {
    // The padding in " op-link " must be gone from the field. This one map is used both as it is
    // and as JSON text, and both forms must give the same two ids.
    const QVariantMap context{{"details", QVariantMap{{"linked_operation_id", " op-link "}, {"transfer_id", "tr-1"}}}};
    return {
        {"no snapshot at all", {}, {}, {}},
        {"only before the change",
         {},
         QVariantMap{{"id", "d1"}, {"person_name", "هاني"}},
         {.id = "d1", .personName = "هاني"}},
        {"fields missing", QVariantMap{{"amount", 5}}, {}, {}},
        {"numbers and flags where texts belong",
         QVariantMap{{"id", 17}, {"invoice_id", 42}, {"person_name", 3.5}, {"device_id", true}, {"note", false}},
         {},
         {.id = "17", .invoiceId = "42", .personName = "3.5", .deviceId = "true"}},
        {"nulls", QVariantMap{{"id", QVariant()}, {"note", QVariant()}, {"movement_context", QVariant()}}, {}, {}},
        {"Arabic, padded, money as text",
         QVariantMap{{"id", " t-1 "},
                     {"person_name", "  سامي عبد الله  "},
                     {"device_id", "جهاز الكاشير"},
                     {"amount", "12.50"},
                     {"firebase_doc_id", "doc-٣"},
                     {"warehouse_id", "wh1"},
                     {"product_id", "p1"}},
         {},
         {.id = "t-1",
          .documentId = "doc-٣",
          .personName = "سامي عبد الله",
          .deviceId = "جهاز الكاشير",
          .warehouseId = "wh1",
          .productId = "p1"}},
        {"a note naming its invoice",
         QVariantMap{{"note", "دفعة invoice_id: inv-٣ | باقي"}},
         {},
         {.noteInvoiceId = "inv-٣"}},
        {"a note without one", QVariantMap{{"note", "invoice_id:"}}, {}, {}},
        {"a context as a map",
         QVariantMap{{"movement_context", context}},
         {},
         {.linkedOperationId = "op-link", .transferId = "tr-1"}},
        {"a context as JSON text",
         QVariantMap{{"movement_context", LedgerJournalCache::encode(context)}},
         {},
         {.linkedOperationId = "op-link", .transferId = "tr-1"}},
        {"a context of the wrong shape",
         QVariantMap{{"movement_context", QVariantList{1, 2}}, {"actor_name", "سجل قديم"}},
         {},
         {.actorName = "سجل قديم"}},
        {"the snapshot as JSON text",
         LedgerJournalCache::encode({{"id", "t-9"}, {"invoice_id", "inv-9"}}),
         {},
         {.id = "t-9", .invoiceId = "inv-9"}},
        {"JSON text that is no object", QStringLiteral("[1,2]"), {}, {}},
    };
}

QVariantMap journalRowOf(int id, const SnapshotCase& c) {
    // The delta goes in as text, while the test compares what it reads with the number 10.5, so
    // the conversion is covered too.
    QVariantMap row{{"id", id},
                    {"source_table", "v2_treasuries"},
                    {"source_id", QStringLiteral("t-%1").arg(id)},
                    {"account_key", "drawer"},
                    {"account_kind", "drawer"},
                    {"delta", "10.5"},
                    {"action", "insert"},
                    {"happened_at", "2026-03-04T10:00:00Z"}};
    if (c.afterRow.isValid()) row.insert("after_row", c.afterRow);
    if (c.beforeRow.isValid()) row.insert("before_row", c.beforeRow);
    return row;
}

// The fields in one line, readable when a case fails.
std::string fieldTexts(const LedgerSnapshotFields& fields) {
    // An empty field still leaves its bar, so a value that lands in the wrong field changes the
    // text even when all the values are right.
    QStringList texts;
    for (QString LedgerSnapshotFields::*field : LedgerSnapshotFields::kAll) texts << fields.*field;
    return texts.join(QLatin1Char('|')).toStdString();
}

class LedgerSnapshotCacheTest : public TempAppDirTest {
protected:
    QList<LedgerJournalRow> storeAndRead(const QList<QVariantMap>& rows) {
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        StatisticsLedgerSource::prepare(db);
        // The transaction hands back what the lambda returns, so the rows are read inside the same
        // transaction that stored them.
        return db.transaction([&] {
            LedgerJournalCache::store(db, kSnapshotShop, rows);
            return LedgerJournalCache::read(db, kSnapshotShop);
        });
    }
};

} // namespace

// The fields kept in columns read as the ones decoded from the snapshot, and
// the snapshot itself, decoded when asked for, as the one the server sent.
TEST_F(LedgerSnapshotCacheTest, StoredFieldsReadAsTheDecodedSnapshotGives) {
    const QList<SnapshotCase> cases = snapshotCases();
    QList<QVariantMap> rows;
    for (qsizetype i = 0; i < cases.size(); ++i) rows << journalRowOf(int(i) + 1, cases[i]);
    const QList<LedgerJournalRow> read = storeAndRead(rows);
    // A row lost in the cache would go unnoticed below, since the loop visits just the rows that
    // were read.
    ASSERT_EQ(read.size(), cases.size());
    for (const LedgerJournalRow& row : read) {
        // The case is found by the row's number, not by its place in the result: cases[0] was
        // stored as number 1. The check therefore does not rely on the order in which the cache
        // returns rows.
        const SnapshotCase& c = cases[qsizetype(row.number) - 1];
        SCOPED_TRACE(c.name);
        // As a row stored before its columns is read: from its payload.
        const LedgerJournalRow sent = LedgerJournalRow::fromMap(
            MovementEventTime::ledgerMap(LedgerJournalCache::encode(rows[qsizetype(row.number) - 1])));
        // The fields are compared before map() is called on this row, so they cannot lean on a
        // decode made by this test.
        EXPECT_EQ(fieldTexts(row.snapshot.fields()), fieldTexts(c.expected));
        EXPECT_EQ(fieldTexts(sent.snapshot.fields()), fieldTexts(c.expected));
        EXPECT_EQ(fieldTexts(LedgerSnapshotFields::of(row.snapshot.map())), fieldTexts(c.expected));
        EXPECT_EQ(row.snapshot.map(), sent.snapshot.map());
        EXPECT_EQ(row.delta, 10.5);
    }
}

// Rows whose columns were written before the snapshot's fields had theirs read
// from their payload, and the next refresh fills them.
TEST_F(LedgerSnapshotCacheTest, RowsWithoutStoredFieldsReadFromTheirPayloadUntilRefreshed) {
    const QList<SnapshotCase> cases = snapshotCases();
    const QVariantMap row = journalRowOf(1, cases[5]);
    storeAndRead({row});
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // The payload is left as it was, so the id and the name can still be worked out from it. No
    // WHERE is needed, as the test stored a single row.
    db.execute(
        QStringLiteral("UPDATE local_movement_journal_cache SET snapshot_typed=0, snapshot_person_name=NULL, "
                       "snapshot_id=NULL"));

    const QList<LedgerJournalRow> old = db.transaction([&] { return LedgerJournalCache::read(db, kSnapshotShop); });
    ASSERT_EQ(old.size(), 1);
    EXPECT_EQ(fieldTexts(old[0].snapshot.fields()), fieldTexts(cases[5].expected));

    // The content is the same as before, so the refresh has to fill the columns even though the
    // row itself brings nothing new.
    const QList<LedgerJournalRow> refreshed = storeAndRead({row});
    // The table is asked directly because the fields would look right even with an empty column,
    // as the read above has just shown. The name is expected without its padding.
    EXPECT_EQ(db.selectOne(QStringLiteral("SELECT snapshot_person_name FROM local_movement_journal_cache"))
                  .value("snapshot_person_name")
                  .toString(),
              QStringLiteral("سامي عبد الله"));
    EXPECT_EQ(fieldTexts(refreshed[0].snapshot.fields()), fieldTexts(cases[5].expected));
}

// What is set on a snapshot shows in its fields and its row, decoded or not,
// and never in a copy taken before.
TEST(LedgerSnapshotTest, SetValuesShowInFieldsAndRowButNotInEarlierCopies) {
    const QVariantMap context{{"details", QVariantMap{{"transfer_id", "tr-2"}}}};
    for (const bool asText : {true, false}) {
        SCOPED_TRACE(asText ? "kept as text" : "kept as a map");
        const QVariantMap row{{"id", "d1"}, {"person_name", "هاني"}};
        // As text, the snapshot is given its fields from outside; as a map, it has to find them
        // itself.
        LedgerSnapshot snapshot =
            asText ? LedgerSnapshot::fromJson(LedgerJournalCache::encode(row), LedgerSnapshotFields::of(row))
                   : LedgerSnapshot(row);
        const LedgerSnapshot before = snapshot;
        snapshot.insert("actor_name", " منى ");
        snapshot.insert("movement_context", context);
        // The field is trimmed, while value() further down must still give the text with the
        // spaces it was inserted with.
        EXPECT_EQ(snapshot.fields().actorName, "منى");
        // The id sits in the details of the inserted context, so setting one key of the row can
        // change a field of another name.
        EXPECT_EQ(snapshot.fields().transferId, "tr-2");
        EXPECT_EQ(snapshot.fields().personName, "هاني");
        EXPECT_EQ(snapshot.value("actor_name").toString(), " منى ");
        EXPECT_EQ(snapshot.value("movement_context").toMap(), context);
        EXPECT_EQ(snapshot.value("person_name").toString(), "هاني");
        EXPECT_TRUE(before.fields().actorName.isEmpty());
        EXPECT_EQ(before.map(), row);
        // Decoded first, then changed: the change still shows.
        LedgerSnapshot decoded = before;
        // Asking for the map first forces the decode before the insert; the snapshot above was
        // changed without that.
        EXPECT_EQ(decoded.map(), row);
        decoded.insert("device_id", "d-7");
        EXPECT_EQ(decoded.value("device_id").toString(), "d-7");
        EXPECT_EQ(decoded.fields().deviceId, "d-7");
        EXPECT_FALSE(before.map().contains("device_id"));
    }
}
