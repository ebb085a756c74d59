#pragma once

#include <QString>

// A signed figure inside right-to-left text keeps its sign on the left
// ("-1,500.00", not "1,500.00-"): a left-to-right mark before the sign makes
// the sign and the digits one left-to-right run.
inline QString signedFigure(const QString& figure) {
    return figure.startsWith(QLatin1Char('-')) || figure.startsWith(QLatin1Char('+')) ? QChar(0x200E) + figure : figure;
}
