#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Lenient readers of outbox payloads: numbers may arrive as text, keys in camel
// or snake case, nested objects may be missing. A key is present when it exists
// and is not null.
namespace OutboxPayload {

// The whole text is a UUID (8-4-4-4-12 hexadecimal digits, either case).
bool looksLikeUuid(const QString& text);
bool isPresent(const QVariantMap& map, const QString& key);
// The value of the first present key, or an invalid variant.
QVariant firstPresent(const QVariantMap& map, const QStringList& keys);
// The text of a present value, else `fallback`.
QString text(const QVariantMap& map, const QString& key, const QString& fallback = {});
// A present value's text, else null (an invalid variant, sent as JSON null).
QVariant textOrNull(const QVariantMap& map, const QString& key);
// A present value's text without surrounding spaces, else empty.
QString trimmedText(const QVariantMap& map, const QString& key);
// That text, else null when it is empty.
QVariant trimmedOrNull(const QVariantMap& map, const QString& key);
// A nested object copied out, empty when missing or not an object.
QVariantMap object(const QVariantMap& map, const QString& key);
// The elements of a list that are objects.
QList<QVariantMap> objects(const QVariant& list);

} // namespace OutboxPayload
