#pragma once

#include "models/user_permissions.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

// A staff account that may sign in on a shared device, read from a row of
// v2_shared_device_accounts (local or backend).
struct SharedDeviceAccount {
    QString id;
    QString shop_id;
    QString display_name;
    QString username;
    QString username_normalized;
    QString password_salt;
    QString password_hash;
    int password_iterations = 120000;
    QString role;
    bool is_primary_manager = false;
    UserPermissions permissions;
    QStringList allowed_device_ids;
    bool is_active = false;

    static SharedDeviceAccount fromMap(const QVariantMap& row);
    bool isManager() const { return role == QLatin1String("manager"); }
};
