#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

// Stamps a queued operation with the moment the user's operation happened on
// this device (UTC) and the device's offset, and normalises the payload's time
// keys to UTC.
class ClientOperationTime {
public:
    ClientOperationTime() = delete;

    static QVariantMap prepare(const QVariantMap& payload, const QString& action,
                               const std::optional<QDateTime>& fallbackTime = std::nullopt,
                               const std::optional<QDateTime>& eventTime = std::nullopt);

    // The details the upload registers with each operation (reference, person, ...).
    static QVariantMap contextDetails(const QVariantMap& payload);
};
