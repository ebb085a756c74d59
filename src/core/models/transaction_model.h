#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

// One debt or payment entry of a person's account (a row of v2_transactions).
struct TransactionModel {
    QString id;
    QString userId;
    QString type;
    std::optional<QString> name;
    double amount = 0.0;
    std::optional<QString> debtType; // "عليه" or "له"
    std::optional<QString> phone;
    std::optional<QString> note;
    std::optional<QDateTime> timestamp; // local time
    std::optional<QString> invoiceId;
    std::optional<QString> customerId;
    bool isArchived = false;

    // `id` is the fallback when the map holds none. Throws InvalidArgumentError
    // when `amount` is not a number.
    static TransactionModel fromMap(const QVariantMap& map, const QString& id);
    QVariantMap toMap() const;
};
