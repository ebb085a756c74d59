/*
 * Compares two ways of reading stored invoices: whole rows with their lines, and the history
 * handed over row by row to reader callbacks. Each test inserts raw rows into a temporary
 * database, reads them through the report store and checks them against the stored rows, against
 * each other or against expected values. KeptRows collects what the callbacks receive, part by
 * part, in the same nested shape as the whole read, so that the two can be compared. Small parts
 * are used on purpose, so that a return and the sale it names fall into different ones.
 */
#include "local_db/local_report_store.h"
#include "local_db/tavlem_local_database.h"
#include "support/await_task.h"
#include "support/temp_app_dir.h"

#include <deque>

namespace {

const QString kStoredShop = QStringLiteral("shop-stored");
// Serves both as the table's name and as the key under which an invoice row holds its lines. The
// whole rows' read uses the same key.
const QString kLines = QStringLiteral("v2_invoice_items");

// The columns the history reads of an invoice and of a line.
const QStringList kInvoiceColumns{"id",
                                  "shop_id",
                                  "firebase_doc_id",
                                  "invoice_type",
                                  "invoice_number",
                                  "customer_name",
                                  "customer_phone",
                                  "supplier_name",
                                  "total_amount",
                                  "paid_amount",
                                  "debt_amount",
                                  "note",
                                  "has_return",
                                  "happened_at",
                                  "created_at",
                                  "updated_at"};
// No test here writes returned_qty: its value comes from the read, which works it out from the
// shop's returns.
const QStringList kLineColumns{"id",           "invoice_id",    "product_id",  "firebase_product_doc_id",
                               "product_name", "category_name", "quantity",    "price_buy",
                               "price_sell",   "pricing_tier",  "action_type", "original_item_id",
                               "subtotal",     "created_at",    "returned_qty"};

// Copies the values out of the row. Each listed column gets a key even when its value is null, so
// a null shows up as an entry and not as a gap.
DbRow valuesOf(const HistoryRow& row, const QStringList& columns) {
    DbRow values;
    for (const QString& column : columns) values.insert(column, row.value(column));
    return values;
}

// A history read's rows kept as maps, each invoice's lines under kLines:
// each part apart, as it is read, then the parts one after the other.
class KeptRows {
public:
    // Without an argument the part size is the one a default HistoryRowsReaders has. The tests
    // pass 2 to force many parts out of little data.
    explicit KeptRows(qsizetype invoicesPerPart = HistoryRowsReaders().invoicesPerPart)
        : m_invoicesPerPart(invoicesPerPart) {}
    // The returned callbacks point into this object, so it has to outlive the read they are given
    // to.
    HistoryRowsReaders readers() {
        return {[this] {
                    // Each call opens a new part and returns callbacks bound to it, so rows of
                    // different parts never mix.
                    DbRows& rows = m_parts.emplace_back();
                    return HistoryRowsReader{
                        [&rows](const HistoryRow& invoice) { rows << valuesOf(invoice, kInvoiceColumns); },
                        [&rows](const HistoryRow& line) {
                            // Lines go to the last invoice of the part, so an invoice has to
                            // arrive before its lines. The list inside the variant is a copy: it
                            // is taken out, extended and stored again, or the added line would be
                            // lost.
                            QVariantList lines = rows.last().value(kLines).toList();
                            lines << valuesOf(line, kLineColumns);
                            rows.last().insert(kLines, lines);
                        }};
                },
                m_invoicesPerPart};
    }
    // Parts are joined in the order in which their readers were asked for.
    DbRows all() const {
        DbRows rows;
        for (const DbRows& part : m_parts) rows += part;
        return rows;
    }
    qsizetype parts() const { return qsizetype(m_parts.size()); }

private:
    qsizetype m_invoicesPerPart;
    // A deque keeps references to its elements valid when it grows at the end. The callbacks of
    // earlier parts hold such references, and a container that moves its elements would leave them
    // dangling.
    std::deque<DbRows> m_parts;
};

class ReportStoredRowsTest : public TempAppDirTest {
protected:
    static TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }

