#include "local_db/store_time.h"

#include "utils/time_text.h"

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace StoreTime {

QString text(const QDateTime& time) {
    if (time.timeSpec() == Qt::OffsetFromUTC || time.timeSpec() == Qt::TimeZone) return TimeText::format(time.toUTC());
    return TimeText::format(time);
}

QString localNow() {
    // A local-time conversion asks the C library, which checks the zone file
    // on every call; a pull stamps thousands of rows. The zone's offset cannot
    // change within one UTC second (zone rules move on whole seconds) unless
    // the process switches zones, and the text cannot change within one
    // millisecond.
    struct Cache {
        std::optional<std::string> zone;
        qint64 second = std::numeric_limits<qint64>::min();
        qint64 offsetMs = 0;
        qint64 ms = std::numeric_limits<qint64>::min();
        QString text;
    };
    thread_local Cache cache;
    const char* zoneVariable = std::getenv("TZ");
    const std::optional<std::string> zone = zoneVariable ? std::optional<std::string>(zoneVariable) : std::nullopt;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (zone != cache.zone) cache = Cache{zone};
    if (ms == cache.ms) return cache.text;
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != cache.second) {
        cache.offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime).offsetFromUtc()) * 1000;
        cache.second = second;
    }
    // The local wall-clock reading: a UTC time shifted by the offset, its "Z" dropped.
    cache.text = TimeText::format(QDateTime::fromMSecsSinceEpoch(ms + cache.offsetMs, Qt::UTC)).chopped(1);
    cache.ms = ms;
    return cache.text;
}

QString utcNow() { return TimeText::format(QDateTime::currentDateTimeUtc()); }

} // namespace StoreTime
