/*
 * Checks what LocalReportStore reads back from a local database whose rows the tests write
 * themselves. The fixture's helpers insert rows by plain SQL, the store is asked for a period or
 * the whole history, and the ids, returned quantities or event times that come back are compared.
 * Rows default to one shop, and invoices to creation in early May 2024, so a test states just the
 * columns it depends on. Store and database are singletons: helpers and reads meet only through
 * them, and a test that starts over has to delete rows or reset the file itself.
 */
#include "local_db/local_report_store.h"
#include "../utils/local_zone.h"
#include "local_db/tavlem_local_database.h"
#include "support/await_task.h"
#include "support/temp_app_dir.h"

#include <QHash>
#include <QJsonDocument>

#include <deque>
#include <functional>

namespace {

// The shop given to a row that names none, and the one the reads ask for. A row meant to stay out
// of a report has to carry another shop_id, as the invoice "other" does.
const QString kReportShop = QStringLiteral("shop-r");

// Text without an offset becomes local time, so the instant depends on the zone in force at the
// call. A test that sets a zone must do so before it builds its periods. Unreadable text would
// give an invalid QDateTime, not an error.
QDateTime localAt(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

// Ties each test to the temporary app directory of its base class. The helpers bypass the store
// and write columns as given, which lets a test store blanks, bad dates and duplicates.
class LocalReportStoreTest : public TempAppDirTest {
protected:
    LocalReportStore& store = LocalReportStore::instance();

    // Column names and values come from the same map, and QVariantMap returns keys() and values()
    // in the same key order, so each bound value meets its own column. Table and column names are
    // spliced into the statement and only the values are bound, so names must be literals of the
    // test. The database is asked for again on each call, not kept, which lets the helper go on
    // working after a reset.
    static void insert(const QString& table, QVariantMap row) {
        if (!row.contains(QStringLiteral("shop_id"))) row.insert(QStringLiteral("shop_id"), kReportShop);
        QStringList placeholders;
        for (qsizetype i = 0; i < row.size(); ++i) placeholders << QStringLiteral("?");
        TavlemLocalDatabase::instance().openedDatabase().execute(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, row.keys().join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))),
            row.values());
    }
    // Sets no happened_at, so an invoice without extras is dated by its created_at,
    // 2024-05-03T08:00.
    static void invoice(const QString& id, const QString& type, const QVariantMap& extra = {}) {
        QVariantMap row{{"id", id},
                        {"invoice_type", type},
                        {"created_at", "2024-05-03T08:00:00"},
                        {"updated_at", "2024-05-03T08:00:00"}};
        // Inserting one map into another replaces the values of shared keys, so extras override
        // the defaults above. This must come after the defaults are set.
        row.insert(extra);
        insert(QStringLiteral("v2_invoices"), row);
    }
    // The created_at column holds the line's id, not a time. Sorting lines by creation or by id
    // therefore gives the same order, which makes the expected order of lines predictable.
    static void line(const QString& id, const QString& invoiceId, const QVariantMap& extra) {
        QVariantMap row{{"id", id}, {"invoice_id", invoiceId}, {"product_name", "x"}, {"created_at", id}};
        row.insert(extra);
        insert(QStringLiteral("v2_invoice_items"), row);
    }
    // Keeps the order of the rows, so comparing the result with a list also checks the sorting.
    static QStringList ids(const DbRows& rows) {
        QStringList out;
        for (const DbRow& row : rows) out << row.value(QStringLiteral("id")).toString();
        return out;
    }
    // The ids of the whole history as the history page reads it, in parts of
    // `invoicesPerPart` invoices read at once, sorted.
    QStringList historyIds(qsizetype invoicesPerPart) {
        // Readers hold references to their own list while further lists are added. A deque keeps
        // references to its elements valid when it grows at the end; a vector would move them and
        // leave the earlier readers dangling.
        std::deque<QStringList> parts;
        const HistoryRowsReaders readers{[&parts] {
                                             QStringList& part = parts.emplace_back();
                                             // Only the rows handed to the first callback are
                                             // collected; the second ignores what it gets.
                                             return HistoryRowsReader{
                                                 [&part](const HistoryRow& row) { part << row.value("id").toString(); },
                                                 [](const HistoryRow&) {}};
                                         },
                                         invoicesPerPart};
        // The lists are locals that the readers write into, so the task has to finish before they
        // are joined or go out of scope.
        awaitTask(store.fetchHistoryInBackground(kReportShop, {}, readers));
        QStringList all;
        for (const QStringList& part : parts) all += part;
        // Sorted so that the result does not depend on how the invoices were divided or which part
        // came first. Callers must sort the list they compare with.
        all.sort();
        return all;
    }
    // Flattens the lines of the given invoices into line id to returned_qty. A line without that
    // column is still entered, with an invalid QVariant, so contains() tells a missing line from
    // an unmarked one. Line ids must be unique across invoices, or the later one overwrites the
    // earlier. The keys come out sorted, whatever the order of the invoices.
    static QVariantMap linesById(const DbRows& invoices) {
        QVariantMap out;
        for (const DbRow& inv : invoices)
            for (const QVariant& item : inv.value(QStringLiteral("v2_invoice_items")).toList())
                out.insert(item.toMap().value(QStringLiteral("id")).toString(),
                           item.toMap().value(QStringLiteral("returned_qty")));
        return out;
    }
};

} // namespace

