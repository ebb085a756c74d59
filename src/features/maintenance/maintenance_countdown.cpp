/*
 * Turns the delivery text of a job into a local time, counts what is left until then, and formats
 * both. remainingSeconds() parses the text again on each call and keeps no state, and
 * formatDuration() renders such a count. deliveryText() writes a form that parseDeliveryDate()
 * reads back, less the seconds.
 */
#include "features/maintenance/maintenance_countdown.h"

#include <QRegularExpression>

namespace MaintenanceCountdown {

std::optional<QDateTime> parseDeliveryDate(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!iso.isValid()) {
        const QDate day = QDate::fromString(trimmed, Qt::ISODate);
        if (day.isValid()) iso = day.startOfDay();
    }
    // Text with a UTC mark or an offset is converted here, so callers get local time either way.
    if (iso.isValid()) return iso.toLocalTime();
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{1,2})/(\d{1,2})/(\d{4})(?:\s*-\s*(\d{1,2}):(\d{1,2}))?$)"));
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch()) return std::nullopt;
    // Built from the first of the month so that out-of-range parts roll over.
    QDateTime at(QDate(match.captured(3).toInt(), 1, 1), QTime(0, 0));
    // 31/2/2025 starts at 1 January, moves one month to 1 February, then 30 days to 3 March. A
    // missing time captures as empty text, which toInt() reads as 0, so midnight stays.
    at = at.addMonths(match.captured(2).toInt() - 1).addDays(match.captured(1).toInt() - 1);
    at = at.addSecs(qint64(match.captured(4).toInt()) * 3600 + qint64(match.captured(5).toInt()) * 60);
    return at;
}

qint64 remainingSeconds(const QString& deliveryText, const QDateTime& now) {
    const auto at = parseDeliveryDate(deliveryText);
    if (!at) return 0;
    return std::max<qint64>(0, now.secsTo(*at));
}

QString formatDuration(qint64 seconds) {
    // 3661 gives "01:01:01", and 90061 gives "1:01:01:01".
    const qint64 days = seconds / 86400;
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    const QString clock =
        two(seconds / 3600 % 24) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') + two(seconds % 60);
    return days > 0 ? QString::number(days) + QLatin1Char(':') + clock : clock;
}

QString deliveryText(const QDateTime& at) {
    return QStringLiteral("%1/%2/%3 - %4:%5")
        .arg(at.date().day())
        .arg(at.date().month())
        .arg(at.date().year())
        .arg(at.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(at.time().minute(), 2, 10, QLatin1Char('0'));
}

} // namespace MaintenanceCountdown
