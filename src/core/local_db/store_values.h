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
inline double real(const QVariant& value, double fallback = 0.0) { return isNull(value) ? fallback : value.toDouble(); }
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
// no limit on its length, one cached statement whatever the count. Written
// directly: a report's lists hold tens of thousands of keys, which a JSON
// document takes several times as long to build. Texts with surrogates take
// the document's way, which settles unpaired ones.
inline QString jsonList(const QStringList& values) {
    qsizetype size = 2;
    for (const QString& value : values) {
        for (const QChar c : value)
            if (c.isSurrogate())
                return QString::fromUtf8(
                    QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
        size += value.size() + 3;
    }
    QString list;
    list.reserve(size);
    list += QLatin1Char('[');
    for (const QString& value : values) {
        if (list.size() > 1) list += QLatin1Char(',');
        list += QLatin1Char('"');
        for (const QChar c : value) {
            if (c == u'"' || c == u'\\') {
                list += QLatin1Char('\\');
                list += c;
            } else if (c.unicode() < 0x20) {
                list += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                list += c;
            }
        }
        list += QLatin1Char('"');
    }
    list += QLatin1Char(']');
    return list;
}

} // namespace StoreValues
