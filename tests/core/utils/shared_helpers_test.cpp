/*
 * Checks how stored times are read from text and written back, how ledger fields are turned into
 * dates, texts and maps, and which type and action pairs count as creating an invoice, with two
 * short checks of expense actions and a conflict message at the end. Times without a zone depend
 * on the process time zone, so the time tests put a ScopedTimeZone in place before the first value
 * is built. TimeText::parse is the reference the other time readers are compared with: epochMs
 * must give its instant, and ledgerTime must give its result converted to local time.
 */
#include "errors/product_barcode_conflict_exception.h"
#include "local_zone.h"
#include "models/movement_event_time.h"
#include "utils/tavlem_types.h"
#include "utils/time_text.h"

#include <gtest/gtest.h>

TEST(TimeText, ParseAndFormat) {
    // A zone away from UTC tells the two kinds of text apart: a reading taken as local in place of
    // UTC would be three hours off in the instant.
    ScopedTimeZone zone(kPlusThree);
    // Text with a zone comes out in UTC with a Z, and text without one stays local with no suffix.
    // For example 12:00:00.5+02:30 loses two and a half hours and becomes 09:30:00.500Z, while
    // 12:00:00.123456-01 gains one and becomes 13:00:00.123Z. The fraction comes out as three
    // digits, so ,05 is written .050.
    const struct {
        const char* input;
        const char* formatted;
    } cases[] = {
        {"2026-05-10T12:00:00Z", "2026-05-10T12:00:00.000Z"},
        {"2026-05-10T12:00:00.5+02:30", "2026-05-10T09:30:00.500Z"},
        {"2026-05-10 12:00", "2026-05-10T12:00:00.000"},
        {"2026-05-10", "2026-05-10T00:00:00.000"},
        {"2026-05-10T12:00:00.123456-01", "2026-05-10T13:00:00.123Z"},
        // The stored forms, and forms near them only the full pattern reads.
        {"2026-05-10T12:00:00.123", "2026-05-10T12:00:00.123"},
        {"2026-05-10T12:00:00.1z", "2026-05-10T12:00:00.100Z"},
        {"2026-05-10 12:00:00,05", "2026-05-10T12:00:00.050"},
        {"2026-05-10T12:00:00.1234567Z", "2026-05-10T12:00:00.123Z"},
        {"2026-05-10T12:00Z", "2026-05-10T12:00:00.000Z"},
        {"2026-05-10Z", "2026-05-10T00:00:00.000Z"},
        {" 2026-05-10T12:00:00Z ", "2026-05-10T12:00:00.000Z"},
        {"2026-05-10T12", "2026-05-10T12:00:00.000"},
        {"2026-05-10T12:00:00 Z", "2026-05-10T12:00:00.000Z"},
        {"+2026-05-10", "2026-05-10T00:00:00.000"},
    };
    for (const auto& c : cases) {
        const auto parsed = TimeText::parse(QString::fromLatin1(c.input));
        ASSERT_TRUE(parsed) << c.input;
        EXPECT_EQ(TimeText::format(*parsed), QString::fromLatin1(c.formatted)) << c.input;
        // epochMs() returns an optional, and an empty one never equals a number, so this line also
        // fails if epochMs() refuses a text that parse() accepts.
        EXPECT_EQ(TimeText::epochMs(QString::fromLatin1(c.input)), parsed->toMSecsSinceEpoch()) << c.input;
    }
    // Each text is either out of range (month 13, hour 25, minute 60, 30 February) or broken in
    // form, such as a dot with no digits after it or a T with no hour. Both readers must refuse
    // it.
    for (const char* bad :
         {"", "soon", "2026-13-01", "2026-05-10T25:00:00", "10/05/2026", "2026-02-30T10:00:00", "2026-05-10T12:60",
          "2026-05-10T12:00:00.", "2026-05-10T12:00:0a", "2026-05-10T", "Z", "ab26-05-10", "2026-05-10T12:00:00.5x"}) {
        EXPECT_FALSE(TimeText::parse(QString::fromLatin1(bad))) << bad;
        EXPECT_FALSE(TimeText::epochMs(QString::fromLatin1(bad))) << bad;
    }
    // Around a change to and from summer time the instant is parse()'s too.
    {
        // Nested on purpose: at the end of this block its destructor puts back the zone set at the
        // top of the test.
        ScopedTimeZone summer("CET-1CEST,M3.5.0,M10.5.0/3");
        // Times of day close to the two changes. The local 02:30 of 29 March is skipped in this
        // zone, whereas the 02:30 of 25 October carries a Z and so names one instant only.
        for (const char* text : {"2026-03-29T01:59:59.999", "2026-03-29T02:30:00", "2026-03-29 03:00",
                                 "2026-10-25T01:59:59", "2026-10-25T03:00:00.000", "2026-10-25T02:30:00Z"}) {
            const auto parsed = TimeText::parse(QString::fromLatin1(text));
            // The expected value is built from parse() itself, so the check is that both readers
            // agree, including on whether a reading is refused.
            EXPECT_EQ(TimeText::epochMs(QString::fromLatin1(text)),
                      parsed ? std::optional<qint64>(parsed->toMSecsSinceEpoch()) : std::nullopt)
                << text;
        }
    }
    // No time in gives no text out, not an empty string.
    EXPECT_FALSE(dateTimeToFirestore(std::nullopt));
    EXPECT_EQ(*dateTimeToFirestore(*TimeText::parse("2026-01-02T03:04:05")), "2026-01-02T03:04:05.000");
}

