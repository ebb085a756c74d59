#pragma once

#include <QString>
#include <QTime>

// A signed figure inside right-to-left text keeps its sign on the left
// ("-1,500.00", not "1,500.00-"): a left-to-right mark before the sign makes
// the sign and the digits one left-to-right run.
inline QString signedFigure(const QString& figure) {
    return figure.startsWith(QLatin1Char('-')) || figure.startsWith(QLatin1Char('+')) ? QChar(0x200E) + figure : figure;
}

// A time on the 12-hour clock the sheets use: "09:05 ص", "12:56 ص" for 00:56,
// "01:30 م" for 13:30.
inline QString clockText(const QTime& time) {
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("ص") : QStringLiteral("م"));
}
