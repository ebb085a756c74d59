/*
 * Pins the rules by which loosely typed QVariant values become numbers, text, booleans, dates and
 * lists. Two families are held apart: the lenient converters turn unreadable input into 0, false
 * or an empty result, while the strict ones accept null but throw InvalidArgumentError on a value
 * of the wrong kind. Several tests are tables whose rows carry the expected results, so a changed
 * rule shows up as a changed row.
 */
#include "models/model_converters.h"
#include "errors/tavlem_error.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <functional>

using namespace ModelConverters;

// Null means "try the next key", empty text does not: with userId "" the search stops there and
// "shop" is not reached. An invalid QVariant and one holding nullptr both count as null.
TEST(ModelConverters, KeyFallbackTakesFirstNonNullEvenWhenEmpty) {
    EXPECT_EQ(pick({{"userId", ""}, {"user_id", "shop"}}, {"userId", "user_id"}), QVariant(QString("")));
    EXPECT_EQ(pick({{"userId", QVariant()}, {"user_id", "shop"}}, {"userId", "user_id"}), QVariant("shop"));
    EXPECT_EQ(pick({{"userId", QVariant::fromValue(nullptr)}, {"user_id", "shop"}}, {"userId", "user_id"}),
              QVariant("shop"));
    EXPECT_TRUE(isAbsent(pick({}, {"a", "b"})));
}

// Text must itself be a whole number for toInt: "12.5" and "1e3" read as 12.5 and 1000 but give
// integer 0. A double is cut toward zero instead, so 12.9 gives 12 and -12.9 gives -12.
TEST(ModelConverters, LenientNumbers) {
    const struct {
        QVariant in;
        double real;
        qint64 integer;
    } cases[] = {
        {QVariant(), 0, 0},      {QString("12.5"), 12.5, 0},
        {12.9, 12.9, 12},        {-12.9, -12.9, -12},
        {QString(" 7 "), 7, 7},  {QString("1e3"), 1000, 0},
        {QString("abc"), 0, 0},  {QString(""), 0, 0},
        {qint64(42), 42, 42},    {true, 0, 0}, // "true" is no number
        {QString("-3"), -3, -3},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(toDouble(c.in), c.real) << c.in.toString().toStdString();
        EXPECT_EQ(toInt(c.in), c.integer) << c.in.toString().toStdString();
    }
}

TEST(ModelConverters, TextForms) {
    // A whole double keeps its ".0", so 5.0 and the integer 5 stay distinct as text.
    EXPECT_EQ(textForm(5.0), "5.0");
    EXPECT_EQ(textForm(2.5), "2.5");
    EXPECT_EQ(textForm(qint64(5)), "5");
    EXPECT_EQ(textForm(false), "false");
    EXPECT_EQ(cleanText(QString("  a b ")), QString("a b"));
    EXPECT_FALSE(cleanText(QString("   ")));
    // Unlike cleanText, nonBlankText uses trimming only to test for blankness and returns the text
    // with its spaces.
    EXPECT_EQ(nonBlankText(QString(" x ")), QString(" x "));
    EXPECT_FALSE(nonBlankText(QString(" ")));
    EXPECT_FALSE(optionalText(QVariant()));
    EXPECT_EQ(optionalText(QString("")), QString(""));
    EXPECT_EQ(text(QVariant()), "");
}

// The three readers must not be merged. The integer 2 is true for debts and installments but not
// for repair jobs, which also refuse the double 1.0; " YES " is true for repair jobs and
// installments but not for debts.
TEST(ModelConverters, BooleanRulesDiffer) {
    const struct {
        QVariant in;
        bool repairJob;
        bool debt;
        bool installment;
    } cases[] = {
        {true, true, true, true},
        {1, true, true, true},
        {2, false, true, true},
        {1.0, false, true, true},
        {0, false, false, false},
        {QString(" YES "), true, false, true},
        {QString("true"), true, true, true},
        {QString("1"), true, true, true},
        {QString("no"), false, false, false},
        {QVariant(), false, false, false},
        {QVariantList{1}, false, false, false},
    };
    for (const auto& c : cases) {
        const std::string label = textForm(c.in).toStdString();
        EXPECT_EQ(repairJobBool(c.in), c.repairJob) << label;
        EXPECT_EQ(debtBool(c.in), c.debt) << label;
        EXPECT_EQ(installmentBool(c.in), c.installment) << label;
    }
}

TEST(ModelConverters, Dates) {
    // A number is refused even when its digits look like a date.
    EXPECT_FALSE(parseDate(20260101));
    EXPECT_FALSE(parseDate(QString("not a date")));
    const auto utc = parseDate(QString("2026-01-01T10:00:00Z"));
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->timeSpec(), Qt::UTC);
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(parseDate(now), now);
    EXPECT_FALSE(dateText(QVariant()));
    EXPECT_FALSE(dateText(QString("garbage")));
    // A date without a zone comes back in local time, while a trailing Z above keeps UTC.
    EXPECT_EQ(dateText(QString("2026-01-01"))->timeSpec(), Qt::LocalTime);
}

TEST(ModelConverters, StringLists) {
    EXPECT_EQ(stringList(QString("شاشة")), QStringList{"شاشة"});
    EXPECT_TRUE(stringList(QString("")).isEmpty());
    EXPECT_TRUE(stringList(QVariant()).isEmpty());
    EXPECT_EQ(stringList(QVariantList{1, 2.5, "x"}), (QStringList{"1", "2.5", "x"}));
}

// Null yields the default, 0 or the third argument, but text is refused even when it spells a
// valid number or boolean.
TEST(ModelConverters, StrictRulesRejectWrongKinds) {
    EXPECT_DOUBLE_EQ(strictReal(qint64(10), "f"), 10.0);
    EXPECT_DOUBLE_EQ(strictReal(QVariant(), "f"), 0.0);
    EXPECT_DOUBLE_EQ(strictReal(QVariant(), "f", 5.0), 5.0);
    EXPECT_EQ(strictInt(7.9, "f"), 7);
    EXPECT_FALSE(strictOptionalReal(QVariant(), "f"));
    EXPECT_FALSE(strictBool(QVariant(), "f"));
    // Wrapping the calls in functions delays them until EXPECT_THROW runs them; called directly,
    // the first throw would end the test.
    const std::function<void()> failing[] = {
        [] { strictReal(QString("10"), "f"); },   [] { strictReal(true, "f"); },
        [] { strictInt(QString("3"), "f"); },     [] { strictBool(1, "f"); },
        [] { strictBool(QString("true"), "f"); },
    };
    for (const auto& call : failing) EXPECT_THROW(call(), InvalidArgumentError);
}
