/*
 * Checks the typed report read of invoices and their lines against the rows stored in a temporary
 * database. Each test inserts raw rows, reads them back through ReportInvoiceRead and compares
 * columns, order, event instants or returned quantities. The first test also turns the typed
 * result back into plain rows and expects exactly what the report store's history read gives.
 * Dates matter throughout: stored times without an offset are local readings, so the summer time
 * test sets its own zone.
 */
#include "local_db/report_invoice_read.h"
#include "local_db/tavlem_local_database.h"
#include "support/await_task.h"
#include "support/temp_app_dir.h"
#include "../utils/local_zone.h"

#include <QHash>

#include <algorithm>

namespace {

const QString kTypedShop = QStringLiteral("shop-typed");

class ReportInvoiceReadTest : public TempAppDirTest {
protected:
    static TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }

    // Builds the INSERT from the map's own keys. A QVariantMap lists its keys and its values in
    // the same key order, so each placeholder meets its column. Columns that are not given are
    // left to the table, and the shop is filled in unless the row names one.
    static void put(const QString& table, QVariantMap row) {
        if (!row.contains(QStringLiteral("shop_id"))) row.insert(QStringLiteral("shop_id"), kTypedShop);
        const QStringList marks(row.size(), QStringLiteral("?"));
        db().execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(table, row.keys().join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                     row.values());
    }
    // The whole row as the database holds it, used as the expected value.
    static DbRow stored(const QString& table, const QString& id) {
        return db().selectOne(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table), {id});
    }
    static QStringList idsOf(const QList<ReportInvoice>& invoices) {
        QStringList ids;
        for (const ReportInvoice& invoice : invoices) ids << invoice.id;
        return ids;
    }
    // The text needs its trailing Z: without it Qt would read the time in the local zone, and the
    // expected instant would move with it.
    static std::optional<qint64> utcMs(const char* text) {
        return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toMSecsSinceEpoch();
    }
};

} // namespace

