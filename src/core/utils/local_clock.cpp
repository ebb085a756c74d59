#include "utils/local_clock.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace LocalClock {
namespace {

constexpr qint64 kMsPerHour = 3'600'000;
constexpr qint64 kMsPerDay = 86'400'000;
constexpr qint64 kEpochJulianDay = 2'440'588;
// Readings outside these years go to QDateTime, which treats times beyond the
// C library's range in its own way.
constexpr int kFirstYear = 1971;
constexpr int kLastYear = 2036;

qint64 floorDiv(qint64 value, qint64 divisor) { return value >= 0 ? value / divisor : (value - divisor + 1) / divisor; }

int slowOffsetSeconds(qint64 epochMs) { return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::LocalTime).offsetFromUtc(); }

// One UTC hour: the offset before `switchMs` and from it on. Zones change their
// offset at most once within an hour; an hour without a change has its end as
// `switchMs`.
struct Hour {
    qint64 index = std::numeric_limits<qint64>::min();
    quint64 generation = 0; // the cache's generation it was filled in
    qint64 switchMs = 0;
    int before = 0;
    int after = 0;
};

// Slots for about three and a half years of hours: a report's stored times
// span years, and a smaller table had them evict one another on every row.
constexpr size_t kKeptHours = size_t(1) << 15;

// Dropping the kept hours is a new generation: an hour filled in an earlier
// one counts as empty, so no table is cleared on the way.
struct Cache {
    std::string zone;
    bool zoneSet = false;
    bool started = false;
    qint64 startedAt = 0;
    quint64 generation = 0;
    std::vector<Hour> hours = std::vector<Hour>(kKeptHours);
};

qint64 monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// The calling thread's kept offsets, dropped when `TZ` changes or a second has
// passed since they were first kept (the system zone file may have changed).
Cache& cache() {
    thread_local Cache kept;
    const char* zone = std::getenv("TZ");
    const qint64 now = monotonicMs();
    const bool sameZone = (zone != nullptr) == kept.zoneSet && (!zone || kept.zone == zone);
    if (!kept.started || !sameZone || now - kept.startedAt >= 1000) {
        ++kept.generation;
        kept.zoneSet = zone != nullptr;
        kept.zone = zone ? zone : "";
        kept.started = true;
        kept.startedAt = now;
    }
    return kept;
}

void fill(Hour& hour, qint64 index, quint64 generation) {
    const qint64 start = index * kMsPerHour;
    hour.index = index;
    hour.generation = generation;
    hour.before = slowOffsetSeconds(start);
    // Offsets change on whole seconds: the hour's last second tells whether it changes.
    hour.after = slowOffsetSeconds(start + kMsPerHour - 1000);
    hour.switchMs = start + kMsPerHour;
    if (hour.before == hour.after) return;
    // The first second with the new offset.
    qint64 low = start / 1000, high = (start + kMsPerHour - 1000) / 1000;
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        (slowOffsetSeconds(middle * 1000) == hour.before ? low : high) = middle;
    }
    hour.switchMs = high * 1000;
}

// A local reading's instant and the offset in force then.
struct Resolved {
    qint64 epochMs;
    int offset;
};

std::optional<Resolved> slowResolve(QDate date, QTime time) {
    const QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid()) return std::nullopt;
    return Resolved{local.toMSecsSinceEpoch(), local.offsetFromUtc()};
}

int offsetIn(Cache& kept, qint64 epochMs) {
    const qint64 index = floorDiv(epochMs, kMsPerHour);
    Hour& hour = kept.hours[size_t(index & qint64(kept.hours.size() - 1))];
    if (hour.index != index || hour.generation != kept.generation) fill(hour, index, kept.generation);
    return epochMs < hour.switchMs ? hour.before : hour.after;
}

std::optional<Resolved> resolve(QDate date, QTime time) {
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    if (date.year() < kFirstYear || date.year() > kLastYear) return slowResolve(date, time);
    // The reading taken as if it were UTC: the instant is this minus the offset.
    const qint64 reading = (date.toJulianDay() - kEpochJulianDay) * kMsPerDay + time.msecsSinceStartOfDay();
    // Offsets run within a day of UTC, so these are the offsets in force just
    // before and just after the instant; a valid offset is one that holds at
    // the instant it gives.
    Cache& kept = cache();
    const int earlier = offsetIn(kept, reading - kMsPerDay);
    const int later = offsetIn(kept, reading + kMsPerDay);
    const bool earlierHolds = offsetIn(kept, reading - qint64(earlier) * 1000) == earlier;
    const bool laterHolds = later != earlier && offsetIn(kept, reading - qint64(later) * 1000) == later;
    // A reading that occurs twice takes its first occurrence: the larger offset.
    if (earlierHolds && laterHolds) {
        const int first = std::max(earlier, later);
        return Resolved{reading - qint64(first) * 1000, first};
    }
    if (earlierHolds || laterHolds) {
        const int offset = earlierHolds ? earlier : later;
        return Resolved{reading - qint64(offset) * 1000, offset};
    }
    // A skipped reading, which QDateTime calls invalid.
    return slowResolve(date, time);
}

} // namespace

int offsetSeconds(qint64 epochMs) { return offsetIn(cache(), epochMs); }

std::optional<qint64> epochMs(QDate date, QTime time) {
    const auto resolved = resolve(date, time);
    if (!resolved) return std::nullopt;
    return resolved->epochMs;
}

QDate date(qint64 epochMs) {
    return QDate::fromJulianDay(floorDiv(epochMs + qint64(offsetSeconds(epochMs)) * 1000, kMsPerDay) + kEpochJulianDay);
}

QDateTime dateTime(qint64 epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::OffsetFromUTC, offsetSeconds(epochMs));
}

QDateTime dateTime(QDate date, QTime time) {
    const auto resolved = resolve(date, time);
    if (!resolved) return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(resolved->epochMs, Qt::OffsetFromUTC, resolved->offset);
}

} // namespace LocalClock
