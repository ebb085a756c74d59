#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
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
    // The day a prepared payload's operation happened on, on the device's
    // calendar (its stamped time moved by its stamped offset); invalid when unstamped.
    static QDate eventDay(const QVariantMap& prepared);

    // What prepare() stamps a payload with and the details of the payload it
    // prepares, without preparing the rest of it.
    struct Event {
        QString clientEventTime; // UTC text
        QVariantMap details;
    };
    static Event event(const QVariantMap& payload, const QString& action,
                       const std::optional<QDateTime>& fallbackTime = std::nullopt,
                       const std::optional<QDateTime>& eventTime = std::nullopt);
    // The payload's own keys event() reads: a payload cut down to them gives
    // what the whole payload gives.
    static const QStringList& eventKeys();
};
