#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <optional>

// Reading the loosely typed row maps of the statistics: a key "is there" when
// its value is neither missing nor null, and the first present key of a list wins.
namespace StatisticsRow {

inline bool present(const QVariant& value) { return value.isValid() && !value.isNull(); }

inline QLatin1StringView rowKey(const char* key) { return QLatin1StringView(key); }
inline const QString& rowKey(const QString& key) { return key; }

// Keys may come as strings made once: a read done per line then converts none.
// A literal key reaches value() as Latin-1 text, made a string only by rows that need one.
// A row is a map or a running query's row (DbRowValues): anything whose
// value(key) gives null for a key it does not hold.
template <class Row = QVariantMap, class Key>
QVariant first(const Row& row, std::initializer_list<Key> keys) {
    for (const Key& key : keys)
        if (QVariant value = row.value(rowKey(key)); present(value)) return value;
    return {};
}

inline QString text(const QVariant& value) { return present(value) ? value.toString() : QString(); }

// The nested `product` map of an invoice line, or an empty map.
template <class Row>
QVariantMap productPart(const Row& line) {
    const QVariant part = line.value(QStringLiteral("product"));
    return part.typeId() == QMetaType::QVariantMap ? part.toMap() : QVariantMap();
}

// The live lines of an invoice map (`v2_invoice_items`, else `items`), maps only.
QList<QVariantMap> lines(const QVariantMap& invoice);

// An instant as the local reading the statistics show (LocalClock's form:
// local date() and time(), the same instant); invalid for none.
QDateTime localTime(std::optional<qint64> instant);

// The event time of an invoice or transaction: `happened_at`, else `created_at`, else `timestamp`.
QDateTime eventTime(const QVariantMap& row);
// The instant of eventTime(row), none where that is invalid.
std::optional<qint64> eventInstant(const QVariantMap& row);

} // namespace StatisticsRow
