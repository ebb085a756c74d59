/*
 * Checks how a single invoice row, given as a map, turns into a record, and what the record then
 * answers about its number, title, time and returns. Most tests pass a handful of keys through one
 * helper into the reader for invoice rows, so whatever they leave out also exercises the handling
 * of missing values. Cash audits are covered twice, as invoice rows with details packed into the
 * note and as audit records with a reader of their own. The tests share no data, but the
 * summer-time test depends on the local time zone and sets it anew for each case.
 */
#include "features/history/invoice_lite.h"
#include "../../core/utils/local_zone.h"

#include <gtest/gtest.h>
#include <QDateTime>

namespace {

// Builds invoice rows and item lines alike. A value given as an empty QVariant stays in the map as
// a present key with a null value, which is a different input from a missing key.
QVariantMap line(std::initializer_list<std::pair<const char*, QVariant>> values) {
    QVariantMap map;
    for (const auto& [key, value] : values) map.insert(QLatin1String(key), value);
    return map;
}

// With no items given, the record is read from the row alone.
InvoiceLite readRow(std::initializer_list<std::pair<const char*, QVariant>> values, const QVariantList& items = {}) {
    return InvoiceLite::fromSupabase(line(values), items);
}

} // namespace

// A null under invoice_type counts as not present, so invoiceType is asked next; a row with no
// kind at all is a sale.
TEST(InvoiceLiteTest, KindComesFromTheFirstPresentKeyAndTheNoteLosesItsMarkers) {
    EXPECT_EQ(readRow({}).invoiceType, "SALE");
    EXPECT_EQ(readRow({{"invoice_type", QVariant()}, {"invoiceType", "PURCHASE"}}).invoiceType, "PURCHASE");
    EXPECT_EQ(readRow({{"type", "EXPENSE"}}).invoiceType, "EXPENSE");

    // A marker is cut together with the id that follows it, and the text on either side is joined
    // by one space. A note that holds nothing but a marker ends up empty.
    const struct {
        QString note;
        QString read;
    } notes[] = {
        {QStringLiteral("مرتجع للفاتورة #S-4 __RETURN_OF__:abc-1"), QStringLiteral("مرتجع للفاتورة #S-4")},
        {QStringLiteral("قبل __RETURN_OF__:x1 بعد"), QStringLiteral("قبل بعد")},
        {QStringLiteral("  __RETURN_OF__:only  "), QString()},
    };
    for (const auto& c : notes) EXPECT_EQ(readRow({{"note", c.note}}).note, c.read) << c.note.toStdString();
}

TEST(InvoiceLiteTest, CashAuditDetailsAreReadOnlyFromCashAuditNotes) {
    // The details are a JSON object placed after the marker, on a line below the text the user
    // reads.
    const QString good = QStringLiteral(
        "عد مساءً\n__CASH_AUDIT_DETAILS__{\"cashier\":{\"system\":100,\"actual\":90,"
        "\"difference\":-10,\"parts\":[90]},\"machines\":[]}");
    const InvoiceLite audit = readRow({{"invoice_type", "CASH_AUDIT"},
                                       {"note", good},
                                       {"total_amount", -10},
                                       {"paid_amount", 90},
                                       {"debt_amount", 100}});
    // The line break before the marker goes too, not just the marker and its JSON.
    EXPECT_EQ(audit.note, QStringLiteral("عد مساءً"));
    EXPECT_DOUBLE_EQ(audit.cashierSystem, 100);
    EXPECT_DOUBLE_EQ(audit.cashierActual, 90);
    EXPECT_DOUBLE_EQ(audit.cashierDifference, -10);
    // In an audit row debt_amount carries the system total of 100, paid_amount the counted 90 and
    // total_amount the difference, 90 - 100 = -10.
    EXPECT_DOUBLE_EQ(audit.auditSystemTotal, 100);
    EXPECT_DOUBLE_EQ(audit.auditActualTotal, 90);
    EXPECT_DOUBLE_EQ(audit.auditDifference, -10);
    // The whole object is kept, including keys with an empty list, not just the cashier part.
    EXPECT_TRUE(audit.auditDetails.contains("machines"));

    // The JSON breaks off after "cashier": and can't be parsed. The note must still lose the
    // marker and the remains, while the details stay empty and the amounts zero.
    const InvoiceLite broken = readRow(
        {{"invoice_type", "CASH_AUDIT"}, {"note", QStringLiteral("عد مساءً\n__CASH_AUDIT_DETAILS__{\"cashier\":")}});
    EXPECT_EQ(broken.note, QStringLiteral("عد مساءً"));
    EXPECT_TRUE(broken.auditDetails.isEmpty());
    EXPECT_DOUBLE_EQ(broken.cashierSystem, 0);

    // Without an invoice_type this is a sale, so the same note stays as it is, marker and JSON
    // included, apart from the trimming at its ends.
    const InvoiceLite sale = readRow({{"note", good}, {"total_amount", 5}});
    EXPECT_EQ(sale.note, good.trimmed());
    EXPECT_TRUE(sale.auditDetails.isEmpty());
    EXPECT_DOUBLE_EQ(sale.auditSystemTotal, 0);
}