    // The column list and the values both come from the map in key order, so they line up. Any
    // column left out takes what the table gives it, and the shop defaults to kStoredShop.
    static void put(const QString& table, QVariantMap row) {
        if (!row.contains(QStringLiteral("shop_id"))) row.insert(QStringLiteral("shop_id"), kStoredShop);
        const QStringList marks(row.size(), QStringLiteral("?"));
        db().execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(table, row.keys().join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                     row.values());
    }
    // Reads the full row with every column, including those the history does not show, so callers
    // narrow it before they compare it with a history row.
    static DbRow stored(const QString& table, const QString& id) {
        return db().selectOne(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table), {id});
    }
    static QStringList idsOf(const DbRows& invoices) {
        QStringList ids;
        for (const DbRow& invoice : invoices) ids << invoice.value(QStringLiteral("id")).toString();
        return ids;
    }

    // The history reads the same rows as `invoices`, the whole rows' read,
    // narrowed to the columns it shows.
    static void expectHistoryReadsAs(const DbRows& invoices) {
        // In parts of two invoices, as a long history is read.
        KeptRows kept(2);
        // The read has to be finished before the kept rows are looked at: until then the callbacks
        // may still be adding to them.
        awaitTask(LocalReportStore::instance().fetchHistoryInBackground(kStoredShop, {}, kept.readers()));
        const DbRows read = kept.all();
        // The whole history comes in the order of its stored times: the page orders it.
        QStringList readIds = idsOf(read);
        QStringList ids = idsOf(invoices);
        readIds.sort();
        ids.sort();
        // Both id lists are sorted first, so only the set of invoices has to agree. A mismatch
        // stops here, because the lookups by id below would otherwise compare empty rows.
        ASSERT_EQ(readIds, ids);
        QHash<QString, DbRow> byId;
        for (const DbRow& row : std::as_const(read)) byId.insert(row.value(QStringLiteral("id")).toString(), row);
        // Takes the whole row's values for just the keys the history row has. A key missing from
        // the whole row gives an invalid variant, which matches a history value that is also
        // absent.
        const auto narrowed = [](const DbRow& whole, const DbRow& kept) {
            DbRow row;
            for (auto it = kept.cbegin(); it != kept.cend(); ++it) row.insert(it.key(), whole.value(it.key()));
            return row;
        };
        for (const DbRow& invoice : invoices) {
            DbRow row = byId.value(invoice.value(QStringLiteral("id")).toString());
            // Takes the lines out of the row, so that what remains holds only invoice columns and
            // can be compared with the stored invoice.
            const QVariantList lines = row.take(kLines).toList();
            const QVariantList wholeLines = invoice.value(kLines).toList();
            // Narrowing follows the keys of the history row itself, so a row without these columns
            // would still compare equal. They are checked by name for that reason.
            for (const char* column :
                 {"invoice_type", "invoice_number", "customer_name", "total_amount", "note", "happened_at"})
                EXPECT_TRUE(row.contains(QLatin1String(column))) << column;
            EXPECT_EQ(row, narrowed(stored(QStringLiteral("v2_invoices"), row.value("id").toString()), row));
            // Lines are compared by position, so their number has to agree before any is indexed.
            ASSERT_EQ(lines.size(), wholeLines.size());
            for (int l = 0; l < lines.size(); ++l) {
                const DbRow line = lines.at(l).toMap();
                EXPECT_EQ(line, narrowed(wholeLines.at(l).toMap(), line));
                EXPECT_EQ(line.value("returned_qty"), wholeLines.at(l).toMap().value("returned_qty"));
            }
        }
    }
};

} // namespace

