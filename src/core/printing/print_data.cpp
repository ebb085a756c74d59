/*
 * Formats amounts and times as the texts that printed documents carry.
 */
#include "printing/print_data.h"

#include "money/money.h"

QString printMoney(double number) { return Money::cleanText(number); }

QString printDate(const std::optional<QDateTime>& time) {
    // An invalid time prints as empty, like an absent one.
    if (!time || !time->isValid()) return {};
    const QDate d = time->date();
    const QTime t = time->time();
    // Month 3 becomes 03; the year is not padded.
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}
