/*
 * Checks how a period key plus a clock reading becomes a current range and the earlier range it is
 * compared with, and how loosely typed stored values become numbers, flags and dates. Resolved
 * periods are compared field by field with expected calendar times, all parsed by one helper that
 * reads local time, so tests that depend on a zone install it before parsing. The later tests
 * cover range membership at its edges, the refusal of unusable custom bounds, and the agreement
 * between dates and their millisecond instants when the clocks change.
 */
#include "statistics/statistics_period.h"
#include "core/utils/local_zone.h"
#include "errors/tavlem_error.h"

#include <gtest/gtest.h>
#include <QTimeZone>

namespace {

// A text without an offset is read as local time, so the zone in force at the call decides which
// instant it means.
QDateTime when(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); }

struct PeriodCase {
    const char* key;
    const char* now;
    const char* currentStart;
    const char* currentEnd;
    const char* previousStart;
    const char* previousEnd;
    // Equals the requested key except for an unknown one: "quarter" resolves to "today".
    const char* resolvedKey;
};

} // namespace

TEST(StatisticsPeriodTest, KeysResolveToCalendarRanges) {
    // Must be in place before the first when() below, which reads the local zone.
    ScopedTimeZone zone(kPlusThree);
    // The previous range normally covers the same elapsed time one period earlier. A month is the
    // exception when the one before is shorter: on March 31 at 12:00, 30.5 days counted from
    // February 1 would run into March, so the range stops at March 1. "week" and "month" count 7
    // and 30 calendar days including today, unlike "this_week" and "this_month", which start at a
    // calendar boundary.
    const PeriodCase cases[] = {
        // Sunday: the week began on Saturday.
        {"this_week", "2025-06-15T10:00:00", "2025-06-14T00:00:00", "2025-06-15T10:00:00", "2025-06-07T00:00:00",
         "2025-06-08T10:00:00", "this_week"},
        {"this_week", "2025-06-14T08:00:00", "2025-06-14T00:00:00", "2025-06-14T08:00:00", "2025-06-07T00:00:00",
         "2025-06-07T08:00:00", "this_week"},
        {"this_week", "2025-06-20T08:00:00", "2025-06-14T00:00:00", "2025-06-20T08:00:00", "2025-06-07T00:00:00",
         "2025-06-13T08:00:00", "this_week"},
        {"this_month", "2026-01-01T09:00:00", "2026-01-01T00:00:00", "2026-01-01T09:00:00", "2025-12-01T00:00:00",
         "2025-12-01T09:00:00", "this_month"},
        {"this_month", "2025-03-31T12:00:00", "2025-03-01T00:00:00", "2025-03-31T12:00:00", "2025-02-01T00:00:00",
         "2025-03-01T00:00:00", "this_month"},
        {"this_month", "2025-03-15T12:30:00", "2025-03-01T00:00:00", "2025-03-15T12:30:00", "2025-02-01T00:00:00",
         "2025-02-15T12:30:00", "this_month"},
        {"yesterday", "2025-03-01T12:00:00", "2025-02-28T00:00:00", "2025-03-01T00:00:00", "2025-02-27T00:00:00",
         "2025-02-28T00:00:00", "yesterday"},
        {"week", "2025-06-15T10:00:00", "2025-06-09T00:00:00", "2025-06-15T10:00:00", "2025-06-02T00:00:00",
         "2025-06-08T10:00:00", "week"},
        {"month", "2025-06-30T10:00:00", "2025-06-01T00:00:00", "2025-06-30T10:00:00", "2025-05-02T00:00:00",
         "2025-05-31T10:00:00", "month"},
        {"today", "2025-06-15T00:00:00", "2025-06-15T00:00:00", "2025-06-15T00:00:00", "2025-06-14T00:00:00",
         "2025-06-14T00:00:00", "today"},
        {"quarter", "2025-06-15T10:00:00", "2025-06-15T00:00:00", "2025-06-15T10:00:00", "2025-06-14T00:00:00",
         "2025-06-14T10:00:00", "today"},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " at " + c.now);
        // The clock is passed in, so the expected ranges do not depend on the day the test runs.
        const StatisticsPeriod period = StatisticsPeriod::resolve(QString::fromLatin1(c.key), {}, {}, when(c.now));
        EXPECT_EQ(period.key, QString::fromLatin1(c.resolvedKey));
        EXPECT_EQ(period.current.start, when(c.currentStart));
        EXPECT_EQ(period.current.end, when(c.currentEnd));
        // Stops here when there is no previous range, because the next lines dereference it.
        ASSERT_TRUE(period.previous.has_value());
        EXPECT_EQ(period.previous->start, when(c.previousStart));
        EXPECT_EQ(period.previous->end, when(c.previousEnd));
    }
    // No clock is given here, which is fine because only the label is compared.
    EXPECT_EQ(StatisticsPeriod::resolve(QStringLiteral("quarter")).label, QStringLiteral("اليوم"));
    // An unlimited period has nothing before it to compare with.
    const StatisticsPeriod all = StatisticsPeriod::resolve(QStringLiteral("all"));
    EXPECT_FALSE(all.previous.has_value());
    EXPECT_TRUE(all.current.contains(when("1999-01-01T00:00:00")));
}

