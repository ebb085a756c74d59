#include "sync/mirror/mirror_row.h"

#include "errors/tavlem_error.h"
#include "money/money.h"

namespace MirrorRow {

std::optional<QString> text(const QVariantMap& row, const QString& field) {
    const QVariant value = row.value(field);
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString();
}

QString textOr(const QVariantMap& row, const QString& field, const QString& fallback) {
    return text(row, field).value_or(fallback);
}

QString id(const QVariantMap& row) { return textOr(row, QStringLiteral("id")); }

QString docId(const QVariantMap& row) { return textOr(row, QStringLiteral("firebase_doc_id"), id(row)); }

bool isDeleted(const QVariantMap& row) {
    const QVariant value = row.value(QStringLiteral("is_deleted"));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

double number(const QVariantMap& row, const QString& field) {
    const QVariant value = row.value(field);
    if (!value.isValid() || value.isNull()) return 0;
    if (Money::isNumber(value)) return value.toDouble();
    bool ok = false;
    const double parsed = value.toString().trimmed().toDouble(&ok);
    return ok ? parsed : 0;
}

double strictNumber(const QVariantMap& row, const QString& field) {
    const QVariant value = row.value(field);
    if (!value.isValid() || value.isNull()) return 0;
    if (!Money::isNumber(value))
        throw InvalidArgumentError(QStringLiteral("%1 is not a number: %2").arg(field, value.toString()));
    return value.toDouble();
}

QString deviceIdOr(const QVariantMap& row, const QString& ownDeviceId) {
    return textOr(row, QStringLiteral("device_id"), ownDeviceId);
}

std::optional<QString> nonBlank(const std::optional<QString>& value) {
    if (!value || value->trimmed().isEmpty()) return std::nullopt;
    return value->trimmed();
}

std::optional<QString> changeTime(const QVariantMap& row) {
    if (auto server = nonBlank(text(row, QStringLiteral("server_updated_at")))) return server;
    return nonBlank(text(row, QStringLiteral("updated_at")));
}

} // namespace MirrorRow