// A month's rows carry every stored column as stored, whatever its value
// (nulls, money written as text, a number in a text column), leave deleted rows
// out, and match the history's read of the whole shop.
TEST_F(ReportStoredRowsTest, MonthRowsCarryTheStoredColumnsAsStored) {
    // Both ends are local times, and the last day is given by its midnight.
    const ReportPeriod month{QDateTime(QDate(2025, 3, 1), QTime(0, 0)), QDateTime(QDate(2025, 3, 31), QTime(0, 0))};
    const struct {
        const char* id;
        QVariantMap invoice;
        QList<QVariantMap> lines;
    } cases[] = {
        {"nulls",
         {{"customer_name", QVariant()}, {"note", QVariant()}, {"happened_at", QVariant()}},
         {{{"id", "n-1"}, {"product_id", QVariant()}, {"category_name", QVariant()}, {"quantity", 2}}}},
        {"money-as-text",
         {{"total_amount", "١٢٫٥ جنيه"}, {"paid_amount", "12,5"}},
         {{{"id", "m-1"}, {"product_id", "p"}, {"quantity", "1.5"}, {"price_sell", "عشرة"}}}},
        {"number-in-text",
         {{"invoice_number", 42}, {"customer_phone", 1234567}},
         {{{"id", "t-1"}, {"product_id", 7}, {"quantity", "كثير"}}}},
        {"deleted-line",
         {},
         {{{"id", "d-1"}, {"product_id", "p"}}, {{"id", "d-2"}, {"product_id", "p"}, {"is_deleted", 1}}}},
    };
    // Gives the invoices creation times from 10:01 to 10:04, so that newest first is the reverse
    // of the cases and the expected order is unambiguous.
    int minute = 0;
    for (const auto& c : cases) {
        QVariantMap invoice{
            {"id", c.id},
            {"invoice_type", "SALE"},
            {"created_at", QStringLiteral("2025-03-10T10:%1:00").arg(++minute, 2, 10, QLatin1Char('0'))}};
        invoice.insert(c.invoice);
        put(QStringLiteral("v2_invoices"), invoice);
        for (QVariantMap line : c.lines) {
            // Using the id as created_at fixes the order of the lines within an invoice.
            line.insert({{"invoice_id", c.id}, {"product_name", "صنف"}, {"created_at", line.value("id")}});
            put(QStringLiteral("v2_invoice_items"), line);
        }
    }
    put(QStringLiteral("v2_invoices"),
        {{"id", "deleted"}, {"invoice_type", "SALE"}, {"is_deleted", 1}, {"created_at", "2025-03-10T11:00:00"}});

    // None of these invoices has a happened_at, so created_at both places them in March and orders
    // them.
    const DbRows invoices = LocalReportStore::instance().fetchInvoicesWithItems(kStoredShop, month);
    EXPECT_EQ(idsOf(invoices), (QStringList{"deleted-line", "number-in-text", "money-as-text", "nulls"}));
    const auto linesOf = [&](int invoice) {
        return invoices.at(invoice).value(QStringLiteral("v2_invoice_items")).toList();
    };
    for (int i = 0; i < invoices.size(); ++i) {
        DbRow row = invoices.at(i);
        SCOPED_TRACE(row.value("id").toString().toStdString());
        // The lines are nested under a key that is no column of the invoice table, so they are
        // removed before the row is compared with the stored one.
        row.remove(QStringLiteral("v2_invoice_items"));
        EXPECT_EQ(row, stored(QStringLiteral("v2_invoices"), row.value("id").toString()));
        // No return exists in this test, so a line equals its stored row with nothing added to it.
        for (const QVariant& line : linesOf(i))
            EXPECT_EQ(line.toMap(), stored(QStringLiteral("v2_invoice_items"), line.toMap().value("id").toString()));
    }
    EXPECT_EQ(linesOf(0).size(), 1); // the deleted line is left out

    expectHistoryReadsAs(invoices);
}

