/*
 * Compares the project's own compact JSON writer with Qt's, byte for byte. Each value of one table
 * is written by both, once as a member of a map and once inside a list, and the results must be
 * equal. No expected text is spelled out, so the test follows whatever the Qt it is built with
 * produces.
 */
#include "utils/json_text.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace {
// The reference side: the map goes through Qt's own JSON types, including the way these convert
// variants that JSON has no kind for, such as dates and bytes.
QByteArray qtCompact(const QVariantMap& map) {
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}
} // namespace

// Stored payloads are read back by text, so every value must come out as the
// very bytes Qt's own writer gives it, the kinds written by hand and the ones
// handed over alike.
TEST(JsonTextTest, WritesEveryValueAsQtsWriterDoes) {
    const double inf = std::numeric_limits<double>::infinity();
    // The numbers gather around limits. A double holds every whole number only up to 2^53,
    // 9007199254740992, so the long long one further from zero would lose its last digit if it
    // passed through a double. Two to 63 is one more than the largest qint64, so a writer that
    // casts whole doubles to integers must not do so there. The lone surrogates are text with no
    // valid UTF-8 form.
    const struct {
        const char* name;
        QVariant value;
    } cases[] = {
        {"null", QVariant()},
        {"nullptr", QVariant::fromValue(nullptr)},
        {"true", true},
        {"false", false},
        {"int", -42},
        {"uint", 4000000000u},
        {"long long", qint64(-9007199254740993)},
        {"long long max", std::numeric_limits<qint64>::max()},
        {"whole double", 10.0},
        {"negative zero", -0.0},
        {"fraction", 0.1},
        {"third", 1.0 / 3},
        {"money", 1234.565},
        {"tiny", 1e-7},
        {"largest exact whole", 9007199254740992.0},
        {"large whole", 9007199254740994.0},
        {"whole below 2^53", 2.5e15},
        {"whole above 2^53", 1e16},
        {"negative whole above 2^53", -5e16},
        {"two to 62", 4611686018427387904.0},
        {"two to 63", 9223372036854775808.0},
        {"beyond 64 bits", 1e20},
        {"lowest", std::numeric_limits<double>::lowest()},
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"infinity", inf},
        {"minus infinity", -inf},
        {"empty text", QString("")},
        {"null text", QString()},
        {"escapes", QStringLiteral("say \"hi\" back\\slash / tab\tnew\nline\r\b\f bell\x07 del\x7f")},
        {"arabic", QStringLiteral("فاتورة بيع آجل #١٢")},
        {"emoji", QStringLiteral("😀 a 😀")},
        {"lone high surrogate", QString(QChar(0xd800)) + QStringLiteral("x")},
        {"lone low surrogate", QString(QChar(0xdc00))},
        {"string list", QStringList{QStringLiteral("a"), QString(), QStringLiteral("ب\"")}},
        {"list", QVariantList{1, 2.5, QVariant(), QStringLiteral("x"), QVariantList{}, QVariantMap{}}},
        {"nested map",
         QVariantMap{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QVariantMap{{QStringLiteral("z"), true}}}}},
        {"date time", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)},
        {"bytes", QByteArray("raw\x01")},
        {"float", 0.1f},
        {"short", QVariant::fromValue<short>(-3)},
        {"unsigned long long", QVariant::fromValue<qulonglong>(18446744073709551615ull)},
        {"hash", QVariantHash{{QStringLiteral("k"), 1}}},
        {"date in list", QVariantList{1, QDate(2026, 5, 6)}},
    };
    for (const auto& c : cases) {
        // The two extra keys test the names as well as the values: one needs UTF-8, the other an
        // escape. The map sorts its keys, so the tab comes first and the members around the value
        // need their commas right.
        const QVariantMap map{{QStringLiteral("v"), c.value}, {QStringLiteral("ك"), 1}, {QStringLiteral("\t"), 2}};
        EXPECT_EQ(JsonText::compact(map), qtCompact(map)) << c.name;
        // Lists are checked separately because an element is written without a key.
        EXPECT_EQ(JsonText::compact({{QStringLiteral("v"), QVariantList{c.value}}}),
                  qtCompact({{QStringLiteral("v"), QVariantList{c.value}}}))
            << c.name << " in a list";
    }
    // The empty map has no members to separate and is not covered by the table, where each map has
    // at least one.
    EXPECT_EQ(JsonText::compact({}), qtCompact({}));
}
