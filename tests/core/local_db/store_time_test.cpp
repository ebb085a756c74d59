#include "local_db/store_time.h"
#include "../utils/local_zone.h"
#include "utils/time_text.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {
// How far a local reading lies from the present, in seconds.
qint64 secondsFromNow(const QString& stamp) {
    const auto parsed = TimeText::parse(stamp);
    EXPECT_TRUE(parsed.has_value()) << stamp.toStdString();
    return parsed ? std::abs(parsed->secsTo(QDateTime::currentDateTime())) : 1000;
}
} // namespace

// Readings follow the process's zone, also when it switches zones between
// two readings of the same second.
TEST(StoreTimeTest, LocalNowIsTheZonesWallClockEvenRightAfterAZoneSwitch) {
    static const QRegularExpression zoneless(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"));
    for (const char* zone : {kPlusThree, "UTC0", "<-0530>5:30"}) {
        ScopedTimeZone scoped(zone);
        for (int reading = 0; reading < 3; ++reading) {
            const QString now = StoreTime::localNow();
            EXPECT_TRUE(zoneless.match(now).hasMatch()) << now.toStdString();
            EXPECT_LE(secondsFromNow(now), 2) << zone << " " << now.toStdString();
        }
    }
}