// The whole history is handed over batch by batch: a return and the sales it
// takes back in other batches still meet, and the order is the whole read's.
TEST_F(ReportStoredRowsTest, WholeHistoryInBatchesMatchesTheWholeRowsRead) {
    // Minutes after the start of 2025 as local ISO text, whose alphabetical order is also its time
    // order.
    const auto at = [](int minutes) {
        return QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(60LL * minutes).toString(Qt::ISODate);
    };
    // One transaction holds all 1800 inserts. Outside it each insert would be a commit of its own,
    // which is far slower.
    db().transaction([&] {
        for (int i = 0; i < 900; ++i) {
            const QString id = QStringLiteral("sale-%1").arg(i);
            put(QStringLiteral("v2_invoices"), {{"id", id},
                                                {"invoice_type", "SALE"},
                                                {"invoice_number", QStringLiteral("S-%1").arg(i)},
                                                {"created_at", at(i)}});
            put(QStringLiteral("v2_invoice_items"), {{"id", id + "-1"},
                                                     {"invoice_id", id},
                                                     {"product_id", "p"},
                                                     {"product_name", "صنف"},
                                                     {"quantity", 3},
                                                     {"created_at", at(i)}});
        }
    });
    // The newest two take back lines of the oldest sales, by marker and by reference.
    const struct {
        const char* id;
        const char* note;
        double quantity;
    } returns[] = {{"ret-marked", "__RETURN_OF__:sale-0", 2}, {"ret-referenced", "مرتجع #S-1", 1}};
    // Both returns are dated minute 1000, after the last sale at minute 899. Newest first, they
    // come at the start and the sales they name at the very end, as far apart as the data allows.
    // The number "S-1" also begins "S-10" and "S-100", yet the reference has to reach sale-1.
    for (const auto& r : returns) {
        put(QStringLiteral("v2_invoices"),
            {{"id", r.id}, {"invoice_type", "RETURN_SALE"}, {"note", r.note}, {"created_at", at(1000)}});
        put(QStringLiteral("v2_invoice_items"), {{"id", QString(r.id) + "-1"},
                                                 {"invoice_id", r.id},
                                                 {"product_id", "p"},
                                                 {"product_name", "صنف"},
                                                 {"quantity", r.quantity},
                                                 {"created_at", at(1000)}});
    }
    const DbRows invoices = LocalReportStore::instance().fetchInvoicesWithItems(kStoredShop);
    // 900 sales and 2 returns.
    ASSERT_EQ(invoices.size(), 902);
    // Counts from the end, where the oldest invoices are: 1 is sale-0 and 2 is sale-1. Each sale
    // has a single line, so the first one is enough.
    const auto returnedOf = [&](int fromEnd) {
        return invoices.at(invoices.size() - fromEnd)
            .value(QStringLiteral("v2_invoice_items"))
            .toList()
            .first()
            .toMap()
            .value("returned_qty");
    };
    EXPECT_EQ(returnedOf(1).toDouble(), 2); // sale-0
    EXPECT_EQ(returnedOf(2).toDouble(), 1); // sale-1
    expectHistoryReadsAs(invoices);
}

