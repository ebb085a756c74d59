#pragma once

#include <QDateTime>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <initializer_list>
#include <optional>

// The conversion rules every model uses to read loosely typed maps (local rows,
// server rows, payloads, drafts). Lenient rules never fail; strict rules throw
// InvalidArgumentError when a value has the wrong kind, so no partial model is built.
namespace ModelConverters {

// Null and missing count alike; an empty text is present.
bool isAbsent(const QVariant& value);
// The value of the first key whose value is not null, else a null QVariant.
QVariant pick(const QVariantMap& map, std::initializer_list<const char*> keys);
bool isNumber(const QVariant& value);

// Ordinary text form: integers in decimal, reals with a fraction part ("5.0"),
// booleans "true"/"false".
QString textForm(const QVariant& value);

// Lenient.
double toDouble(const QVariant& value); // a number, else its text parsed, else 0
qint64 toInt(const QVariant& value);    // a number truncated, else integer text, else 0
QString text(const QVariant& value);    // absent gives ""
std::optional<QString> optionalText(const QVariant& value);
std::optional<QString> cleanText(const QVariant& value);    // trimmed, blank gives none
std::optional<QString> nonBlankText(const QVariant& value); // untrimmed, blank gives none
std::optional<QString> repairedOptionalText(const QVariant& value);
QString repairedText(const QVariant& value);
bool repairJobBool(const QVariant& value);                 // text form in {"true","1","yes"}
bool debtBool(const QVariant& value);                      // number != 0, text in {"true","1"}
bool installmentBool(const QVariant& value);               // number != 0, text in {"true","1","yes"}
std::optional<QDateTime> parseDate(const QVariant& value); // date-time or ISO text only
std::optional<QDateTime> dateText(const QVariant& value);  // text form parsed as ISO text
QStringList stringList(const QVariant& value);
// A map or hash copied into a text-keyed map; anything else gives an empty map.
QVariantMap textKeyedMap(const QVariant& value);
bool isMap(const QVariant& value);

// Strict: the value must be of the right kind, absent gives the default.
double strictReal(const QVariant& value, const char* field, double absent = 0.0);
std::optional<double> strictOptionalReal(const QVariant& value, const char* field);
qint64 strictInt(const QVariant& value, const char* field);
bool strictBool(const QVariant& value, const char* field);

// Map-form output: none becomes a null QVariant.
template <typename T>
QVariant orNull(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace ModelConverters