// The typed rows carry every stored column as stored, whatever its value
// (nulls, money written as text, a number in a text column), leave deleted rows
// out, and read as the history's map read does.
TEST_F(ReportInvoiceReadTest, TypedRowsCarryTheStoredColumnsAndMatchTheMapRead) {
    const struct {
        const char* id;
        QVariantMap invoice;
        QList<QVariantMap> lines;
    } cases[] = {
        {"nulls", {{"customer_name", QVariant()}, {"note", QVariant()}, {"happened_at", QVariant()}},
         {{{"id", "n-1"}, {"product_id", QVariant()}, {"category_name", QVariant()}, {"quantity", 2}}}},
        {"money-as-text", {{"total_amount", "١٢٫٥ جنيه"}, {"paid_amount", "12,5"}},
         {{{"id", "m-1"}, {"product_id", "p"}, {"quantity", "1.5"}, {"price_sell", "عشرة"}}}},
        {"number-in-text", {{"invoice_number", 42}, {"customer_phone", 1234567}},
         {{{"id", "t-1"}, {"product_id", 7}, {"quantity", "كثير"}}}},
        {"deleted-line", {}, {{{"id", "d-1"}, {"product_id", "p"}}, {{"id", "d-2"}, {"product_id", "p"}, {"is_deleted", 1}}}},
    };
    // Invoices are created a minute apart, from 10:01 for "nulls" to 10:04 for "deleted-line". The
    // read returns the newest first, so the expected ids are the cases in reverse.
    int minute = 0;
    for (const auto& c : cases) {
        QVariantMap invoice{{"id", c.id}, {"invoice_type", "SALE"},
                            {"created_at", QStringLiteral("2025-03-10T10:%1:00").arg(++minute, 2, 10, QLatin1Char('0'))}};
        invoice.insert(c.invoice);
        put(QStringLiteral("v2_invoices"), invoice);
        for (QVariantMap line : c.lines) {
            // The line's id doubles as its created_at, which gives lines of one invoice a fixed
            // order.
            line.insert({{"invoice_id", c.id}, {"product_name", "صنف"}, {"created_at", line.value("id")}});
            put(QStringLiteral("v2_invoice_items"), line);
        }
    }
    put(QStringLiteral("v2_invoices"), {{"id", "deleted"}, {"invoice_type", "SALE"}, {"is_deleted", 1},
                                        {"created_at", "2025-03-10T11:00:00"}});

    // An empty period reads the shop's whole history.
    const QList<ReportInvoice> invoices = ReportInvoiceRead::read(db(), kTypedShop, {});
    EXPECT_EQ(idsOf(invoices), (QStringList{"deleted-line", "number-in-text", "money-as-text", "nulls"}));
    for (const ReportInvoice& invoice : invoices) {
        SCOPED_TRACE(invoice.id.toStdString());
        EXPECT_EQ(invoice.row, stored(QStringLiteral("v2_invoices"), invoice.id));
        EXPECT_EQ(invoice.type, QStringLiteral("SALE"));
        for (const ReportInvoiceLine& line : invoice.lines)
            EXPECT_EQ(line.row, stored(QStringLiteral("v2_invoice_items"), line.row.value("id").toString()));
    }
    // An invoice without lines gives a default line here, so a missing line fails an expectation
    // instead of reading out of range.
    const auto line = [&](int invoice) { return invoices.at(invoice).lines.value(0); };
    EXPECT_EQ(invoices.at(0).lines.size(), 1);  // the deleted line is left out
    // A numeric product id is turned into text for the identity.
    EXPECT_EQ(line(1).identity, QStringLiteral("id:7"));
    // A quantity that cannot be read as a number counts as zero, while the text "1.5" below is
    // parsed.
    EXPECT_EQ(line(1).quantity, 0.0);
    EXPECT_EQ(line(2).quantity, 1.5);
    // Without a product id the identity is built from the name and category, and a null category
    // leaves its part empty.
    EXPECT_EQ(line(3).identity, QStringLiteral("name:صنف|category:"));
    // This invoice has a null happened_at, so its instant comes from created_at, 10:01 local time.
    EXPECT_EQ(invoices.at(3).eventAt, QDateTime(QDate(2025, 3, 10), QTime(10, 1)).toMSecsSinceEpoch());

    EXPECT_EQ(ReportInvoiceRead::toRows(invoices),
              awaitTask(LocalReportStore::instance().fetchHistoryInBackground(kTypedShop)));
}

// Event instants and periods around local midnight and the two changes of
// summer time: a repeated reading counts at its first occurrence, a skipped
// one has no instant, the end day is kept up to its last moment.
TEST_F(ReportInvoiceReadTest, EventInstantsAtLocalMidnightAndTheChangesOfSummerTime) {
    // One hour ahead of UTC in winter and two in summer. In 2026 the clock jumps from 02:00 to
    // 03:00 on 29 March and falls back from 03:00 to 02:00 on 25 October. So 02:30 does not exist
    // on the first day and happens twice on the second, at 00:30 and 01:30 UTC.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const struct {
        const char* id;
        const char* storedTime;
        std::optional<qint64> eventAt;
        bool onTheDay;  // kept by a period of the stored time's local day
    } cases[] = {
        {"midnight", "2026-06-10T00:00:00", utcMs("2026-06-09T22:00:00Z"), true},
        {"last-minute", "2026-06-10T23:59:59.999", utcMs("2026-06-10T21:59:59.999Z"), true},
        {"spring-midnight", "2026-03-29T00:00:00", utcMs("2026-03-28T23:00:00Z"), true},
        {"spring-skipped", "2026-03-29T02:30:00", std::nullopt, false},
        {"spring-after", "2026-03-29T03:00:00", utcMs("2026-03-29T01:00:00Z"), true},
        {"autumn-repeated", "2026-10-25T02:30:00", utcMs("2026-10-25T00:30:00Z"), true},
        {"autumn-utc", "2026-10-25T01:45:00Z", utcMs("2026-10-25T01:45:00Z"), true},
        {"autumn-last", "2026-10-25T23:59:00", utcMs("2026-10-25T22:59:00Z"), true},
    };
    for (const auto& c : cases)
        put(QStringLiteral("v2_invoices"), {{"id", c.id}, {"invoice_type", "SALE"}, {"happened_at", c.storedTime}});

    // Read without a period, so that the skipped reading, which has no instant to filter by, is
    // still returned.
    const QList<ReportInvoice> all = ReportInvoiceRead::read(db(), kTypedShop, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto found = std::find_if(all.cbegin(), all.cend(), [&](const ReportInvoice& i) { return i.id == c.id; });
        ASSERT_NE(found, all.cend());
        EXPECT_EQ(found->eventAt, c.eventAt);
        // The period ends at noon, so "last-minute" at 23:59:59.999 is kept only if the end counts
        // as a whole day. The date is the first ten characters of the stored time, which also
        // holds for the UTC case: 01:45Z is 02:45 on the same local day.
        const QDateTime day(QDate::fromString(QString::fromLatin1(c.storedTime).left(10), Qt::ISODate), QTime(12, 0));
        const QDateTime dayStart(day.date(), QTime(0, 0));
        EXPECT_EQ(idsOf(ReportInvoiceRead::read(db(), kTypedShop, {dayStart, day})).contains(QLatin1String(c.id)),
                  c.onTheDay);
    }
}