// A period's history lines carry what every return of the shop took back,
// whichever day it fell on, and nothing where no return took any: also where
// a return's "#reference" names one sale of the period but two of the shop.
// Its rows are those of the whole history.
TEST_F(ReportStoredRowsTest, PeriodHistoryLinesCarryWhatEveryReturnOfTheShopTookBack) {
    // Each entry becomes an invoice with a single line for product "p", so a return that finds its
    // sale also finds the line to take from.
    const struct {
        const char* id;
        const char* type;
        const char* at;
        const char* note;
        double quantity;
        QVariant returned; // by the lines of the sale in the period's history; null: none
        const char* number = nullptr;
    } invoices[] = {
        {"sale-returned-later", "SALE", "2025-03-05T10:00:00", nullptr, 3, 2.0},
        {"sale-returned-within", "SALE", "2025-03-06T10:00:00", nullptr, 3, 1.0},
        {"sale-kept", "SALE", "2025-03-07T10:00:00", nullptr, 3, QVariant()},
        {"sale-before", "SALE", "2025-02-07T10:00:00", nullptr, 3, QVariant()},
        {"ret-later", "RETURN_SALE", "2025-04-02T10:00:00", "__RETURN_OF__:sale-returned-later", 2, QVariant()},
        {"ret-within", "RETURN_SALE", "2025-03-08T10:00:00", "__RETURN_OF__:sale-returned-within", 1, QVariant()},
        {"ret-of-before", "RETURN_SALE", "2025-03-09T10:00:00", "__RETURN_OF__:sale-before", 1, QVariant()},
        {"sale-s1", "SALE", "2025-03-10T10:00:00", nullptr, 3, QVariant(), "S-1"},
        {"sale-xs1", "SALE", "2025-02-10T10:00:00", nullptr, 3, QVariant(), "XS-1"},
        {"ret-s1", "RETURN_SALE", "2025-03-11T10:00:00", "مرتجع #S-1", 1, QVariant()},
    };
    for (const auto& i : invoices) {
        put(QStringLiteral("v2_invoices"), {{"id", i.id},
                                            {"invoice_type", i.type},
                                            {"note", i.note ? QVariant(i.note) : QVariant()},
                                            {"invoice_number", i.number ? QVariant(i.number) : QVariant()},
                                            {"created_at", i.at}});
        put(QStringLiteral("v2_invoice_items"), {{"id", QString(i.id) + "-1"},
                                                 {"invoice_id", i.id},
                                                 {"product_id", "p"},
                                                 {"product_name", "صنف"},
                                                 {"quantity", i.quantity},
                                                 {"created_at", i.at}});
    }
    KeptRows month;
    // March lies between the other dates on purpose: sale-before and sale-xs1 are in February, and
    // ret-later is in April.
    const ReportPeriod march{QDateTime(QDate(2025, 3, 1), QTime(0, 0)), QDateTime(QDate(2025, 3, 31), QTime(0, 0))};
    awaitTask(LocalReportStore::instance().fetchHistoryInBackground(kStoredShop, march, month.readers()));
    const DbRows history = month.all();
    // Seven of the ten invoices remain, newest first. ret-later is not listed, but its 2 pieces
    // still have to show on sale-returned-later.
    EXPECT_EQ(idsOf(history), (QStringList{"ret-s1", "sale-s1", "ret-of-before", "ret-within", "sale-kept",
                                           "sale-returned-within", "sale-returned-later"}));
    // The whole history in parts of two invoices: returns and their sales fall in different parts.
    KeptRows parts(2);
    awaitTask(LocalReportStore::instance().fetchHistoryInBackground(kStoredShop, {}, parts.readers()));
    const DbRows whole = parts.all();
    // Rows are compared whole, lines and returned quantities included. A period read that counted
    // only the returns of its own days would differ from the whole history at sale-returned-later.
    for (const DbRow& row : std::as_const(history))
        EXPECT_TRUE(whole.contains(row)) << row.value("id").toString().toStdString();
    // Pairs each expectation with its row by id. Invoices outside March match no row and are
    // passed over, which the id list above already accounts for.
    for (const auto& i : invoices)
        for (const DbRow& row : std::as_const(history))
            if (row.value("id") == QLatin1String(i.id)) {
                SCOPED_TRACE(i.id);
                const DbRow line = row.value(kLines).toList().first().toMap();
                // Compared as variants, so a null expectation does not accept a zero. sale-s1
                // expects null because "S-1" is also the tail of "XS-1": the reference fits two
                // sales of the shop and is credited to neither, although only one of them lies in
                // March.
                EXPECT_EQ(line.value("returned_qty"), i.returned);
                // The quantity sold stays as stored: what was taken back is reported beside it and
                // not subtracted.
                EXPECT_EQ(line.value("quantity").toDouble(), i.quantity);
            }
}