// Pins the limits and the sorting of a period. An invoice is dated by happened_at, else by
// created_at; both limits are inclusive, and the end counts as a whole day whatever its time of
// day.
TEST_F(LocalReportStoreTest, PeriodKeepsTheWholeEndDayAndOrdersNewestFirstThenByIdDescending) {
    // The end used below is 2024-05-10T08:00, yet this invoice of 23:59 that day is kept, while
    // "b", one minute later at midnight, is out.
    invoice("a", "SALE", {{"happened_at", "2024-05-10T23:59:00"}});
    invoice("b", "SALE", {{"happened_at", "2024-05-11T00:00:00"}});
    // Only the first present time counts: happened before the start, created inside.
    invoice("c", "SALE", {{"happened_at", "2024-04-30T12:00:00"}, {"created_at", "2024-05-05T08:00:00"}});
    // A created_at that is present but unreadable is not replaced by the good updated_at. The
    // invoice sorts as 1970, last in the whole history, and any limit leaves it out, even the
    // period with only an end, which 1970 would satisfy.
    invoice("d", "SALE", {{"created_at", "not a time"}, {"updated_at", "2024-05-05T08:00:00"}});
    // Same time as "f", so the id decides: descending puts "f" before "e".
    invoice("e", "SALE", {{"happened_at", "2024-05-05T10:00:00"}});
    invoice("f", "SALE", {{"happened_at", "2024-05-05T10:00:00"}});
    // Has no happened_at, and its created_at lies exactly on the start, which is part of the
    // period.
    invoice("g", "SALE", {{"created_at", "2024-05-01T00:00:00"}});
    // A deleted invoice must not appear even though its time fits each period below; the next one
    // fits too but belongs to another shop.
    invoice("gone", "SALE", {{"happened_at", "2024-05-05T10:00:00"}, {"is_deleted", 1}});
    invoice("other", "SALE", {{"shop_id", "shop-x"}});

    const struct {
        const char* name;
        ReportPeriod period;
        QStringList expected;
    } cases[] = {
        {"whole history (no date counts as 1970)", {}, {"b", "a", "f", "e", "g", "c", "d"}},
        {"start and end", {localAt("2024-05-01T00:00:00"), localAt("2024-05-10T08:00:00")}, {"a", "f", "e", "g"}},
        {"start only", {localAt("2024-05-01T00:00:00"), std::nullopt}, {"b", "a", "f", "e", "g"}},
        {"end only", {std::nullopt, localAt("2024-05-10T00:00:00")}, {"a", "f", "e", "g", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(store.fetchInvoicesWithItems(kReportShop, c.period)), c.expected);
    }
    EXPECT_TRUE(store.fetchInvoicesWithItems(kReportShop, {localAt("2030-01-01T00:00:00"), std::nullopt}).isEmpty());
}

// Local stored times around the changes to and from summer time: a repeated
// reading counts at its first occurrence, a skipped one is unreadable.
TEST_F(LocalReportStoreTest, PeriodsAcrossTheChangesOfSummerTime) {
    // Central European rules: one hour ahead of UTC, two in summer, changing on the last Sundays
    // of March and October, here 2026-03-29 and 2026-10-25. It has to stand before the cases,
    // whose localAt() calls read the zone.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    invoice("x1", "SALE", {{"happened_at", "2026-10-25T01:59:00"}});
    // 02:30 occurs twice on this day. Taken at its first occurrence, still summer time, it is
    // 00:30 UTC.
    invoice("x2", "SALE", {{"happened_at", "2026-10-25T02:30:00"}});
    // 01:45 UTC is 02:45 on the clock after the change. It is therefore newer than x4, whose 02:40
    // counts as 00:40 UTC, and the expected order is x3, x4, x2, x1.
    invoice("x3", "SALE", {{"happened_at", "2026-10-25T01:45:00Z"}});
    invoice("x4", "SALE", {{"happened_at", "2026-10-25T02:40:00.000"}});
    // The clock jumps from 02:00 to 03:00, so this reading does not exist. It sorts last in the
    // whole history and is in no limited period, not even that of its own day.
    invoice("x5", "SALE", {{"happened_at", "2026-03-29T02:30:00"}});
    invoice("x6", "SALE", {{"happened_at", "2026-03-29T03:00:00"}});
    // Midnight opening the spring day, 23:00 UTC the day before. The period ending on 28 March
    // must leave it out, so a day's end has to follow the local date and not the UTC one.
    invoice("x7", "SALE", {{"happened_at", "2026-03-29T00:00:00"}});
    const struct {
        const char* name;
        ReportPeriod period;
        QStringList expected;
    } cases[] = {
        {"whole history", {}, {"x3", "x4", "x2", "x1", "x6", "x7", "x5"}},
        {"the autumn day", {localAt("2026-10-25T00:00:00"), localAt("2026-10-25T00:00:00")}, {"x3", "x4", "x2", "x1"}},
        {"from the autumn change", {localAt("2026-10-25T03:00:00"), std::nullopt}, {}},
        {"the spring day", {localAt("2026-03-29T00:00:00"), localAt("2026-03-29T00:00:00")}, {"x6", "x7"}},
        {"until the spring day", {std::nullopt, localAt("2026-03-28T12:00:00")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(store.fetchInvoicesWithItems(kReportShop, c.period)), c.expected);
    }
}

// A return's quantities are added to the lines of the invoice it refers to. The reference is
// either the id after __RETURN_OF__ or a "#number" in the note that fits exactly one invoice; the
// lines are then paired by product id, or by name and category where there is none.
TEST_F(LocalReportStoreTest, ReturnedQuantitiesFollowTheMarkerOrAUniqueNumberAndMatchLinesByIdElseNameAndCategory) {
    invoice("sale-1", "SALE", {{"invoice_number", "S-1"}, {"happened_at", "2024-05-02T09:00:00"}});
    line("s1-p", "sale-1", {{"product_id", "p"}, {"quantity", 3}});
    // Has no product id, so it can only be found by name and category. "case " with "acc" must
    // pair with " Case" and "Acc " of the return, which needs trimming and ignoring letter case.
    line("s1-case", "sale-1", {{"product_name", "case "}, {"category_name", "acc"}, {"quantity", 2}});
    // Shares name and category with the line above but has its own product id. It must stay
    // unmarked, or a return of the nameless product would be counted on both lines.
    line("s1-q", "sale-1", {{"product_id", "q"}, {"product_name", "Case"}, {"category_name", "Acc"}, {"quantity", 2}});
    line("s1-deleted", "sale-1", {{"product_id", "p"}, {"quantity", 9}, {"is_deleted", 1}});
    invoice("r-1", "RETURN_SALE",
            {{"note", "مرتجع للفاتورة #S-1 __RETURN_OF__:sale-1"}, {"happened_at", "2024-05-03T09:00:00"}});
    line("r1-p", "r-1", {{"product_id", "p"}, {"quantity", 1}});
    // Blanks around the id after the marker must not break the reference.
    invoice("r-2", "RETURN_SALE", {{"note", "__RETURN_OF__: sale-1 "}, {"happened_at", "2024-05-20T09:00:00"}});
    // Names its product through the other id column and gives the quantity as text. Both still
    // count: 1 from r-1 plus 1.5 from here makes the 2.5 expected for s1-p.
    line("r2-p", "r-2", {{"firebase_product_doc_id", "p"}, {"quantity", "1.5"}});
    line("r2-case", "r-2", {{"product_name", " Case"}, {"category_name", "Acc "}, {"quantity", 1}});

    // "#S-7" names two sales (one number ends with it): nothing is marked.
    invoice("sale-7", "SALE", {{"invoice_number", "S-7"}});
    invoice("sale-x7", "SALE", {{"invoice_number", "XS-7"}});
    line("s7-p", "sale-7", {{"product_id", "p"}, {"quantity", 1}});
    line("sx7-p", "sale-x7", {{"product_id", "p"}, {"quantity", 1}});
    invoice("r-7", "RETURN_SALE", {{"note", "مرتجع #S-7"}});
    line("r7-p", "r-7", {{"product_id", "p"}, {"quantity", 1}});

    // "#P-5" names a sale and a purchase; a purchase return looks at purchases only.
    invoice("sale-p5", "SALE", {{"invoice_number", "P-5"}});
    invoice("pur-5", "PURCHASE", {{"invoice_number", "P-5"}});
    line("sp5-p", "sale-p5", {{"product_id", "p"}, {"quantity", 4}});
    line("p5-p", "pur-5", {{"product_id", "p"}, {"quantity", 4}});
    // The note carries a number and no marker, so the return's type decides which invoices are
    // looked at. The 2 returned go to p5-p, and sp5-p stays unmarked.
    invoice("r-5", "RETURN_PURCHASE", {{"note", "#P-5"}});
    line("r5-p", "r-5", {{"product_id", "p"}, {"quantity", 2}});
    invoice("no-lines", "EXPENSE");

    const struct {
        const char* name;
        ReportPeriod period;
        QVariantMap expected; // line id -> returned_qty (absent: not set)
    } cases[] = {
        {"whole history",
         {},
         {{"s1-p", 2.5},
          {"s1-case", 1.0},
          {"s1-q", QVariant()},
          {"s7-p", QVariant()},
          {"sx7-p", QVariant()},
          {"sp5-p", QVariant()},
          {"p5-p", 2.0},
          {"r1-p", QVariant()},
          {"r5-p", QVariant()}}},
        {"a return outside the period takes no part",
         {localAt("2024-05-01T00:00:00"), localAt("2024-05-10T00:00:00")},
         {{"s1-p", 1.0}, {"s1-case", QVariant()}, {"s1-q", QVariant()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap lines = linesById(store.fetchInvoicesWithItems(kReportShop, c.period));
        EXPECT_FALSE(lines.contains(QStringLiteral("s1-deleted")));
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            // Without this check a line that was not returned at all would pass as unmarked, since
            // value() gives an invalid QVariant for both.
            ASSERT_TRUE(lines.contains(it.key()));
            EXPECT_EQ(lines.value(it.key()), it.value());
        }
    }
    // Lines keep their query order and every column; an invoice without lines gets an empty list.
    const DbRows all = store.fetchInvoicesWithItems(kReportShop);
    const auto sale = std::find_if(all.cbegin(), all.cend(), [](const DbRow& r) { return r.value("id") == "sale-1"; });
    ASSERT_NE(sale, all.cend());
    QStringList order;
    for (const QVariant& item : sale->value("v2_invoice_items").toList()) order << item.toMap().value("id").toString();
    // The lines were stored as s1-p, s1-case, s1-q, so this order comes from the query and not
    // from insertion. The deleted line is missing here too.
    EXPECT_EQ(order, (QStringList{"s1-case", "s1-p", "s1-q"}));
    EXPECT_EQ(sale->value("invoice_number").toString(), QStringLiteral("S-1"));
    const auto empty =
        std::find_if(all.cbegin(), all.cend(), [](const DbRow& r) { return r.value("id") == "no-lines"; });
    ASSERT_NE(empty, all.cend());
    EXPECT_TRUE(empty->contains("v2_invoice_items"));
    EXPECT_TRUE(empty->value("v2_invoice_items").toList().isEmpty());
}

// A period's lines are read on a connection of their own, which sees only
// what is committed: a read inside a transaction sees the transaction's rows.
TEST_F(LocalReportStoreTest, APeriodReadInsideATransactionSeesTheLinesWrittenInIt) {
    const ReportPeriod may{localAt("2024-05-01T00:00:00"), localAt("2024-05-31T00:00:00")};
    invoice("sale-1", "SALE", {{"happened_at", "2024-05-02T09:00:00"}});
    line("committed", "sale-1", {{"product_id", "p"}, {"quantity", 1}});
    // Stays open until the test ends, so both reads of invoices and lines below happen before any
    // commit.
    TavlemDatabaseExecutor::Transaction open(TavlemLocalDatabase::instance().openedDatabase());
    line("uncommitted", "sale-1", {{"product_id", "q"}, {"quantity", 1}});
    // Here the invoice itself, not just its line, exists only within the transaction, so both have
    // to be read from there.
    invoice("sale-2", "SALE", {{"happened_at", "2024-05-03T09:00:00"}});
    line("uncommitted-2", "sale-2", {{"product_id", "p"}, {"quantity", 1}});
    EXPECT_EQ(linesById(store.fetchInvoicesWithItems(kReportShop, may)).keys(),
              (QStringList{"committed", "uncommitted", "uncommitted-2"}));
}

// Reads off the main connection keep their connections for the next read; a
// reset's new file is read, not the deleted one those connections had open.
TEST_F(LocalReportStoreTest, ReadsAfterAResetSeeTheNewFile) {
    const ReportPeriod may{localAt("2024-05-01T00:00:00"), localAt("2024-05-31T00:00:00")};
    // The first pass reads before it resets, which leaves used connections behind. If the second
    // pass went through one still open on the old file, it would report before-reset-line instead
    // of its own line.
    for (const char* sale : {"before-reset", "after-reset"}) {
        SCOPED_TRACE(sale);
        invoice(sale, "SALE", {{"happened_at", "2024-05-02T09:00:00"}});
        line(QStringLiteral("%1-line").arg(sale), sale, {{"product_id", "p"}, {"quantity", 1}});
        const QStringList lines{QStringLiteral("%1-line").arg(sale)};
        EXPECT_EQ(linesById(store.fetchInvoicesWithItems(kReportShop, may)).keys(), lines);
        // The direct and the background read are both checked in each pass, as either could hold
        // on to an old connection.
        EXPECT_EQ(linesById(awaitTask(store.fetchInvoicesWithItemsInBackground(kReportShop, may))).keys(), lines);
        TavlemLocalDatabase::instance().resetLocalDatabase();
    }
}

// Maintenance invoices that share a document id, compared without surrounding blanks, are one
// delivery. The copy with the higher score is kept, and on a tie the first in query order, which
// is the later event.
TEST_F(LocalReportStoreTest, RepairDeliveriesStoredTwiceUnderOneDocumentComeBackOnceTheMoreCompleteWinning) {
    // Letters in mixed case, so an id has to be recognised as a uuid whatever their case. By the
    // scores named below, 7 against 3, that form alone is worth 4.
    const QString uuid = QStringLiteral("0a1B2c3D-0000-4000-8000-00000000abcd");
    const struct {
        const char* name;
        QVariantMap first; // the later event: first in query order
        QVariantMap second;
        QString kept;
    } cases[] = {
        {"uuid + document + server time (7) beats plain id (3)",
         {{"id", uuid}, {"server_updated_at", "2024-05-01"}},
         {{"id", "m-old"}, {"server_updated_at", "2024-05-01"}},
         uuid},
        {"a later copy that scores higher replaces the first",
         {{"id", "m-new"}, {"server_updated_at", ""}},
         {{"id", uuid}, {"server_updated_at", ""}},
         uuid},
        {"equal scores keep the first",
         {{"id", "m-b"}, {"server_updated_at", "x"}},
         {{"id", "m-a"}, {"server_updated_at", "x"}},
         "m-b"},
        {"the type is read trimmed and in any case",
         {{"id", "m-d"}, {"invoice_type", " maintenance "}},
         {{"id", uuid}, {"invoice_type", "Maintenance"}},
         uuid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same ids and document, so rows left from the case before would clash
        // or join the comparison.
        TavlemLocalDatabase::instance().openedDatabase().execute(QStringLiteral("DELETE FROM v2_invoices"));
        QVariantMap first{
            {"invoice_type", "MAINTENANCE"}, {"firebase_doc_id", "doc-9"}, {"happened_at", "2024-05-02T10:00:00"}};
        first.insert(c.first);
        QVariantMap second{
            {"invoice_type", "MAINTENANCE"}, {"firebase_doc_id", " doc-9 "}, {"happened_at", "2024-05-01T10:00:00"}};
        // The case's columns go in last so they can replace the shared ones, as the invoice type
        // does in the fourth case.
        second.insert(c.second);
        invoice(first.value("id").toString(), first.value("invoice_type").toString(), first);
        invoice(second.value("id").toString(), second.value("invoice_type").toString(), second);
        // A sale lying between the two events in time, with a document id that merely begins like
        // theirs. It must survive, so two rows are expected: the sale and one copy.
        invoice("sale", "SALE", {{"firebase_doc_id", "doc-9-sale"}, {"happened_at", "2024-05-01T12:00:00"}});
        const DbRows rows = store.fetchInvoicesWithItems(kReportShop);
        EXPECT_EQ(ids(rows).size(), 2);
        EXPECT_TRUE(ids(rows).contains(c.kept));
        EXPECT_TRUE(ids(rows).contains("sale"));
        // The history's read leaves the same copy out, whichever part each copy falls in.
        QStringList sorted = ids(rows);
        sorted.sort();
        // With one invoice per part the two copies land in different parts, and with 10000 they
        // share one. Leaving a copy out must therefore work across parts as well as inside one.
        for (const qsizetype perPart : {1, 10000}) EXPECT_EQ(historyIds(perPart), sorted) << perPart;
    }
}

// Which copy stays is told by the events' order, not the order the rows were stored in.
TEST_F(LocalReportStoreTest, OfEqualRepairDeliveriesTheLaterEventStaysWhicheverWasStoredFirst) {
    invoice("m-earlier", "MAINTENANCE", {{"firebase_doc_id", "doc-9"}, {"happened_at", "2024-05-01T10:00:00"}});
    // Stored second although it is the later event, the reverse of the test above. With its offset
    // it is 07:00 UTC on 2 May, still after the other copy, and the blanks around the document id
    // do not make it a different one.
    invoice("m-later", "MAINTENANCE", {{"firebase_doc_id", " doc-9 "}, {"happened_at", "2024-05-02T10:00:00+03:00"}});
    invoice("m-alone", "MAINTENANCE", {{"firebase_doc_id", "doc-8"}, {"happened_at", "2024-05-03T10:00:00"}});
    invoice("sale", "SALE", {{"happened_at", "2024-05-01T12:00:00"}});
    for (const ReportPeriod& period :
         {ReportPeriod{}, ReportPeriod{localAt("2024-05-01T00:00:00"), localAt("2024-05-31T00:00:00")}}) {
        SCOPED_TRACE(period.start ? "a period" : "whole history");
        EXPECT_EQ(ids(store.fetchInvoicesWithItems(kReportShop, period)), (QStringList{"m-alone", "m-later", "sale"}));
    }
}

// Transactions are listed newest first within inclusive limits, without deleted ones. Products
// need to be active and not deleted.
TEST_F(LocalReportStoreTest, TransactionsOfAPeriodAndActiveProductsByNameIgnoringCase) {
    const auto transaction = [](const char* id, const char* at, int deleted = 0) {
        insert(QStringLiteral("v2_transactions"),
               {{"id", id}, {"happened_at", at}, {"created_at", at}, {"is_deleted", deleted}});
    };
    transaction("t-start", "2024-05-01T00:00:00.000");
    transaction("t-before", "2024-04-30T23:59:59.999");
    transaction("t-last", "2024-05-10T23:59:59.000");
    // Half a second past t-last. The end reaches 23:59:59.000 of its day for transactions, so this
    // row is missing from the period and present in the unlimited list.
    transaction("t-late", "2024-05-10T23:59:59.500");
    transaction("t-deleted", "2024-05-05T10:00:00.000", 1);
    EXPECT_EQ(
        ids(store.fetchTransactions(kReportShop, {localAt("2024-05-01T00:00:00"), localAt("2024-05-10T12:00:00")})),
        (QStringList{"t-last", "t-start"}));
    EXPECT_EQ(ids(store.fetchTransactions(kReportShop)), (QStringList{"t-late", "t-last", "t-start", "t-before"}));

    // Stores main_visible as 0 for each product, so the two expected below also show that this
    // column does not hide a product from the report.
    const auto product = [](const char* id, const char* name, int active, int deleted) {
        insert(QStringLiteral("v2_products"),
               {{"id", id}, {"name", name}, {"is_active", active}, {"is_deleted", deleted}, {"main_visible", 0}});
    };
    product("p-b", "Banana", 1, 0);
    product("p-a", "apple", 1, 0);
    product("p-off", "Avocado", 0, 0);
    product("p-gone", "Apricot", 1, 1);
    // Comparing plain character codes would put "Banana" before "apple", because capitals come
    // first; ignoring case gives the expected order.
    EXPECT_EQ(ids(store.fetchProducts(kReportShop)), (QStringList{"p-a", "p-b"}));
}

// An invoice is linked to its event by operation_id. The outbox payload's time first moves a sale
// stored in June into May; a cached context for the same operation then moves it to 3 June.
TEST_F(LocalReportStoreTest, OutboxEventTimeMovesASaleIntoItsPeriodUnlessTheServerContextSaysOtherwise) {
    invoice("sale-1", "SALE", {{"operation_id", "op-1"}, {"happened_at", "2024-06-01T09:00:00"}});
    const QVariantMap payload{{"invoice", QVariantMap{{"timestamp", "2024-05-02T09:00:00Z"}}}};
    insert(QStringLiteral("local_outbox_operations"),
           {{"id", "o-1"},
            {"device_id", "d"},
            {"operation_id", "op-1"},
            {"entity", "v2_invoices"},
            {"action", "create_sale_invoice"},
            {"status", "applied"},
            {"payload", QString::fromUtf8(QJsonDocument::fromVariant(payload).toJson())}});
    const ReportPeriod may{localAt("2024-05-01T00:00:00"), localAt("2024-05-31T00:00:00")};

    DbRows rows = store.fetchInvoicesWithItems(kReportShop, may);
    // Stops the test if the row is missing, since rows[0] is read next.
    ASSERT_EQ(ids(rows), QStringList{"sale-1"});
    // The outbox time replaces the stored one and is rewritten in UTC with milliseconds: 09:00:00Z
    // becomes 09:00:00.000Z. The cached context's time further down keeps its text as written.
    EXPECT_EQ(rows[0].value("happened_at").toString(), QStringLiteral("2024-05-02T09:00:00.000Z"));
    EXPECT_EQ(rows[0].value("movement_event_at"), rows[0].value("happened_at"));
    EXPECT_EQ(rows[0].value("movement_context").toMap().value("action").toString(),
              QStringLiteral("create_sale_invoice"));
    EXPECT_EQ(ids(awaitTask(store.fetchInvoicesWithItemsInBackground(kReportShop, may))), QStringList{"sale-1"});

    // The movement ledger's cache of server contexts wins over the outbox.
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("CREATE TABLE local_movement_context_cache (id TEXT PRIMARY KEY, shop_id TEXT, payload TEXT)"));
    const QVariantMap context{
        {"operation_id", "op-1"}, {"action", "create_sale_invoice"}, {"happened_at", "2024-06-03T09:00:00Z"}};
    insert(QStringLiteral("local_movement_context_cache"),
           {{"id", "c-1"}, {"payload", QString::fromUtf8(QJsonDocument::fromVariant(context).toJson())}});
    // Both the stored time and the context's time lie in June, and the outbox time in May no
    // longer counts, so the period is empty.
    EXPECT_TRUE(store.fetchInvoicesWithItems(kReportShop, may).isEmpty());
    rows = store.fetchInvoicesWithItems(kReportShop);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("happened_at").toString(), QStringLiteral("2024-06-03T09:00:00Z"));
}

// A period finds invoices through their event sources whatever blanks their
// stored keys carry, and those whose stored time cannot be compared as text.
TEST_F(LocalReportStoreTest, PeriodFindsInvoicesNamedByEventsAlsoUnderKeysWithBlanksAndOddTimes) {
    const QVariantMap payload{{"invoice", QVariantMap{{"timestamp", "2024-05-02T09:00:00Z"}}}};
    const QString json = QString::fromUtf8(QJsonDocument::fromVariant(payload).toJson());
    const struct {
        const char* id;
        const char* operation;
        QVariant storedTime;
        bool inMay;
    } cases[] = {
        {"plain", "op-plain", "2024-06-01T09:00:00", true},
        {"blank-op", " op-blank ", "2024-06-01T09:00:00", true},
        {" blank-id ", "op-blank-id", "2024-06-01T09:00:00", true},
        {"blank-time", "op-none", " 2024-05-05T08:00:00", true},
        {"late", "op-none-2", "2024-06-01T09:00:00", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        invoice(c.id, "SALE", {{"operation_id", c.operation}, {"happened_at", c.storedTime}});
        // Covers op-none and op-none-2: these invoices get no event and depend on their stored
        // time. For "blank-time" that is 5 May behind a leading blank, and as text a blank sorts
        // before any digit, so a plain text comparison would place it before the start.
        if (QString::fromLatin1(c.operation).startsWith(QLatin1String("op-none"))) continue;
        insert(QStringLiteral("local_outbox_operations"), {{"id", QStringLiteral("o-%1").arg(++n)},
                                                           {"device_id", "d"},
                                                           {"operation_id", QString::fromLatin1(c.operation).trimmed()},
                                                           {"entity", "v2_invoices"},
                                                           {"action", "create_sale_invoice"},
                                                           {"status", "applied"},
                                                           {"payload", json}});
    }
    const ReportPeriod may{localAt("2024-05-01T00:00:00"), localAt("2024-05-31T00:00:00")};
    const QStringList inMay = ids(store.fetchInvoicesWithItems(kReportShop, may));
    const QStringList all = ids(store.fetchInvoicesWithItems(kReportShop));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Compared with its blanks, so the id must also come back exactly as it was stored.
        EXPECT_EQ(inMay.contains(QString::fromLatin1(c.id)), c.inMay);
        EXPECT_TRUE(all.contains(QString::fromLatin1(c.id)));
    }
}

// The event time each invoice of a period takes from the sources stored beside
// it: a server context over the outbox row over an audit row, another
// entity's audit time only with its zone, the earliest of several creation
// rows, and only an operation that creates an invoice of its type. Stored in
// June, each event that falls in May moves its invoice into May.
TEST_F(LocalReportStoreTest, EachInvoiceTakesTheEventTimeItsStoredSourcesGiveAndMovesIntoThatPeriod) {
    // Fixes the zone before any period is built, so that times without an offset mean the same on
    // each machine.
    ScopedTimeZone zone(kPlusThree);
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("CREATE TABLE local_movement_context_cache (id TEXT PRIMARY KEY, shop_id TEXT, payload TEXT)"));
    const auto json = [](const QVariantMap& map) {
        return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson());
    };
    // One counter for the three helpers below, so the ids of their rows never collide within a
    // table.
    int rows = 0;
    const auto audit = [&](const char* entityId, const char* operation, const char* action, const char* at) {
        insert(QStringLiteral("v2_audit_logs"), {{"id", QStringLiteral("a-%1").arg(++rows)},
                                                 {"entity", "v2_invoices"},
                                                 {"entity_id", entityId},
                                                 {"operation_id", operation},
                                                 {"action", action},
                                                 {"happened_at", at}});
    };
    // An outbox payload as the till stores it: its lines beside its time.
    const auto outbox = [&](const char* operation, const char* action, const char* clientTime) {
        // The line's own created_at, in July, is a decoy. Taking it for the event's time would
        // move the invoice out of May.
        const QVariantList items{QVariantMap{{"product_id", "p1"}, {"quantity", 1}, {"created_at", "2024-07-01"}}};
        insert(QStringLiteral("local_outbox_operations"),
               {{"id", QStringLiteral("o-%1").arg(++rows)},
                {"device_id", "d"},
                {"operation_id", operation},
                {"entity", "v2_invoices"},
                {"action", action},
                {"status", "applied"},
                {"payload", json({{"client_event_time", clientTime}, {"invoice_number", "S-1"}, {"items", items}})}});
    };
    const auto context = [&](const char* operation, const char* at) {
        insert(
            QStringLiteral("local_movement_context_cache"),
            {{"id", QStringLiteral("c-%1").arg(++rows)},
             {"payload", json({{"operation_id", operation}, {"action", "create_sale_invoice"}, {"happened_at", at}})}});
    };
    // The sources are functions, run only after the case's invoice is stored. Each invoice gets
    // the operation "op-" plus its id, so a source under another operation or entity has to be
    // found some other way.
    const struct {
        const char* id;
        const char* type;
        const char* document;
        std::function<void()> sources;
        const char* happenedAt; // empty: the stored time stays and no event is projected
    } cases[] = {
        {"context-first", "SALE", "",
         [&] {
             // Three sources for one operation on 3, 4 and 5 May, so the resulting date tells
             // which one was used.
             context("op-context-first", "2024-05-03T09:00:00Z");
             outbox("op-context-first", "create_sale_invoice", "2024-05-04T09:00:00Z");
             audit("context-first", "op-context-first", "create_sale_invoice", "2024-05-05T09:00:00Z");
         },
         "2024-05-03T09:00:00Z"},
        {"outbox-over-audit", "SALE", "",
         [&] {
             // 12:00 at +02:00 comes out as 10:00:00.000Z, because outbox times are rewritten in
             // UTC. Audit times keep their text, as the zoned-audit case shows with its +03:00.
             outbox("op-outbox-over-audit", "create_sale_invoice", "2024-05-06T12:00:00+02:00");
             audit("outbox-over-audit", "op-outbox-over-audit", "create_sale_invoice", "2024-05-07T09:00:00Z");
         },
         "2024-05-06T10:00:00.000Z"},
        // Audit rows of another entity: only a zoned time tells when the operation happened.
        {"zoned-audit", "SALE", "",
         [&] { audit("elsewhere", "op-zoned-audit", "create_sale_invoice", "2024-05-08T12:00:00+03:00"); },
         "2024-05-08T12:00:00+03:00"},
        {"unzoned-audit", "SALE", "",
         [&] { audit("elsewhere", "op-unzoned-audit", "create_sale_invoice", "2024-05-09T12:00:00"); }, ""},
        // The invoice's own creation row without a zone, and no other source of its operation.
        {"unzoned-creation-row", "SALE", "",
         [&] {
             audit("unzoned-creation-row", "op-unzoned-creation-row", "create_sale_invoice", "2024-05-10T12:00:00");
         },
         "2024-05-10T12:00:00"},
        // The earliest creation row (here under the document id) names the
        // operation; its outbox row gives the time.
        {"several-creations", "SALE", "doc-several",
         [&] {
             // Neither row carries the invoice's own operation. The row of 10 May beats that of 20
             // May and leads to op-earlier, whose outbox time of 11 May is then used in place of
             // the audit row's own time.
             audit("several-creations", "op-later", "create_sale_invoice", "2024-05-20T09:00:00Z");
             audit("doc-several", "op-earlier", "create_sale_invoice", "2024-05-10T09:00:00Z");
             outbox("op-earlier", "create_sale_invoice", "2024-05-11T09:00:00Z");
             outbox("op-later", "create_sale_invoice", "2024-05-21T09:00:00Z");
         },
         "2024-05-11T09:00:00.000Z"},
        // A return whose rows say a sale was created: no creation of its type.
        {"return-of-sale-rows", "RETURN_SALE", "",
         [&] {
             audit("return-of-sale-rows", "op-return-of-sale-rows", "create_sale_invoice", "2024-05-12T09:00:00Z");
             outbox("op-return-of-sale-rows", "create_sale_invoice", "2024-05-12T09:00:00Z");
         },
         ""},
        // An edit is not the invoice's creation: its later time does not move it.
        {"edited", "SALE", "",
         [&] {
             // The invoice's stored operation is op-edited, the edit itself. The creation is found
             // through the audit row's entity id instead, and gives 13 May although the edit's
             // rows are later and match the operation.
             audit("edited", "op-created", "create_sale_invoice", "2024-05-13T09:00:00Z");
             audit("edited", "op-edited", "hide_invoice", "2024-05-25T09:00:00Z");
             outbox("op-edited", "hide_invoice", "2024-05-26T09:00:00Z");
         },
         "2024-05-13T09:00:00Z"},
    };
    QStringList expectedInMay;
    for (const auto& c : cases) {
        invoice(c.id, c.type,
                {{"operation_id", QStringLiteral("op-") + QLatin1String(c.id)},
                 {"firebase_doc_id", *c.document ? QVariant(c.document) : QVariant()},
                 {"happened_at", "2024-06-15T09:00:00"}});
        c.sources();
        // Each time expected in the cases lies in May, so a case with one belongs in the period,
        // and a case without one keeps its stored 15 June and stays out.
        if (*c.happenedAt) expectedInMay << QString::fromLatin1(c.id);
    }
    const ReportPeriod may{localAt("2024-05-01T00:00:00"), localAt("2024-05-31T00:00:00")};
    QHash<QString, DbRow> inMay;
    for (const DbRow& row : store.fetchInvoicesWithItems(kReportShop, may))
        inMay.insert(row.value("id").toString(), row);
    QStringList keptInMay = inMay.keys();
    // QHash gives its keys in no fixed order, so both lists are sorted before they are compared.
    keptInMay.sort();
    expectedInMay.sort();
    EXPECT_EQ(keptInMay, expectedInMay);
    QHash<QString, DbRow> all;
    for (const DbRow& row : store.fetchInvoicesWithItems(kReportShop)) all.insert(row.value("id").toString(), row);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const DbRow row = all.value(QString::fromLatin1(c.id));
        if (!*c.happenedAt) {
            EXPECT_EQ(row.value("happened_at").toString(), QStringLiteral("2024-06-15T09:00:00"));
            // Without an accepted event the row must not carry the key at all, not merely an empty
            // context.
            EXPECT_FALSE(row.contains("movement_context"));
            continue;
        }
        EXPECT_EQ(row.value("happened_at").toString(), QString::fromLatin1(c.happenedAt));
        EXPECT_EQ(row.value("movement_event_at"), row.value("happened_at"));
        EXPECT_EQ(row.value("movement_context").toMap().value("happened_at"), row.value("happened_at"));
        // The period's read and the whole history's read must give the same row, column for
        // column, not just the same time.
        EXPECT_EQ(inMay.value(QString::fromLatin1(c.id)), row);
    }
}
