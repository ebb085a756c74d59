#pragma once

#include "models/customer_model.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class LiveQuery;

// The shop's customer and supplier accounts (table v2_customers).
class LocalCustomerStore {
public:
    static LocalCustomerStore& instance();

    // `serverUpdatedAt` (mirror pulls): a live copy of that server version is left alone.
    void upsertLocal(const CustomerModel& customer, const QString& deviceId, const QString& customerId,
                     const QString& shopId, const std::optional<QString>& operationId = std::nullopt,
                     const std::optional<QString>& serverUpdatedAt = std::nullopt);
    // The server merged this device's customer into its own of the same name:
    // the local customer takes the server's id (or gives way to a pulled copy of
    // it), and its debt entries follow.
    void takeServerId(const QString& localId, const QString& serverId, const QString& shopId);
    void markDeleted(const QString& deviceId, const QString& customerId, const QString& shopId,
                     const QString& operationId = {});
    // Live accounts, newest first.
    // Makes deleted rows live again (a deletion the server refused).
    void restoreDeleted(const QString& shopId, const QStringList& customerIds);
    QList<CustomerModel> fetchCustomers(const QString& shopId);
    // `failed` hears of a read that could not be made.
    LiveQuery* watchCustomers(const QString& shopId, QObject* context,
                              std::function<void(const QList<CustomerModel>&)> sink,
                              std::function<void(const QString& message)> failed = {});

private:
    LocalCustomerStore() = default;
};
