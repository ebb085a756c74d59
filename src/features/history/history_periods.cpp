/*
 * Turns calendar days into ranges of local time with both ends inside, so a period's last day
 * counts up to 23:59:59.999.
 */
#include "features/history/history_periods.h"

HistoryRange HistoryRange::days(QDate first, QDate last) {
    return {QDateTime(first, QTime(0, 0), Qt::LocalTime), QDateTime(last, QTime(23, 59, 59, 999), Qt::LocalTime)};
}

namespace HistoryPeriods {

HistoryRange today(const QDateTime& now) { return HistoryRange::days(now.date(), now.date()); }

HistoryRange yesterday(const QDateTime& now) {
    const QDate day = now.addSecs(-24 * 3600).date();
    return HistoryRange::days(day, day);
}

HistoryRange thisWeek(const QDateTime& now) {
    // Qt counts Monday as 1 and Sunday as 7: a Thursday (4) goes back three days, a Monday none.
    const QDate monday = now.date().addDays(-(now.date().dayOfWeek() - 1));
    return HistoryRange::days(monday, monday.addDays(6));
}

HistoryRange thisMonth(const QDateTime& now) {
    const QDate first(now.date().year(), now.date().month(), 1);
    // One day before the first of the next month, which holds for months of 28 to 31 days.
    return HistoryRange::days(first, first.addMonths(1).addDays(-1));
}

QString customLabel(QDate first, QDate last) {
    const auto day = [](QDate date) {
        return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
    };
    return QStringLiteral("الفترة المعروضة: ") + day(first) + QStringLiteral(" → ") + day(last);
}

} // namespace HistoryPeriods