TEST(InvoiceLiteTest, LinesAreReadTolerantlyAndPurchasesPriceAtTheBuyPrice) {
    // Two of the four entries survive. The first uses the other key names and a quantity given as
    // text; the second has a blank name and the third is not a map, so both are dropped without
    // disturbing the ones around them.
    const InvoiceLite sale = readRow({}, {line({{"title", QStringLiteral("كابل")}, {"qty", "2"}}),
                                          line({{"name", "   "}, {"quantity", 3}}), QVariant(5),
                                          line({{"product_name", QStringLiteral("شاحن")},
                                                {"quantity", 1},
                                                {"price_sell", 40},
                                                {"firebase_product_doc_id", "p9"},
                                                {"status", QStringLiteral("هالك")}})});
    // The checks below index into the list, so a wrong count has to stop the test here.
    ASSERT_EQ(sale.items.size(), 2);
    EXPECT_EQ(sale.itemNames, QStringList({QStringLiteral("كابل"), QStringLiteral("شاحن")}));
    EXPECT_DOUBLE_EQ(sale.items[0].quantity, 2);
    // A line without a status holds no value at all, which differs from holding an empty text.
    EXPECT_FALSE(sale.items[0].status.has_value());
    // No subtotal was given, so it is worked out from quantity and price: 1 x 40 = 40.
    EXPECT_DOUBLE_EQ(sale.items[1].subtotal, 40);
    EXPECT_EQ(sale.items[1].productId, "p9");
    EXPECT_EQ(*sale.items[1].status, QStringLiteral("هالك"));

    // The first line costs 3 x 90 = 270 at its buy price. The second has a buy price of 0, which
    // counts as not set, so it falls back to the sell price of 150.
    const QVariantList bought{line({{"name", "x"}, {"quantity", 3}, {"price_sell", 150}, {"price_buy", 90}}),
                              line({{"name", "y"}, {"quantity", 2}, {"price_sell", 150}, {"price_buy", 0}})};
    const InvoiceLite purchase = readRow({{"invoice_type", "PURCHASE"}}, bought);
    EXPECT_DOUBLE_EQ(purchase.items[0].unitPrice, 90);
    EXPECT_DOUBLE_EQ(purchase.items[0].subtotal, 270);
    EXPECT_DOUBLE_EQ(purchase.items[1].unitPrice, 150);
    // The row's own "items" list is read when no lines are handed in.
    EXPECT_EQ(readRow({{"items", bought}}).items.size(), 2);
}

