#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The promised delivery time of a job and what is left of it.
namespace MaintenanceCountdown {

// An ISO date-time, else "d/m/yyyy" with an optional " - h:mm" (local time;
// values out of range roll over); none for anything else.
std::optional<QDateTime> parseDeliveryDate(const QString& text);
// Whole seconds from `now` to the delivery time; 0 when none or past.
qint64 remainingSeconds(const QString& deliveryText, const QDateTime& now);
// "hh:mm:ss" under a day, else "d:hh:mm:ss".
QString formatDuration(qint64 seconds);
// "d/m/yyyy - hh:mm", the form the receive form writes.
QString deliveryText(const QDateTime& at);

} // namespace MaintenanceCountdown
