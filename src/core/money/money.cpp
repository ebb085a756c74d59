/*
 * Compares, rounds, divides, writes and reads amounts held as doubles. The functions keep no
 * state, and most of the writers build on text(), which fixes two decimals, differing in how they
 * treat whole amounts, negative zero and rounding. spread works in whole cents so that no cent is
 * lost between shares. readNumber goes the other way, from a loosely typed value to a finite
 * number for text input, with 0 for what it cannot read.
 */
#include "money/money.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace Money {

bool isZero(double amount) { return std::abs(amount) < kTolerance; }

bool nearlyEqual(double a, double b) { return std::abs(a - b) <= kTolerance; }

bool isSettled(double amount) { return std::abs(amount) <= kSettledBound; }

double roundToCents(double amount) {
    const double rounded = std::round(amount * 100) / 100;
    // -0.004 rounds to -0.0, which equals 0, so the plain 0.0 is returned and no minus sign
    // reaches the text.
    return rounded == 0 ? 0.0 : rounded;
}

double asWritten(double amount) { return text(amount).toDouble(); }

QList<double> spread(double amount, const QList<double>& weights) {
    // A negative amount is shared as its positive counterpart and then negated, so a refund splits
    // exactly like the sale; flooring negative cents directly would round the other way.
    if (amount < 0) {
        QList<double> shares = spread(-amount, weights);
        for (double& share : shares) share = -share;
        return shares;
    }
    QList<double> shares(weights.size(), 0.0);
    double whole = 0;
    for (double weight : weights) whole += std::max(weight, 0.0);
    // Written as a negation so that a NaN sum is refused along with 0, before it is used as a
    // divisor.
    if (!(whole > 0)) return shares;
    const qint64 cents = std::llround(amount * 100);
    QList<std::pair<double, qsizetype>> remainders;
    qint64 given = 0;
    for (qsizetype i = 0; i < weights.size(); ++i) {
        // For 10.00 over weights 1, 1, 1 each exact share is 333.33 cents, floored to 333; 999 are
        // given and one cent is left.
        const double exact = double(cents) * std::max(weights.at(i), 0.0) / whole;
        const qint64 floor = qint64(std::floor(exact));
        shares[i] = double(floor);
        given += floor;
        remainders.append({exact - double(floor), i});
    }
    // Stable, so equal remainders keep the order of the weights and the same input gives the same
    // split: here 3.34, 3.33, 3.33.
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (qsizetype i = 0; given < cents && i < remainders.size(); ++i, ++given) shares[remainders.at(i).second] += 1;
    for (double& share : shares) share = share / 100;
    return shares;
}

QString text(double amount) { return QString::number(amount, 'f', 2); }

QString cleanText(double amount) {
    const QString written = text(amount);
    return written == QLatin1String("-0.00") ? QStringLiteral("0.00") : written;
}

// Rounding first can change the last digit: 1.115 becomes "1.12" here and "1.11" in text().
QString centsText(double amount) { return text(roundToCents(amount)); }

QString compactText(double amount) {
    if (std::isfinite(amount) && amount == std::floor(amount)) return QString::number(amount, 'f', 0);
    return text(amount);
}

QString wholeOrText(double amount) {
    // The integer conversion drops the sign of a negative zero, which compactText would keep.
    return std::isfinite(amount) && amount == std::floor(amount) ? QString::number(qint64(amount)) : text(amount);
}

QString nearWholeOrText(double amount) {
    if (std::abs(amount - std::round(amount)) < 1e-9) return QString::number(qint64(std::llround(amount)));
    return text(amount);
}

QString groupedText(double amount) { return QLocale(QLocale::English).toString(amount, 'f', 2); }

QString currencyText(double amount) { return text(amount) + kCurrencySuffix; }

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

double readNumber(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return 0;
    if (isNumber(value)) return value.toDouble();
    if (value.typeId() == QMetaType::Bool) return 0;
    // Turns away "1,234", "nan" and "inf" before conversion, so they read as 0. \d matches only
    // ASCII digits here, so Arabic digits read as 0 too.
    static const QRegularExpression plain(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString written = value.toString().trimmed();
    if (!plain.match(written).hasMatch()) return 0;
    bool ok = false;
    const double parsed = QLocale::c().toDouble(written, &ok);
    // Text such as "1e999" fits the pattern but is too large for a double, hence the second check.
    return ok && std::isfinite(parsed) ? parsed : 0;
}

} // namespace Money