TEST(StatisticsPeriodTest, CustomRangeComparesWithTheSpanBeforeItAndRefusesBadBounds) {
    // The previous span has the same length and ends where the custom one starts: 10:00 to 12:00
    // is compared with 08:00 to 10:00.
    const StatisticsPeriod custom =
        StatisticsPeriod::resolve(QStringLiteral("custom"), when("2025-06-15T10:00:00"), when("2025-06-15T12:00:00"));
    EXPECT_EQ(custom.previous->start, when("2025-06-15T08:00:00"));
    EXPECT_EQ(custom.previous->end, when("2025-06-15T10:00:00"));
    EXPECT_EQ(custom.label, QStringLiteral("فترة مخصصة"));

    // An end equal to the start is refused as well as a missing bound, and the two faults have
    // different messages.
    const struct {
        QDateTime from, to;
        QString message;
    } refused[] = {
        {when("2025-06-15T10:00:00"), when("2025-06-15T10:00:00"),
         QStringLiteral("وقت النهاية يجب أن يكون بعد وقت البداية")},
        {when("2025-06-15T10:00:00"), {}, QStringLiteral("اختر تاريخ ووقت البداية والنهاية")},
        {{}, when("2025-06-15T10:00:00"), QStringLiteral("اختر تاريخ ووقت البداية والنهاية")},
    };
    for (const auto& c : refused) {
        try {
            StatisticsPeriod::resolve(QStringLiteral("custom"), c.from, c.to);
            // Reached only when resolve did not throw.
            ADD_FAILURE() << "accepted " << c.message.toStdString();
        } catch (const InvalidArgumentError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }

    // The range is half-open: its start belongs to it, its end does not, and a null date is in no
    // range.
    const StatisticsRange range{when("2025-06-15T10:00:00"), when("2025-06-15T12:00:00")};
    EXPECT_TRUE(range.contains(when("2025-06-15T10:00:00")));
    EXPECT_FALSE(range.contains(when("2025-06-15T12:00:00")));
    EXPECT_FALSE(range.contains({}));
}

TEST(StatisticsPeriodTest, ReadersTolerateAnyValue) {
    // Blanks around a number are ignored, and whatever cannot be read as a number counts as 0, the
    // text "true" included.
    const struct {
        QVariant value;
        double number;
    } numbers[] = {{QStringLiteral(" 12.5 "), 12.5},
                   {QStringLiteral("abc"), 0},
                   {QVariant(), 0},
                   {3, 3.0},
                   {QStringLiteral("true"), 0},
                   {2.25, 2.25}};
    for (const auto& c : numbers)
        EXPECT_DOUBLE_EQ(statisticsNumber(c.value), c.number) << c.value.toString().toStdString();

    // A numeric 1 marks a deleted row whether stored as integer or double, but the text "1" does
    // not.
    const struct {
        QVariant value;
        bool deleted;
    } flags[] = {{true, true},
                 {1, true},
                 {1.0, true},
                 {0, false},
                 {QVariant(), false},
                 {false, false},
                 {QStringLiteral("1"), false}};
    for (const auto& c : flags)
        EXPECT_EQ(statisticsDeleted({{QStringLiteral("is_deleted"), c.value}}), c.deleted)
            << c.value.toString().toStdString();
    EXPECT_FALSE(statisticsDeleted({}));

    // A date alone means local midnight, a text with an offset is converted to local time, and a
    // day-first date is rejected rather than guessed.
    EXPECT_EQ(statisticsDate(QStringLiteral("2024-06-05")), QDateTime(QDate(2024, 6, 5), QTime(0, 0)));
    EXPECT_EQ(statisticsDate(QStringLiteral("2024-06-05T10:00:00Z")),
              QDateTime(QDate(2024, 6, 5), QTime(10, 0), Qt::UTC).toLocalTime());
    EXPECT_FALSE(statisticsDate(QStringLiteral("05/06/2024")).isValid());
}

// The instants the load cuts and compares by are those of the dates it shows,
// around a change of summer time too; so is the range test by instants.
TEST(StatisticsPeriodTest, InstantsAgreeWithTheDates) {
    // A zone one hour ahead of UTC with summer time from the last Sunday of March to the last
    // Sunday of October. In 2026 those are March 29 and October 25, the days used below.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Includes 02:30 on March 29, which the spring change skips, and forms with a fraction, a UTC
    // mark or a ready QDateTime.
    const QVariant values[] = {QVariant(),
                               QVariant(QStringLiteral("bad")),
                               QVariant(QStringLiteral("2026-03-29T02:30:00")),
                               QVariant(QStringLiteral("2026-03-29T03:00:00")),
                               QVariant(QStringLiteral("2026-10-25T01:59:59.5")),
                               QVariant(QStringLiteral("2026-10-25T03:00:00")),
                               QVariant(QStringLiteral("2026-10-25T01:30:00Z")),
                               QVariant(QStringLiteral("2026-10-25 12:00")),
                               QVariant(QDateTime(QDate(2026, 10, 25), QTime(4, 0), Qt::UTC))};
    // Covers 13 hours, not 12, because the clocks go back within it.
    const StatisticsRange range{QDateTime(QDate(2026, 10, 25), QTime(0, 0)),
                                QDateTime(QDate(2026, 10, 25), QTime(12, 0))};
    for (const QVariant& value : values) {
        const QDateTime date = statisticsDate(value);
        const auto instant = statisticsInstant(value);
        // Both readers must reject the same values; stopping here also guards the comparison of
        // the two.
        ASSERT_EQ(instant.has_value(), date.isValid()) << value.toString().toStdString();
        if (instant) {
            EXPECT_EQ(*instant, date.toMSecsSinceEpoch()) << value.toString().toStdString();
        }
        // A value without an instant has to fall outside, just as an invalid date does.
        EXPECT_EQ(range.instants().contains(instant), range.contains(date)) << value.toString().toStdString();
    }
}
