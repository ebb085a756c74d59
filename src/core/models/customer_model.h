/*
 * Holds one account's fields as plain values; an unset optional stays distinct from empty text,
 * and toMap() exports all of them.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

// A customer or supplier account.
struct CustomerModel {
    QString id;
    QString userId;
    QString name;
    std::optional<QString> phone;
    std::optional<QString> address;
    std::optional<QString> note;
    std::optional<QDateTime> createdAt;

    QVariantMap toMap() const;
};
