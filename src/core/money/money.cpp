#include "money/money.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace Money {

bool isZero(double amount) { return std::abs(amount) < kTolerance; }

bool nearlyEqual(double a, double b) { return std::abs(a - b) <= kTolerance; }

double roundToCents(double amount) {
    const double rounded = std::round(amount * 100) / 100;
    return rounded == 0 ? 0.0 : rounded;
}

QString text(double amount) { return QString::number(amount, 'f', 2); }

QString cleanText(double amount) {
    const QString written = text(amount);
    return written == QLatin1String("-0.00") ? QStringLiteral("0.00") : written;
}

QString centsText(double amount) { return text(roundToCents(amount)); }

QString compactText(double amount) {
    if (std::isfinite(amount) && amount == std::floor(amount)) return QString::number(amount, 'f', 0);
    return text(amount);
}

QString currencyText(double amount) { return text(amount) + kCurrencySuffix; }

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

double readNumber(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return 0;
    if (isNumber(value)) return value.toDouble();
    if (value.typeId() == QMetaType::Bool) return 0;
    static const QRegularExpression plain(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString written = value.toString().trimmed();
    if (!plain.match(written).hasMatch()) return 0;
    bool ok = false;
    const double parsed = QLocale::c().toDouble(written, &ok);
    return ok && std::isfinite(parsed) ? parsed : 0;
}

} // namespace Money
