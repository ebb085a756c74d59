#pragma once

#include <QDateTime>
#include <QString>

// Time texts as the local tables hold them: ISO-8601 with milliseconds; UTC
// times end with "Z", local times carry no zone designator.
namespace StoreTime {

// A date-time in its own zone: "Z" for UTC, nothing for local time.
QString text(const QDateTime& time);
// The present as local time text (store rows).
QString localNow();
// The present as UTC time text (outbox rows, audit times).
QString utcNow();

} // namespace StoreTime