TEST(InvoiceLiteTest, DisplayIdKeepsShortReferencesAndCutsTheRest) {
    // A reference of up to four capital letters, a dash and digits is shown whole, however long:
    // SALE-123456 stays. Others are cut to their last five characters, so five letters (ABCDE-1),
    // a small letter (Ab-12345) or a letter among the digits (AB-12C45) lose their start, while
    // s-12 is too short to lose any. A blank number falls back to the end of the id, and with no
    // id either to five zeros.
    const struct {
        QString number;
        QString id;
        QString shown;
    } cases[] = {
        {"S-12", "x", "S-12"},
        {"XYZ-7", "x", "XYZ-7"},
        {"ABCDE-1", "x", "CDE-1"},
        {"s-12", "x", "s-12"},
        {"SALE-123456", "x", "SALE-123456"},
        {"Ab-12345", "x", "12345"},
        {"AB-12C45", "x", "12C45"},
        {"S-1-2345", "x", "-2345"},
        {"AB-", "long-id-0001", "AB-"},
        {"", "A1B2C3D4E5", "3D4E5"},
        {"  ", "", "00000"},
        {"", "4f1c2d3e-aaaa-bbbb-cccc-0123456789ab", "789ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readRow({{"invoice_number", c.number}, {"id", c.id}}).displayId(), c.shown) << c.number.toStdString();
}

TEST(InvoiceLiteTest, TitleTimeAndTransactionLabels) {
    // The sign of the total picks the label: negative is given, while zero, here as text, falls on
    // the other side.
    EXPECT_EQ(readRow({{"invoice_type", "TRANSACTION"}, {"total_amount", -40}}).kindLabel, QStringLiteral("أعطيت له"));
    EXPECT_EQ(readRow({{"invoice_type", "TRANSACTION"}, {"total_amount", "0"}}).kindLabel, QStringLiteral("أخذت منه"));
    const InvoiceLite given = readRow({{"invoice_type", "TRANSACTION"}, {"total_amount", -40}});
    // A transaction's title shows its label and leaves out the reference passed in.
    EXPECT_EQ(given.titleLine(given.displayId()), QStringLiteral("💸 معاملة: أعطيت له"));
    EXPECT_EQ(readRow({{"invoice_type", "RETURN_SALE"}}).titleLine("R-1"),
              QStringLiteral("↩️ مرتجع بيع: #R-1"));
    // A kind the record doesn't know is titled as a sale.
    EXPECT_EQ(readRow({{"invoice_type", "ODD"}}).titleLine("S-1"), QStringLiteral("🛒 فاتورة بيع: #S-1"));
    EXPECT_EQ(readRow({{"invoice_type", "RETURN_SALE"}}).deepTheme(), QColor::fromRgba(0xFFE65100));

    // The clock has twelve hours, so the first hour of the day and the one after noon both read as
    // 12: 00:05 is 12:05 ص and 12:30 is 12:30 م.
    const struct {
        QTime time;
        QString text;
    } times[] = {{QTime(21, 7), QStringLiteral("05/03/2025  09:07 م")},
                 {QTime(0, 5), QStringLiteral("05/03/2025  12:05 ص")},
                 {QTime(12, 30), QStringLiteral("05/03/2025  12:30 م")}};
    for (const auto& c : times) {
        const QDateTime at(QDate(2025, 3, 5), c.time, Qt::LocalTime);
        EXPECT_EQ(readRow({{"created_at", at}}).timeText(), c.text);
    }
    EXPECT_EQ(readRow({{"created_at", "not a date"}}).timeText(), QStringLiteral("تاريخ غير محدد"));
    // happened_at comes first; a null key is skipped.
    const InvoiceLite timed = readRow(
        {{"happened_at", QVariant()}, {"created_at", "2025-03-05T10:00:00"}, {"updated_at", "2026-01-01T00:00:00"}});
    // created_at can be read, so the later updated_at of 2026 is not used.
    EXPECT_EQ(timed.eventTime->date(), QDate(2025, 3, 5));
}

// Stored times around summer-time changes read as the device's local clock
// shows them: local readings as written, zoned ones at the local offset of
// their instant, a reading the change skips as undated.
TEST(InvoiceLiteTest, TimesAcrossSummerTimeChangesReadAsTheLocalClockShowsThem) {
    // The zones are POSIX rules, whose offsets count westwards: "<+03>-3" is three hours ahead of
    // UTC and "EST5EDT" five behind. A change such as M3.5.0 reads month, week, weekday, with week
    // 5 meaning the last one. Traced through: 04:30+03:00 on 25 October is 01:30 UTC, half an hour
    // after summer time ended, so at one hour ahead it shows 02:30.
    const struct {
        const char* zone;
        const char* stored;
        const char* shown;
        const char* instant; // UTC; none where the reading is repeated or undated
    } cases[] = {
        // Central Europe: 02:00 skipped on 29 March, 02:00-03:00 repeated on 25 October.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T01:59:00", "29/03/2026  01:59 ص", "2026-03-29T00:59:00Z"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T02:30:00", "تاريخ غير محدد", nullptr},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T03:00:00.250", "29/03/2026  03:00 ص", "2026-03-29T01:00:00.250Z"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T01:00:00Z", "29/03/2026  03:00 ص", "2026-03-29T01:00:00Z"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T02:30:00", "25/10/2026  02:30 ص", nullptr},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T00:30:00Z", "25/10/2026  02:30 ص", "2026-10-25T00:30:00Z"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T01:30:00Z", "25/10/2026  02:30 ص", "2026-10-25T01:30:00Z"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25 03:30", "25/10/2026  03:30 ص", "2026-10-25T02:30:00Z"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T04:30:00+03:00", "25/10/2026  02:30 ص", "2026-10-25T01:30:00Z"},
        // Summer time from midnight: the day's first hour is skipped, and an
        // instant in it reads on the next local day.
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-04-23T23:59:00", "23/04/2026  11:59 م", "2026-04-23T21:59:00Z"},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-04-24T00:30:00", "تاريخ غير محدد", nullptr},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-04-23T22:00:00Z", "24/04/2026  01:00 ص", "2026-04-23T22:00:00Z"},
        // Behind UTC: a UTC evening is the local afternoon of the same day.
        {"EST5EDT,M3.2.0,M11.1.0", "2026-03-08T06:59:59Z", "08/03/2026  01:59 ص", "2026-03-08T06:59:59Z"},
        {"EST5EDT,M3.2.0,M11.1.0", "2026-03-08T07:00:00Z", "08/03/2026  03:00 ص", "2026-03-08T07:00:00Z"},
        {"UTC0", "2026-06-01T23:30:00", "01/06/2026  11:30 م", "2026-06-01T23:30:00Z"},
        {"<+03>-3", "2026-12-31T22:00:00Z", "01/01/2027  01:00 ص", "2026-12-31T22:00:00Z"},
    };
    for (const auto& c : cases) {
        // Has to be in place before the row is read and stay until the texts are compared, because
        // both use the local zone. It ends with the loop's turn, ahead of the next case's zone.
        const ScopedTimeZone zone(c.zone);
        const QString where = QStringLiteral("%1 %2").arg(QLatin1String(c.zone), QString::fromUtf8(c.stored));
        const InvoiceLite read = readRow({{"happened_at", QString::fromUtf8(c.stored)}});
        EXPECT_EQ(read.timeText(), QString::fromUtf8(c.shown)) << where.toStdString();
        // The expected instant ends in Z, so parsing it does not depend on the zone set above.
        if (c.instant) {
            ASSERT_TRUE(read.eventTime) << where.toStdString();
            EXPECT_EQ(read.eventTime->toMSecsSinceEpoch(),
                      QDateTime::fromString(QString::fromLatin1(c.instant), Qt::ISODateWithMs).toMSecsSinceEpoch())
                << where.toStdString();
        }
        // A QDateTime value reads as its text does.
        if (read.eventTime) {
            // The value goes in under another key and without any text to parse, yet must show the
            // same time, in the repeated hour as well.
            EXPECT_EQ(readRow({{"created_at", *read.eventTime}}).timeText(), read.timeText()) << where.toStdString();
        }
    }
}

TEST(InvoiceLiteTest, ReturnedQuantitiesDecideReturnableAndFullyReturned) {
    const auto sale = [](const QVariantList& lines) { return readRow({{"invoice_type", "SALE"}}, lines); };
    // A wallet line with 1 of 3 marked as returned still shows 3, not 2: returned quantities don't
    // count for it, so it can be neither returned nor fully returned.
    const QVariantMap wallet =
        line({{"name", "فودافون - إيداع"}, {"category_name", "wallets"}, {"quantity", 3}, {"returned_qty", 1}});
    EXPECT_DOUBLE_EQ(sale({wallet}).items[0].displayQty(), 3);
    EXPECT_FALSE(sale({wallet}).items[0].isFullyReturned());
    EXPECT_FALSE(sale({wallet}).hasReturnableItems());
    EXPECT_FALSE(sale({wallet}).isFullyReturned());

    // The last case is 0.00005 short of the 2 sold and still counts as full, so the comparison
    // leaves room for rounding in stored quantities.
    const struct {
        double returned;
        bool returnable;
        bool full;
    } cases[] = {{0, true, false}, {1, true, false}, {2, false, true}, {1.99995, false, true}};
    for (const auto& c : cases) {
        const InvoiceLite invoice = sale({line({{"name", "x"}, {"quantity", 2}, {"returned_qty", c.returned}})});
        EXPECT_EQ(invoice.hasReturnableItems(), c.returnable) << c.returned;
        EXPECT_EQ(invoice.isFullyReturned(), c.full) << c.returned;
        // No has_return is given in these rows, so the flag follows from the returned quantity of
        // the line.
        EXPECT_EQ(invoice.hasReturn, c.returned > 0) << c.returned;
    }
    const QVariantMap goods = line({{"name", "x"}, {"quantity", 2}, {"returned_qty", 2}});
    // The goods are returned completely, but the wallet line beside them keeps the invoice from
    // counting as fully returned.
    EXPECT_FALSE(sale({goods, wallet}).isFullyReturned());
}

TEST(InvoiceLiteTest, ReturnFlagAcceptsOnlyTrueForms) {
    // These rows have no lines, so the flag alone decides. Text is accepted in capitals too, and a
    // number counts when it is 1: a 2 does not.
    const struct {
        QVariant flag;
        bool set;
    } cases[] = {{1, true}, {true, true}, {"TRUE", true}, {"yes", false}, {0, false}, {QVariant(), false}, {2, false}};
    for (const auto& c : cases)
        EXPECT_EQ(readRow({{"has_return", c.flag}}).hasReturn, c.set) << c.flag.toString().toStdString();
}

TEST(InvoiceLiteTest, CashAuditRecordsReadAsAudits) {
    // An audit record has keys of its own for the totals and the cashier, and one amount is given
    // as text to check that it is read as a number.
    QVariantMap record{{"id", "a1"},
                       {"firebase_doc_id", "srv-1"},
                       {"total_system", 2000},
                       {"total_actual", 2020},
                       {"total_difference", 20},
                       {"cashier_system_amount", 1000},
                       {"cashier_actual_amount", "1020"},
                       {"cashier_difference", 20},
                       {"note", "جرد"},
                       {"details", QVariantMap{{"cashier", QVariantMap{}}}}};
    const InvoiceLite audit = InvoiceLite::fromCashAudit(record);
    EXPECT_EQ(audit.invoiceType, "CASH_AUDIT");
    EXPECT_EQ(audit.kindLabel, QStringLiteral("جرد"));
    // The record has no lines, so a fixed name stands in for them.
    EXPECT_EQ(audit.itemNames, QStringList{QStringLiteral("تقرير جرد")});
    // The totals land in the same fields as in an audit stored as an invoice: the difference, 2020
    // - 2000 = 20, as the total amount and the system total as the debt.
    EXPECT_DOUBLE_EQ(audit.totalAmount, 20);
    EXPECT_DOUBLE_EQ(audit.auditActualTotal, 2020);
    EXPECT_DOUBLE_EQ(audit.debtAmount, 2000);
    EXPECT_DOUBLE_EQ(audit.cashierActual, 1020);
    EXPECT_EQ(audit.auditEntityIds(), QStringList{"srv-1"});
    // An id equal to the record's own is not listed as a further one, so the list becomes empty.
    record["firebase_doc_id"] = "a1";
    EXPECT_TRUE(InvoiceLite::fromCashAudit(record).auditEntityIds().isEmpty());
}
