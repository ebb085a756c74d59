/*
 * Pins the arithmetic and the text forms of money, which is held as a double. Three bounds must
 * not be confused: a small tolerance for zero and equality, a wider one for a settled balance, and
 * rounding to the cent. Amounts are read by two routes: Money::readNumber turns what it cannot
 * read in a stored value into 0, while DecimalInput::parse reports bad typing as an empty optional
 * and also accepts Arabic digits. The tables compare related functions on the same amount, so that
 * their differences show side by side.
 */
#include "money/money.h"
#include "money/decimal_input.h"

#include <gtest/gtest.h>
#include <QDateTime>

#include <cmath>
#include <limits>

namespace {
const double kInf = std::numeric_limits<double>::infinity();
} // namespace

// isZero excludes the tolerance of 0.0001 and nearlyEqual includes it, so isZero(a) is not the
// same as nearlyEqual(a, 0).
TEST(MoneyTest, ToleranceDecidesZeroAndEquality) {
    struct Case {
        double a;
        double b;
        bool zero;  // isZero(a)
        bool equal; // nearlyEqual(a, b)
    };
    const Case cases[] = {
        {0.0, 0.0, true, true},       {-0.0, 0.0, true, true},       {0.00009, 0.0, true, true},
        {-0.00009, 0.0, true, true},  {0.0001, 0.0, false, true}, // the tolerance itself: not zero, still equal
        {0.00011, 0.0, false, false}, {10.00005, 10.0, false, true}, {10.0, 10.0002, false, false},
        {-5.0, 5.0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Money::isZero(c.a), c.zero) << c.a;
        EXPECT_EQ(Money::nearlyEqual(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
        // The arguments are swapped to show that their order does not matter.
        EXPECT_EQ(Money::nearlyEqual(c.b, c.a), c.equal) << c.b << " ~ " << c.a;
    }
}

// Values such as 0.125 and 0.375 are exact in binary, so these rows test true halves and not the
// error of a nearby double.
TEST(MoneyTest, RoundsToTheCentHalvesAwayFromZero) {
    struct Case {
        double amount;
        double cents;
    };
    const Case cases[] = {
        {0.125, 0.13}, {-0.125, -0.13}, {2.5, 2.5},
        {0.004, 0.0},  {-0.004, 0.0},   {1.994, 1.99},
        {0.375, 0.38}, {-0.375, -0.38}, {1234567.891, 1234567.89},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Money::roundToCents(c.amount), c.cents) << c.amount;
    // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check; a negative
    // zero could later be printed as "-0.00".
    EXPECT_FALSE(std::signbit(Money::roundToCents(-0.004)));
    EXPECT_FALSE(std::signbit(Money::roundToCents(-0.0)));
}

// Shares are whole cents. Splitting 0.05 by 2 to 1 gives 3.33 and 1.67 cents, cut to 3 and 1; the
// cent left over goes to the second share, whose remainder is larger, hence 0.03 and 0.02. With
// equal remainders, as for 10 in three parts, the earlier share gets it. A negative amount follows
// the same split with the sign turned.
TEST(MoneyTest, SpreadsAnAmountByWeightToTheCentAddingUpExactly) {
    struct Case {
        const char* name;
        double amount;
        QList<double> weights;
        QList<double> shares;
    };
    const QList<Case> cases{
        {"in proportion", 30, {100, 200}, {10, 20}},
        {"a cent left over goes to the largest remainder", 10, {1, 1, 1}, {3.34, 3.33, 3.33}},
        {"cents of a thirds split", 0.05, {2, 1}, {0.03, 0.02}},
        {"no positive weight", 10, {0, -5}, {0, 0}},
        {"a refund out", -10, {1, 1, 1}, {-3.34, -3.33, -3.33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<double> shares = Money::spread(c.amount, c.weights);
        // ASSERT rather than EXPECT, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(shares.size(), c.shares.size());
        double sum = 0;
        for (qsizetype i = 0; i < shares.size(); ++i) {
            EXPECT_DOUBLE_EQ(shares.at(i), c.shares.at(i)) << i;
            sum += shares.at(i);
        }
        // With no positive weight nothing is handed out: the shares are 0 and cannot add up to the
        // amount, so that row skips the sum.
        if (!c.shares.isEmpty() && c.shares.first() != 0) {
            EXPECT_NEAR(sum, c.amount, 1e-9);
        }
    }
}

// The forms part on tiny negatives and on whole amounts. For -0.001, text and compactText keep the
// sign as "-0.00", while cleanText and centsText drop it. compactText leaves out the decimals only
// when the amount itself is whole: 12 gives "12", but 0.004 gives "0.00" although it rounds to 0.
TEST(MoneyTest, WritesTwoDecimalsInEachForm) {
    struct Case {
        double amount;
        const char* text;
        const char* clean;
        const char* cents;
        const char* compact;
    };
    const Case cases[] = {
        {0, "0.00", "0.00", "0.00", "0"},
        {-0.001, "-0.00", "0.00", "0.00", "-0.00"},
        {2.5, "2.50", "2.50", "2.50", "2.50"},
        {-60, "-60.00", "-60.00", "-60.00", "-60"},
        {1234567.5, "1234567.50", "1234567.50", "1234567.50", "1234567.50"}, // no grouping
        {0.004, "0.00", "0.00", "0.00", "0.00"},
        {-2.994, "-2.99", "-2.99", "-2.99", "-2.99"},
        {12, "12.00", "12.00", "12.00", "12"},
        {kInf, "inf", "inf", "inf", "inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Money::text(c.amount), QString::fromUtf8(c.text)) << c.amount;
        EXPECT_EQ(Money::cleanText(c.amount), QString::fromUtf8(c.clean)) << c.amount;
        EXPECT_EQ(Money::centsText(c.amount), QString::fromUtf8(c.cents)) << c.amount;
        EXPECT_EQ(Money::compactText(c.amount), QString::fromUtf8(c.compact)) << c.amount;
    }
    EXPECT_EQ(Money::cleanText(-0.0), QStringLiteral("0.00"));
    EXPECT_EQ(Money::centsText(-0.0), QStringLiteral("0.00"));
    EXPECT_EQ(Money::centsText(0.125), QStringLiteral("0.13")); // rounded to the cent first
    EXPECT_EQ(Money::currencyText(50), QStringLiteral("50.00 ج.م"));
    EXPECT_EQ(Money::currencyText(-3.5), QStringLiteral("-3.50 ج.م"));
}

// wholeOrText tests the exact value, so 11.9999999999 is not whole and prints as "12.00", while
// nearWholeOrText forgives the binary error and prints "12". groupedText keeps two decimals even
// for whole amounts.
TEST(MoneyTest, WritesWholeAndGroupedFormsAsScreensShowThem) {
    struct Case {
        double amount;
        const char* whole;     // wholeOrText
        const char* nearWhole; // nearWholeOrText
        const char* grouped;   // groupedText
    };
    const Case cases[] = {
        {0, "0", "0", "0.00"},
        {12, "12", "12", "12.00"},
        {-60, "-60", "-60", "-60.00"},
        {2.5, "2.50", "2.50", "2.50"},
        {11.9999999999, "12.00", "12", "12.00"}, // a billionth from whole: whole only when near
        {1234567.5, "1234567.50", "1234567.50", "1,234,567.50"},
        {-1234.567, "-1234.57", "-1234.57", "-1,234.57"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Money::wholeOrText(c.amount), QString::fromUtf8(c.whole)) << c.amount;
        EXPECT_EQ(Money::nearWholeOrText(c.amount), QString::fromUtf8(c.nearWhole)) << c.amount;
        EXPECT_EQ(Money::groupedText(c.amount), QString::fromUtf8(c.grouped)) << c.amount;
    }
    // Infinity has no fractional part to find, so a whole-number test has to leave it printable as
    // "inf".
    EXPECT_EQ(Money::wholeOrText(kInf), QStringLiteral("inf"));
}

TEST(MoneyTest, SettlesWithinTheBoundAndReadsAmountsBackAsWritten) {
    struct Case {
        double amount;
        bool settled;
    };
    // The bound itself still counts as settled: a cent either way passes and 0.0101 does not.
    const Case cases[] = {{0, true}, {0.01, true}, {-0.01, true}, {0.0101, false}, {-0.02, false}, {5, false}};
    for (const Case& c : cases) EXPECT_EQ(Money::isSettled(c.amount), c.settled) << c.amount;
    // As written: the nearest binary value decides, unlike roundToCents.
    EXPECT_DOUBLE_EQ(Money::asWritten(1.115), 1.11);
    // The double nearest to 1.115 lies slightly below it, so asWritten gives 1.11 where
    // roundToCents still treats it as a half and gives 1.12.
    EXPECT_DOUBLE_EQ(Money::roundToCents(1.115), 1.12);
    EXPECT_DOUBLE_EQ(Money::asWritten(10.005001), 10.01);
    EXPECT_DOUBLE_EQ(Money::asWritten(-2.994), -2.99);
}

// Zero stands for anything unreadable, so a caller cannot tell a stored 0 from bad text. Infinity,
// NaN and the overflowing "1e400" also become 0, which keeps non-finite values out of later sums.
// A boolean is not taken as 1.
TEST(MoneyTest, ReadsStoredValuesLeniently) {
    struct Case {
        QVariant value;
        double number;
    };
    const Case cases[] = {
        {QVariant(), 0},
        {QVariant::fromValue(nullptr), 0},
        {QVariant(7), 7},
        {QVariant(qint64(-9000000000)), -9000000000.0},
        {QVariant(2.25), 2.25},
        {QVariant(QStringLiteral("12.5")), 12.5},
        {QVariant(QStringLiteral("  -3 ")), -3},
        {QVariant(QStringLiteral("+.5")), 0.5},
        {QVariant(QStringLiteral("5.")), 5},
        {QVariant(QStringLiteral("1e3")), 1000},
        {QVariant(QStringLiteral("1,5")), 0}, // no comma, neither decimal nor grouping
        {QVariant(QStringLiteral("1,000")), 0},
        {QVariant(QStringLiteral("١٢")), 0}, // stored values use Latin digits only
        {QVariant(QStringLiteral("12abc")), 0},
        {QVariant(QStringLiteral("")), 0},
        {QVariant(QStringLiteral("inf")), 0},
        {QVariant(QStringLiteral("nan")), 0},
        {QVariant(QStringLiteral("1e400")), 0},
        {QVariant(true), 0},
        {QVariant(QByteArray("42")), 42},
        {QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4))), 0},
    };
    // Exact comparison works because each expected number can be held exactly in a double.
    for (const Case& c : cases) EXPECT_EQ(Money::readNumber(c.value), c.number) << c.value.toString().toStdString();
}

// Both Arabic digit sets and the Arabic decimal sign are read, but a comma is refused: "12,5" and
// "1,000" would leave open whether it marks decimals or thousands.
TEST(MoneyTest, ReadsTypedAmountsWithArabicDigits) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"12.5", 12.5},
        {" 7 ", 7},
        {"١٢٫٥", 12.5},
        {"۱۲۳", 123},
        {"-٣", -3},
        {"12,5", std::nullopt},
        {"1,000", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DecimalInput::parse(QString::fromUtf8(c.text)), c.value) << c.text;
    // For callers that need a number, valueOrZero gives up the distinction between bad input and
    // 0.
    EXPECT_EQ(DecimalInput::valueOrZero(QStringLiteral("x")), 0.0);
}
