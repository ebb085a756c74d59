/*
 * Turns QVariants of uncertain type into plain values for the models. Most lenient readers first
 * rule out absent values, then go through textForm, so a number and its text are judged by the
 * same spelling. The strict readers accept only the right type and hand anything else to
 * wrongKind, which throws. The boolean readers differ on purpose-specific points and are not
 * interchangeable.
 */
#include "models/model_converters.h"

#include "errors/tavlem_error.h"
#include "money/money.h"
#include "utils/invoice_text_sanitizer.h"
#include "utils/time_text.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace ModelConverters {

bool isAbsent(const QVariant& value) { return !value.isValid() || value.isNull(); }

// Keys are tried in the order given. An empty text is present, so it wins over a filled value
// under a later key.
QVariant pick(const QVariantMap& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QVariant value = map.value(QLatin1String(key));
        if (!isAbsent(value)) return value;
    }
    return {};
}

bool isNumber(const QVariant& value) { return Money::isNumber(value); }

static bool isReal(const QVariant& value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

QString textForm(const QVariant& value) {
    if (isAbsent(value)) return QStringLiteral("null");
    if (isReal(value)) {
        // Whole reals keep a ".0" to stay distinct from integers: 5.0 gives "5.0" and the integer
        // 5 gives "5". From 1e21 on, the shortest form is used instead, such as "1e+21".
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e21)
            return QString::number(d, 'f', 0) + QStringLiteral(".0");
        // The shortest digits that read back as the same double, so 0.1 stays "0.1".
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.typeId() == QMetaType::QDateTime) return TimeText::format(value.toDateTime());
    return value.toString();
}

double toDouble(const QVariant& value) { return Money::readNumber(value); }

// Drops the fraction towards zero: 5.9 gives 5 and -5.9 gives -5. Integers skip the double, which
// could not hold every 64-bit value exactly.
qint64 toInt(const QVariant& value) {
    if (isNumber(value)) return isReal(value) ? static_cast<qint64>(std::trunc(value.toDouble())) : value.toLongLong();
    static const QRegularExpression pattern(QStringLiteral(R"(^[+-]?\d+$)"));
    const QString text = isAbsent(value) ? QString() : textForm(value).trimmed();
    // Text must be a whole number with an optional sign: " +12 " gives 12, but "5.0" and "12a"
    // give 0.
    if (!pattern.match(text).hasMatch()) return 0;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // Digits beyond the 64-bit range pass the pattern but fail the conversion, and also give 0.
    return ok ? n : 0;
}

QString text(const QVariant& value) { return isAbsent(value) ? QString() : textForm(value); }

// Keeps an empty text as a value; only an absent one gives none.
std::optional<QString> optionalText(const QVariant& value) {
    if (isAbsent(value)) return std::nullopt;
    return textForm(value);
}

// "  a " gives "a" here, while nonBlankText returns it with its spaces; both give none for "   ".
std::optional<QString> cleanText(const QVariant& value) {
    if (isAbsent(value)) return std::nullopt;
    const QString t = textForm(value).trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

std::optional<QString> nonBlankText(const QVariant& value) {
    if (isAbsent(value)) return std::nullopt;
    const QString t = textForm(value);
    return t.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(t);
}

std::optional<QString> repairedOptionalText(const QVariant& value) {
    if (isAbsent(value)) return std::nullopt;
    const QString t = InvoiceTextSanitizer::repairKnownMojibake(textForm(value));
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

QString repairedText(const QVariant& value) { return InvoiceTextSanitizer::repairKnownMojibake(text(value)); }

// Numbers are judged by their text, so the integer 1 is true but 2 is false, unlike in the two
// readers below.
bool repairJobBool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (isAbsent(value)) return false;
    const QString t = textForm(value).toLower().trimmed();
    return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
}

// Does not take "yes" for true, as the other two boolean readers do.
bool debtBool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (isNumber(value)) return value.toDouble() != 0.0;
    if (isAbsent(value)) return false;
    const QString t = textForm(value).trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1");
}

bool installmentBool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (isNumber(value)) return value.toDouble() != 0.0;
    // Anything that is not a boolean, number or text is false without being turned into text.
    if (value.typeId() != QMetaType::QString) return false;
    const QString t = value.toString().trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
}

std::optional<QDateTime> parseDate(const QVariant& value) {
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? std::optional<QDateTime>(dt) : std::nullopt;
    }
    if (value.typeId() == QMetaType::QString) return TimeText::parse(value.toString());
    return std::nullopt;
}

// Unlike parseDate, this sends even a date-time value through its text form and parses that.
std::optional<QDateTime> dateText(const QVariant& value) { return TimeText::parse(text(value)); }

QStringList stringList(const QVariant& value) {
    if (isAbsent(value)) return {};
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QStringList out;
        for (const QVariant& item : value.toList()) out << textForm(item);
        return out;
    }
    // A single value becomes a list of one, and an empty text becomes an empty list rather than
    // one blank entry.
    const QString t = textForm(value);
    return t.isEmpty() ? QStringList() : QStringList{t};
}

bool isMap(const QVariant& value) {
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

QVariantMap textKeyedMap(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantMap) return value.toMap();
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap out;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) out.insert(it.key(), it.value());
        return out;
    }
    return {};
}

// Never returns, so the strict readers can convert right after their check. The message names the
// field, the expected kind and the type found.
[[noreturn]] static void wrongKind(const char* field, const char* expected, const QVariant& value) {
    throw InvalidArgumentError(QStringLiteral("قيمة غير صالحة في الحقل %1: المتوقع %2 ووُجد %3")
                                   .arg(QLatin1String(field), QLatin1String(expected),
                                        QLatin1String(value.typeName() ? value.typeName() : "?")));
}

double strictReal(const QVariant& value, const char* field, double absent) {
    if (isAbsent(value)) return absent;
    if (!isNumber(value)) wrongKind(field, "رقم", value);
    return value.toDouble();
}

std::optional<double> strictOptionalReal(const QVariant& value, const char* field) {
    // Checked before delegating, because strictReal would turn an absent value into 0.0 and lose
    // the difference.
    if (isAbsent(value)) return std::nullopt;
    return strictReal(value, field);
}

// A real is accepted and cut towards zero, so 3.9 gives 3.
qint64 strictInt(const QVariant& value, const char* field) {
    if (isAbsent(value)) return 0;
    if (!isNumber(value)) wrongKind(field, "رقم صحيح", value);
    return isReal(value) ? static_cast<qint64>(std::trunc(value.toDouble())) : value.toLongLong();
}

// The numbers 0 and 1 throw too; only a real boolean or an absent value passes.
bool strictBool(const QVariant& value, const char* field) {
    if (isAbsent(value)) return false;
    if (value.typeId() != QMetaType::Bool) wrongKind(field, "قيمة منطقية", value);
    return value.toBool();
}

} // namespace ModelConverters
