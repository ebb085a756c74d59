#include "utils/local_clock.h"
#include "local_zone.h"

#include <gtest/gtest.h>

namespace {

// Zones written as rules, so that no zone files are needed; each changes its
// offset at a time of day that matters to a shop.
struct LocalClockZone {
    const char* rule;
    QDate firstDay; // readings are swept over this day and the next
};

const LocalClockZone kLocalClockZones[] = {
    // Summer time starts at midnight of the last Friday of April (00:00 is
    // skipped) and ends at the end of the last Thursday of October (23:00 repeats).
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", QDate(2026, 4, 23)},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", QDate(2026, 10, 29)},
    // Central Europe: 02:00 skipped in March, 02:00 repeated in October.
    {"CET-1CEST,M3.5.0,M10.5.0/3", QDate(2026, 3, 28)},
    {"CET-1CEST,M3.5.0,M10.5.0/3", QDate(2026, 10, 24)},
    // Behind UTC, and a southern summer across the new year, changing at midnight.
    {"EST5EDT,M3.2.0,M11.1.0", QDate(2026, 3, 7)},
    {"<-03>3<-02>,M11.1.0/0,M2.3.0/0", QDate(2026, 10, 31)},
    {"<-03>3<-02>,M11.1.0/0,M2.3.0/0", QDate(2027, 2, 20)},
    // Half-hour changes, the October one in the middle of a UTC hour.
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", QDate(2026, 4, 4)},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", QDate(2026, 10, 3)},
    // No change at all, and UTC itself.
    {"<+03>-3", QDate(2026, 12, 31)},
    {"UTC0", QDate(2026, 6, 1)},
};

} // namespace

