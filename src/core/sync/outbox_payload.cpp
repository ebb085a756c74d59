/*
 * Reads values out of loosely typed payload maps. isPresent is the shared test for a usable key:
 * firstPresent, text and textOrNull ask it directly, and the trimming readers build on text. The
 * readers of nested objects check the exact variant type instead of converting.
 */
#include "sync/outbox_payload.h"

#include <QRegularExpression>

namespace OutboxPayload {

bool looksLikeUuid(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

bool isPresent(const QVariantMap& map, const QString& key) {
    const auto it = map.constFind(key);
    // A JSON null arrives as a valid variant that holds a null, so both tests are needed. An empty
    // string counts as present.
    return it != map.constEnd() && it->isValid() && !it->isNull();
}

QVariant firstPresent(const QVariantMap& map, const QStringList& keys) {
    // Presence decides, not content: with a = "" and b = "x", the keys a, b give the empty string.
    for (const QString& key : keys) {
        if (isPresent(map, key)) return map.value(key);
    }
    return {};
}

QString text(const QVariantMap& map, const QString& key, const QString& fallback) {
    return isPresent(map, key) ? map.value(key).toString() : fallback;
}

QVariant textOrNull(const QVariantMap& map, const QString& key) {
    return isPresent(map, key) ? QVariant(map.value(key).toString()) : QVariant();
}

QString trimmedText(const QVariantMap& map, const QString& key) { return text(map, key).trimmed(); }

QVariant trimmedOrNull(const QVariantMap& map, const QString& key) {
    const QString value = trimmedText(map, key);
    return value.isEmpty() ? QVariant() : QVariant(value);
}

QVariantMap object(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap{};
}

QList<QVariantMap> objects(const QVariant& list) {
    QList<QVariantMap> result;
    if (list.typeId() != QMetaType::QVariantList) return result;
    for (const QVariant& element : list.toList()) {
        // Other elements are dropped, so positions can shift: an object, a number and an object
        // give a list of two.
        if (element.typeId() == QMetaType::QVariantMap) result.append(element.toMap());
    }
    return result;
}

} // namespace OutboxPayload
