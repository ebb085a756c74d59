/*
 * Reads one staff account row into a struct, tolerating the different value types a row can carry.
 * Text, flags and the device list each go through a local helper, while the permissions are
 * derived from the whole row because they depend on its role and page columns too.
 */
#include "models/shared_device_account.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Accepts true, the text "1" or a number equal to 1; the text "true" and a missing value both give
// false, so a row without is_active reads as inactive.
bool isTrue(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) return value.toString() == QLatin1String("1");
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && value.canConvert<double>() && number == 1.0;
}

QString text(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

// A list, or the JSON text of one; elements as text, empty ones dropped.
QStringList deviceIds(const QVariant& value) {
    QVariantList items;
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        items = value.toList();
    } else if (value.typeId() == QMetaType::QJsonArray) {
        items = value.toJsonArray().toVariantList();
    } else if (value.typeId() == QMetaType::QString) {
        // Text that is not a JSON array leaves the list empty.
        const auto doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (doc.isArray()) items = doc.array().toVariantList();
    }
    QStringList ids;
    for (const auto& item : items) {
        const QString id = item.toString();
        if (!id.isEmpty()) ids << id;
    }
    return ids;
}

} // namespace

SharedDeviceAccount SharedDeviceAccount::fromMap(const QVariantMap& row) {
    SharedDeviceAccount account;
    account.id = text(row.value("id"));
    account.shop_id = text(row.value("shop_id"));
    account.display_name = text(row.value("display_name")).trimmed();
    account.username = text(row.value("username")).trimmed();
    account.username_normalized = text(row.value("username_normalized")).trimmed().toLower();
    account.password_salt = text(row.value("password_salt"));
    account.password_hash = text(row.value("password_hash"));
    bool ok = false;
    // Going through text lets a number and its written form parse alike; a missing or non-integer
    // value falls back to 120000.
    const int iterations = text(row.value("password_iterations")).toInt(&ok);
    account.password_iterations = ok ? iterations : 120000;
    const QVariant role = row.value("role");
    // Lower-cased because isManager compares with the lower-case word, so "Manager" still counts.
    account.role = role.isNull() ? QStringLiteral("employee") : role.toString().toLower();
    account.is_primary_manager = isTrue(row.value("is_primary_manager"));
    account.permissions = UserPermissions::fromMemberRow(row);
    account.allowed_device_ids = deviceIds(row.value("allowed_device_ids"));
    account.is_active = isTrue(row.value("is_active"));
    return account;
}