// format() writes the stored pattern itself; it must read as Qt writes it,
// at the edges of four-digit years too, in either time spec.
TEST(TimeText, FormatWritesQtsPattern) {
    // Two of the local times below sit on year limits, so a fixed zone keeps their instants the
    // same on every machine.
    ScopedTimeZone zone(kPlusThree);
    // Years 1000 and 9999 are the first and last with four digits; 999, 10000 and -1 lie outside,
    // where padding and sign matter. The default QDateTime is invalid and local, so Qt writes it
    // as an empty string and no Z is added.
    const QDateTime times[] = {
        QDateTime(QDate(2026, 5, 10), QTime(9, 5, 7, 8), Qt::UTC),
        QDateTime(QDate(1000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::LocalTime),
        QDateTime(QDate(999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::LocalTime),
        QDateTime(QDate(-1, 3, 4), QTime(5, 6), Qt::UTC),
        QDateTime(),
    };
    for (const QDateTime& time : times) {
        QString expected = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // Qt's pattern holds no zone, so the Z of a UTC time has to be added by hand.
        if (time.timeSpec() == Qt::UTC) expected += QLatin1Char('Z');
        EXPECT_EQ(TimeText::format(time), expected) << qPrintable(expected);
    }
}

TEST(MovementEventTime, LedgerReaders) {
    ScopedTimeZone zone(kPlusThree);
    // The fallback is the local midnight of 1 January 1970, not instant zero: three hours ahead of
    // UTC it is 21:00 UTC on 31 December 1969.
    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
    EXPECT_EQ(MovementEventTime::ledgerDate({}), epoch);
    // An unreadable happened_at gives the fallback even though created_at is good. The next check
    // shows created_at being used when happened_at is absent.
    EXPECT_EQ(MovementEventTime::ledgerDate({{"happened_at", "bad"}, {"created_at", "2026-01-01T00:00:00Z"}}), epoch);
    const QDateTime parsed = MovementEventTime::ledgerDate({{"created_at", "2026-01-01T00:00:00Z"}});
    EXPECT_EQ(parsed.date(), QDate(2026, 1, 1));
    EXPECT_EQ(parsed.time(), QTime(3, 0));
    EXPECT_EQ(parsed.offsetFromUtc(), 3 * 3600);

    // Numbers become text, outer spaces are dropped, and a missing key gives an empty text.
    EXPECT_EQ(MovementEventTime::ledgerText({{"k", 5}}, "k"), "5");
    EXPECT_EQ(MovementEventTime::ledgerText({{"k", "  a "}}, "k"), "a");
    EXPECT_EQ(MovementEventTime::ledgerText({}, "k"), "");

    // A map is accepted as a JSON object text or as a ready QVariantMap. An array, broken JSON or
    // a plain number gives an empty map, so callers can look up keys without checking first.
    EXPECT_EQ(MovementEventTime::ledgerMap(QString(R"({"a":1})")).value("a").toInt(), 1);
    EXPECT_TRUE(MovementEventTime::ledgerMap(QString("[1]")).isEmpty());
    EXPECT_TRUE(MovementEventTime::ledgerMap(QString("{bad")).isEmpty());
    EXPECT_TRUE(MovementEventTime::ledgerMap(7).isEmpty());
    EXPECT_EQ(MovementEventTime::ledgerMap(QVariantMap{{"b", 2}}).value("b").toInt(), 2);
}

// Ledger times are read through LocalClock; around both summer-time changes
// and midnight they must give the local readings and instants of QDateTime's
// own local time, for texts in UTC and in local time alike.
TEST(MovementEventTime, LedgerTimesMatchQtLocalTimeAroundOffsetChanges) {
    struct Case {
        const char* zone;
        const char* text;
    };
    const Case cases[] = {
        // Summer time starts at midnight (00:00 skipped) and ends at 24:00 (23:00 repeats).
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-04-23T21:59:59.999Z"},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-04-23T22:00:00Z"},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-04-24T01:00:00"},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-04-23T23:59:00"},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-10-29T20:30:00Z"},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-10-29T21:30:00Z"},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-10-29T22:00:00Z"},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-10-30T00:00:00"},
        // Central Europe: 02:00 skipped in March, 02:00 repeated in October.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T00:59:59Z"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T01:00:00Z"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T02:30:00"}, // skipped
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T03:30:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T00:30:00Z"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T01:30:00Z"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-24T23:00:00Z"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25 00:00"},
        // A zoned text that is not UTC, and one past the years LocalClock keeps.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T03:00:00+03:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2040-07-01T12:00:00"},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        const QString text = QString::fromLatin1(c.text);
        const auto parsed = TimeText::parse(text);
        // Qt's own conversion is the reference. If parse() refuses the text, the expected value is
        // the same 1970 local midnight that ledgerDate() falls back to.
        const QDateTime expected =
            parsed ? parsed->toLocalTime() : QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
        const QDateTime got = MovementEventTime::ledgerTime(text);
        // The instant and the reading are compared separately because one reading can stand for
        // two instants: on 29 October 20:30Z and 21:30Z both read 23:30, first at +3 and then at
        // +2.
        EXPECT_EQ(got.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch()) << c.zone << " " << c.text;
        EXPECT_EQ(got.date(), expected.date()) << c.zone << " " << c.text;
        EXPECT_EQ(got.time(), expected.time()) << c.zone << " " << c.text;
    }
}