// What returns took back lands on the typed lines of the sales and purchases
// they name, as a number whatever the stored quantity's form.
TEST_F(ReportInvoiceReadTest, ReturnedQuantitiesOnTheTypedLines) {
    // Two invoices and three returns that name them in different ways: r-marked by the invoice's
    // id after a marker, r-number and r-buy by its number after a "#".
    put(QStringLiteral("v2_invoices"), {{"id", "sale"}, {"invoice_type", "SALE"}, {"invoice_number", "S-9"},
                                        {"happened_at", "2025-05-02T09:00:00"}});
    put(QStringLiteral("v2_invoices"), {{"id", "buy"}, {"invoice_type", "PURCHASE"}, {"invoice_number", "P-9"},
                                        {"happened_at", "2025-05-02T10:00:00"}});
    put(QStringLiteral("v2_invoices"), {{"id", "r-marked"}, {"invoice_type", "RETURN_SALE"},
                                        {"note", "__RETURN_OF__:sale"}, {"happened_at", "2025-05-03T09:00:00"}});
    put(QStringLiteral("v2_invoices"), {{"id", "r-number"}, {"invoice_type", "RETURN_SALE"}, {"note", "مرتجع #S-9"},
                                        {"happened_at", "2025-05-04T09:00:00"}});
    put(QStringLiteral("v2_invoices"), {{"id", "r-buy"}, {"invoice_type", "RETURN_PURCHASE"}, {"note", "#P-9"},
                                        {"happened_at", "2025-05-05T09:00:00"}});
    const auto line = [](const char* id, const char* invoice, const char* product, const QVariant& quantity) {
        put(QStringLiteral("v2_invoice_items"), {{"id", id}, {"invoice_id", invoice}, {"product_id", product},
                                                 {"product_name", "x"}, {"quantity", quantity}, {"created_at", id}});
    };
    line("sale-p", "sale", "p", 5);
    line("sale-q", "sale", "q", 1);
    line("buy-p", "buy", "p", 4);
    line("rm-p", "r-marked", "p", "1.5");
    // The padded product id still has to match "p" on the sale.
    line("rn-p", "r-number", " p ", 1);
    line("rb-p", "r-buy", "p", 2);

    QHash<QString, double> returned;
    for (const ReportInvoice& invoice : ReportInvoiceRead::read(db(), kTypedShop, {}))
        for (const ReportInvoiceLine& l : invoice.lines) returned.insert(l.row.value("id").toString(), l.returnedQuantity);
    // sale-p gets 1.5 from the marked return, stored as text, plus 1 from the one by number, which
    // makes 2.5. buy-p gets 2. sale-q was not returned, and the lines of the returns themselves
    // carry zero.
    EXPECT_EQ(returned, (QHash<QString, double>{{"sale-p", 2.5}, {"sale-q", 0}, {"buy-p", 2}, {"rm-p", 0},
                                                {"rn-p", 0}, {"rb-p", 0}}));
}
