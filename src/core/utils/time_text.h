#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

// The one text form of times: ISO-8601 with milliseconds, "Z" for UTC and no
// zone designator for local times.
namespace TimeText {

// "yyyy-MM-ddTHH:mm:ss.zzz", followed by "Z" when the time is UTC.
QString format(const QDateTime& time);

// Accepts a date with an optional time (after "T" or a blank), an optional
// fraction and an optional zone (Z or ±hh[:mm]). Zoned texts give UTC times,
// the others local times. Anything else gives no time.
std::optional<QDateTime> parse(const QString& text);

// The instant parse() gives (ms since the epoch), with local readings converted
// through LocalClock: the same instant, but without the C library's zone
// lookup per value (a repeated local hour reads as its first occurrence).
std::optional<qint64> epochMs(const QString& text);

} // namespace TimeText

// The stored text of a date-time (absent stays absent), as the customer map form writes it.
std::optional<QString> dateTimeToFirestore(const std::optional<QDateTime>& dateTime);
