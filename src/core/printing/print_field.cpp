/*
 * Moves the settings of one template element between memory and JSON. Reading starts from an
 * element that already holds its defaults and overwrites what the stored object gives in a usable
 * form, so old or damaged entries still leave a complete element.
 */
#include "printing/print_field.h"

#include <QJsonValue>
#include <cmath>

PrintField::PrintField(QString id_, QString label_, double size_, bool bold_, bool visible_, double weight_)
    : id(std::move(id_)), label(std::move(label_)), size(size_), weight(weight_), visible(visible_), bold(bold_) {}

// The type is checked first, so a number stored as text, such as "12", also gives the fallback.
double readPrintNumber(const QJsonValue& value, double fallback, double lo, double hi) {
    if (!value.isDouble()) return fallback;
    const double number = value.toDouble();
    if (!std::isfinite(number)) return fallback;
    return std::clamp(number, lo, hi);
}

// The current values serve as fallbacks: a missing size stays as it is, while a stored 40 becomes
// 32. The id and label are not touched.
void PrintField::restore(const QJsonObject& entry) {
    size = readPrintNumber(entry.value(QStringLiteral("size")), size, 4, 32);
    gap = readPrintNumber(entry.value(QStringLiteral("gap")), gap, 0, 12);
    weight = readPrintNumber(entry.value(QStringLiteral("weight")), weight, 0.3, 8);
    // Unlike the numbers above, a missing or unusable position clears the old one, because having
    // no fixed place is a setting of its own. The row key below works the same way, and an empty
    // key counts as none.
    const QJsonValue position = entry.value(QStringLiteral("positionMm"));
    if (position.isDouble() && std::isfinite(position.toDouble()))
        positionMm = std::clamp(position.toDouble(), 0.0, 420.0);
    else
        positionMm.reset();
    const QJsonValue rowValue = entry.value(QStringLiteral("row"));
    if (rowValue.isString() && !rowValue.toString().isEmpty())
        row = rowValue.toString();
    else
        row.reset();
    auto readBool = [&](const char* key, bool& target) {
        const QJsonValue v = entry.value(QLatin1String(key));
        if (v.isBool()) target = v.toBool();
    };
    readBool("visible", visible);
    readBool("bold", bold);
    readBool("boxed", boxed);
    readBool("shaded", shaded);
    // An unknown alignment is ignored, so align stays one of the three words.
    const QString a = entry.value(QStringLiteral("align")).toString();
    if (a == QLatin1String("right") || a == QLatin1String("center") || a == QLatin1String("left")) align = a;
}

QJsonObject PrintField::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("size"), size);
    o.insert(QStringLiteral("visible"), visible);
    o.insert(QStringLiteral("bold"), bold);
    o.insert(QStringLiteral("boxed"), boxed);
    o.insert(QStringLiteral("shaded"), shaded);
    o.insert(QStringLiteral("align"), align);
    o.insert(QStringLiteral("gap"), gap);
    o.insert(QStringLiteral("weight"), weight);
    // Null stands for "not set"; restore reads it back as a reset.
    o.insert(QStringLiteral("row"), row ? QJsonValue(*row) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("positionMm"), positionMm ? QJsonValue(*positionMm) : QJsonValue(QJsonValue::Null));
    return o;
}
