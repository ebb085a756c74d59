/*
 * Turns a period key into local start and end times, with an earlier range to compare against, and
 * reads raw row values into numbers, times and a deleted flag. resolve takes the clock once, picks
 * both ranges by the key and labels the result. The ranges are half open, so a moment on a shared
 * bound falls in the later range only. Tests against a range go through Instants, which compares
 * milliseconds since the epoch. The readers at the end turn unusable values into 0, an invalid
 * time or none instead of failing.
 */
#include "statistics/statistics_period.h"

#include "errors/tavlem_error.h"
#include "money/money.h"
#include "utils/time_text.h"

#include <QTimeZone>

namespace {

// Day arithmetic on the calendar, not in multiples of 24 hours: day 0 is the
// last day of the previous month, month 0 the December before.
QDate dayOffset(const QDate& day, int days) { return day.addDays(days); }

QDateTime midnight(const QDate& day) { return QDateTime(day, QTime(0, 0)); }

// Keeps the clock time, so a period still running is compared with an equally unfinished one.
QDateTime sameClockDaysAway(const QDateTime& now, int days) { return QDateTime(now.date().addDays(days), now.time()); }

} // namespace

bool StatisticsRange::Instants::contains(std::optional<qint64> at) const {
    // A missing time is outside even a range open at both ends, so the order of these tests
    // matters.
    if (!at) return false;
    if (start && *at < *start) return false;
    return !end || *at < *end;
}

StatisticsRange::Instants StatisticsRange::instants() const {
    const auto instant = [](const QDateTime& time) {
        return time.isValid() ? std::optional<qint64>(time.toMSecsSinceEpoch()) : std::nullopt;
    };
    return {instant(start), instant(end)};
}

bool StatisticsRange::contains(const QDateTime& time) const {
    return instants().contains(time.isValid() ? std::optional<qint64>(time.toMSecsSinceEpoch()) : std::nullopt);
}

QString StatisticsPeriod::labelOf(const QString& key) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("today"), QStringLiteral("اليوم")},
        {QStringLiteral("yesterday"), QStringLiteral("أمس")},
        {QStringLiteral("this_week"), QStringLiteral("هذا الأسبوع")},
        {QStringLiteral("week"), QStringLiteral("آخر 7 أيام")},
        {QStringLiteral("this_month"), QStringLiteral("هذا الشهر")},
        {QStringLiteral("month"), QStringLiteral("آخر 30 يومًا")},
        {QStringLiteral("all"), QStringLiteral("كل الفترات")},
        {QStringLiteral("custom"), QStringLiteral("فترة مخصصة")},
    };
    // A key outside the table gives an empty label.
    return labels.value(key);
}

StatisticsPeriod StatisticsPeriod::resolve(const QString& key, const QDateTime& from, const QDateTime& to,
                                           const QDateTime& reference) {
    // Converted to local time before the date is taken, as the same instant can fall on another
    // day in another zone.
    const QDateTime now = (reference.isValid() ? reference : QDateTime::currentDateTime()).toLocalTime();
    const QDate day = now.date();
    const QDateTime today = midnight(day);
    StatisticsPeriod period;
    period.key = key;

    if (key == QLatin1String("all")) {
        period.current = {};
    } else if (key == QLatin1String("yesterday")) {
        period.current = {midnight(dayOffset(day, -1)), today};
        period.previous = StatisticsRange{midnight(dayOffset(day, -2)), midnight(dayOffset(day, -1))};
    } else if (key == QLatin1String("this_week")) {
        // Qt counts Monday as 1 and Sunday as 7, so Saturday gives 0, Sunday 1 and Friday 6: the
        // week starts on Saturday.
        const int sinceSaturday = (day.dayOfWeek() + 1) % 7;
        period.current = {midnight(dayOffset(day, -sinceSaturday)), now};
        period.previous = StatisticsRange{midnight(dayOffset(day, -sinceSaturday - 7)), sameClockDaysAway(now, -7)};
    } else if (key == QLatin1String("week")) {
        // Today counts as one of the seven days. On the 20th this runs from the 14th, and the
        // previous range from the 7th to the 13th at the same clock time.
        period.current = {midnight(dayOffset(day, -6)), now};
        period.previous = StatisticsRange{midnight(dayOffset(day, -13)), sameClockDaysAway(now, -7)};
    } else if (key == QLatin1String("this_month")) {
        const QDate first(day.year(), day.month(), 1);
        const QDate previousFirst = first.addMonths(-1);
        period.current = {midnight(first), now};
        // The previous month ends at the same day and time where it has that day. On 31 March,
        // February is too short, so the whole of February is compared, up to midnight of 1 March.
        const QDateTime previousEnd =
            previousFirst.daysInMonth() >= day.day()
                ? QDateTime(QDate(previousFirst.year(), previousFirst.month(), day.day()), now.time())
                : midnight(first);
        period.previous = StatisticsRange{midnight(previousFirst), previousEnd};
    } else if (key == QLatin1String("month")) {
        period.current = {midnight(dayOffset(day, -29)), now};
        period.previous = StatisticsRange{midnight(dayOffset(day, -59)), sameClockDaysAway(now, -30)};
    } else if (key == QLatin1String("custom")) {
        if (!from.isValid() || !to.isValid())
            throw InvalidArgumentError(QStringLiteral("اختر تاريخ ووقت البداية والنهاية"));
        const QDateTime start = from.toLocalTime();
        const QDateTime end = to.toLocalTime();
        if (!(end > start)) throw InvalidArgumentError(QStringLiteral("وقت النهاية يجب أن يكون بعد وقت البداية"));
        period.current = {start, end};
        // The same length directly before: 10:00 to 14:00 is compared with 06:00 to 10:00.
        period.previous = StatisticsRange{start.addMSecs(-start.msecsTo(end)), start};
    } else {
        // The key is replaced too, so that the label matches the range used.
        period.key = QStringLiteral("today");
        period.current = {today, now};
        period.previous = StatisticsRange{midnight(dayOffset(day, -1)), sameClockDaysAway(now, -1)};
    }
    period.label = labelOf(period.key);
    return period;
}

double statisticsNumber(const QVariant& value) {
    if (Money::isNumber(value)) return value.toDouble();
    if (value.typeId() == QMetaType::Bool || value.isNull()) return 0.0;
    bool ok = false;
    // Blanks around the digits are accepted: " 12.5 " reads as 12.5, while text that is no number
    // gives 0.
    const double parsed = value.toString().trimmed().toDouble(&ok);
    return ok ? parsed : 0.0;
}

QDateTime statisticsDate(const QVariant& value) {
    if (value.isNull() || !value.isValid()) return {};
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().toLocalTime();
    const auto parsed = TimeText::parse(value.toString());
    return parsed ? parsed->toLocalTime() : QDateTime();
}

std::optional<qint64> statisticsInstant(const QVariant& value) {
    if (value.isNull() || !value.isValid()) return std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime time = value.toDateTime();
        return time.isValid() ? std::optional<qint64>(time.toMSecsSinceEpoch()) : std::nullopt;
    }
    return TimeText::epochMs(value.toString());
}

bool statisticsDeleted(const QVariantMap& row) {
    const QVariant value = row.value(QStringLiteral("is_deleted"));
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // A number marks the row deleted only when it is exactly 1; 0 or 2 does not.
    return Money::isNumber(value) && value.toDouble() == 1.0;
}