TEST(MovementEventTime, InvoiceCreationActions) {
    // The type and the action are judged as a pair: create_sale_invoice counts for SALE and
    // EXPENSE but not for PURCHASE. Case matters too, so "sale" is refused.
    const struct {
        const char* type;
        const char* action;
        bool creates;
    } cases[] = {
        {"SALE", "create_sale_invoice", true},        {"EXPENSE", "create_sale_invoice", true},
        {"EXPENSE", "create_expense_invoice", true},  {"TRANSACTION", "create_transaction", true},
        {"MAINTENANCE", "deliver_maintenance", true}, {"PURCHASE", "create_sale_invoice", false},
        {"sale", "create_sale_invoice", false},       {"RETURN_SALE", "create_purchase_return", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MovementEventTime::ledgerInvoiceCreation(c.type, c.action), c.creates) << c.type << " " << c.action;
}

TEST(SharedHelpers, ExpenseActionsAndBarcodeConflictMessage) {
    EXPECT_TRUE(TavlemTypes::isExpenseAction(QStringLiteral("مصروف_خصم")));
    EXPECT_TRUE(TavlemTypes::isExpenseAction(QStringLiteral("خصم_فاتورة")));
    EXPECT_FALSE(TavlemTypes::isExpenseAction(QStringLiteral("بيع_بضاعة")));
    // A text of spaces only counts as no text, so the message ends without a colon.
    EXPECT_EQ(ProductBarcodeConflictException("   ").toString(), QStringLiteral("هذا الباركود مرتبط بمنتج آخر"));
    // Other text is added as given: one of the two spaces after the colon belongs to the argument.
    EXPECT_EQ(ProductBarcodeConflictException(" شاحن").toString(),
              QStringLiteral("هذا الباركود مرتبط بمنتج آخر:  شاحن"));
}
