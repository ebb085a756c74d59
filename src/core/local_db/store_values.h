#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// Small conversions between row values and model fields shared by the stores.
namespace StoreValues {

// An absent value binds as SQL NULL.
inline QVariant orNull(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }
inline QVariant orNull(const std::optional<double>& value) { return value ? QVariant(*value) : QVariant(); }

inline bool isNull(const QVariant& value) { return !value.isValid() || value.isNull(); }

// A column as text; `fallback` when it is NULL.
inline QString text(const QVariant& value, const QString& fallback = QString()) {
    return isNull(value) ? fallback : value.toString();
}
inline std::optional<QString> optionalText(const QVariant& value) {
    return isNull(value) ? std::nullopt : std::optional<QString>(value.toString());
}
// A column as a real; `fallback` when it is NULL.
inline double real(const QVariant& value, double fallback = 0.0) {
    return isNull(value) ? fallback : value.toDouble();
}
inline std::optional<double> optionalReal(const QVariant& value) {
    return isNull(value) ? std::nullopt : std::optional<double>(value.toDouble());
}
// is_deleted / flags: NULL counts as `fallback`.
inline qint64 integer(const QVariant& value, qint64 fallback = 0) {
    return isNull(value) ? fallback : value.toLongLong();
}

// The `id` column of rows (a statement's RETURNING id), for keyed change notices.
inline QStringList ids(const DbRows& rows) {
    QStringList out;
    out.reserve(rows.size());
    for (const DbRow& row : rows) out.append(row.value(QStringLiteral("id")).toString());
    return out;
}

// A list bound as one text parameter, read by "IN (SELECT value FROM json_each(?))":
// no limit on its length, one cached statement whatever the count.
inline QString jsonList(const QStringList& values) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

} // namespace StoreValues
