#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QtGlobal>
#include <optional>

// Local wall-clock readings and instants (milliseconds since the epoch) of the
// system zone, with the same answers as QDateTime's Qt::LocalTime, but without
// asking the C library for every value: it checks the zone file on each call,
// and a report converts tens of thousands of stored times.
//
// The zone's offset is kept per UTC hour (with the second it changes inside
// that hour, if it does), per thread. The kept offsets follow a change of `TZ`
// at once and a change of the system zone within a second.
namespace LocalClock {

// The zone's offset from UTC at an instant, in seconds.
int offsetSeconds(qint64 epochMs);

// The instant of a local reading, as QDateTime(date, time, Qt::LocalTime)
// gives it; none where that is invalid (a reading a change to summer time
// skips, an invalid date or time). A reading that occurs twice (the hour
// repeated when summer time ends) is taken at its first occurrence; QDateTime's
// own choice there depends on the C library's previous conversion.
std::optional<qint64> epochMs(QDate date, QTime time);

// The local date of an instant.
QDate date(qint64 epochMs);

// An instant as a local reading: same date(), time() and instant as the
// Qt::LocalTime form, carried as a fixed offset (Qt::OffsetFromUTC; Qt::UTC
// where the offset is 0) so that it compares and converts without the zone
// rules. Format it by its date() and time(), not as a UTC time.
QDateTime dateTime(qint64 epochMs);

// QDateTime(date, time, Qt::LocalTime) in the fixed-offset form of dateTime();
// an invalid QDateTime where that one is invalid.
QDateTime dateTime(QDate date, QTime time);

} // namespace LocalClock