// Every reading of two days around each change, every 10 minutes plus the
// change's neighbours, against QDateTime's own local time; then the instants.
TEST(LocalClock, AgreesWithQDateTimeAcrossOffsetChanges) {
    for (const auto& zoneCase : kLocalClockZones) {
        ScopedTimeZone zone(zoneCase.rule);
        for (int day = 0; day < 3; ++day) {
            const QDate date = zoneCase.firstDay.addDays(day);
            for (int minute = 0; minute < 24 * 60; minute += 10) {
                for (const int ms : {0, 59'999}) {
                    const QTime time = QTime::fromMSecsSinceStartOfDay(minute * 60'000 + ms);
                    QDateTime expected(date, time, Qt::LocalTime);
                    // QDateTime's choice for a repeated reading depends on its
                    // previous conversion: the first occurrence is expected.
                    for (const qint64 shift : {-3'600'000LL, -1'800'000LL}) {
                        if (!expected.isValid()) break;
                        const QDateTime other =
                            QDateTime::fromMSecsSinceEpoch(expected.toMSecsSinceEpoch() + shift, Qt::LocalTime);
                        if (other.date() == date && other.time() == time) expected = other;
                    }
                    const QDateTime got = LocalClock::dateTime(date, time);
                    const QString where = QStringLiteral("%1 %2 %3")
                                              .arg(QString::fromLatin1(zoneCase.rule), date.toString(Qt::ISODate),
                                                   time.toString(u"HH:mm:ss.zzz"));
                    ASSERT_EQ(got.isValid(), expected.isValid()) << where.toStdString();
                    ASSERT_EQ(LocalClock::epochMs(date, time).has_value(), expected.isValid()) << where.toStdString();
                    if (!expected.isValid()) continue;
                    EXPECT_EQ(got.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch()) << where.toStdString();
                    EXPECT_EQ(*LocalClock::epochMs(date, time), expected.toMSecsSinceEpoch()) << where.toStdString();
                    EXPECT_EQ(got.date(), date) << where.toStdString();
                    EXPECT_EQ(got.time(), time) << where.toStdString();
                    EXPECT_EQ(got.offsetFromUtc(), expected.offsetFromUtc()) << where.toStdString();
                }
            }
        }
        const qint64 from = QDateTime(zoneCase.firstDay, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        for (qint64 at = from - 3'600'000; at < from + 4 * 86'400'000LL; at += 7 * 60'000 + 1) {
            for (const qint64 instant : {at, at - at % 3'600'000, at - at % 3'600'000 - 1}) {
                const QDateTime expected = QDateTime::fromMSecsSinceEpoch(instant, Qt::LocalTime);
                const QDateTime got = LocalClock::dateTime(instant);
                ASSERT_EQ(LocalClock::offsetSeconds(instant), expected.offsetFromUtc())
                    << zoneCase.rule << " " << instant;
                EXPECT_EQ(LocalClock::date(instant), expected.date()) << zoneCase.rule << " " << instant;
                EXPECT_EQ(got.date(), expected.date()) << zoneCase.rule << " " << instant;
                EXPECT_EQ(got.time(), expected.time()) << zoneCase.rule << " " << instant;
                EXPECT_EQ(got.toMSecsSinceEpoch(), instant);
            }
        }
    }
}

// Midnight and the skipped and repeated readings, written out.
TEST(LocalClock, MidnightAndChangedHours) {
    const struct {
        const char* rule;
        const char* reading;
        const char* utc; // empty: the reading does not exist
    } cases[] = {
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-04-23T00:00:00", "2026-04-22T22:00:00"},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-04-24T00:00:00", ""},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-04-24T00:59:59", ""},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-04-24T01:00:00", "2026-04-23T22:00:00"},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-10-30T00:00:00", "2026-10-29T22:00:00"},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-10-29T22:59:59", "2026-10-29T19:59:59"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T02:30:00", ""},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T03:00:00", "2026-03-29T01:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T00:00:00", "2026-10-24T22:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T02:00:00", "2026-10-25T00:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T02:59:59", "2026-10-25T00:59:59"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25T03:00:00", "2026-10-25T02:00:00"},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2026-10-29T23:30:00", "2026-10-29T20:30:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-26T00:00:00", "2026-10-25T23:00:00"},
        {"<-03>3<-02>,M11.1.0/0,M2.3.0/0", "2026-11-01T00:00:00", ""},
        {"<-03>3<-02>,M11.1.0/0,M2.3.0/0", "2026-11-01T01:00:00", "2026-11-01T03:00:00"},
        {"<+03>-3", "2027-01-01T00:00:00", "2026-12-31T21:00:00"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.rule);
        const QDateTime reading = QDateTime::fromString(QString::fromLatin1(c.reading), Qt::ISODate);
        const auto instant = LocalClock::epochMs(reading.date(), reading.time());
        if (*c.utc == '\0') {
            EXPECT_FALSE(instant) << c.rule << " " << c.reading;
            EXPECT_FALSE(LocalClock::dateTime(reading.date(), reading.time()).isValid()) << c.reading;
            continue;
        }
        ASSERT_TRUE(instant) << c.rule << " " << c.reading;
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(*instant, Qt::UTC).toString(u"yyyy-MM-ddTHH:mm:ss").toStdString(),
                  c.utc)
            << c.rule << " " << c.reading;
        EXPECT_EQ(LocalClock::date(*instant), reading.date()) << c.reading;
    }
}

// A change of zone between two readings is followed at once, on the kept hours too.
TEST(LocalClock, FollowsAChangeOfZone) {
    const QDate day(2026, 7, 1);
    const struct {
        const char* rule;
        qint64 offsetHours;
    } zones[] = {{"<+03>-3", 3}, {"EST5EDT,M3.2.0,M11.1.0", -4}, {"<+03>-3", 3}, {"UTC0", 0}};
    for (const auto& z : zones) {
        ScopedTimeZone zone(z.rule);
        EXPECT_EQ(*LocalClock::epochMs(day, QTime(12, 0)),
                  QDateTime(day, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch() - z.offsetHours * 3'600'000)
            << z.rule;
    }
}
