#pragma once

#include "operations/customer_backend.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// Customer and supplier accounts on this device. A save without an id joins
// the account of the same name; the account row and its outbox row commit
// together, then one upload is awaited and the server's customers are read back.
class LocalCustomerBackend : public CustomerBackend {
public:
    // Reads the shop's customers from the server; the application hands the mirror's puller.
    using ServerPull = std::function<QCoro::Task<void>(QString shopId)>;
    explicit LocalCustomerBackend(ServerPull pullAfterUpload = {}) : m_pullAfterUpload(std::move(pullAfterUpload)) {}

    void watchCustomers(const QString& shopId, QObject* context, Sink sink, Failure failed) override;
    QCoro::Task<void> upsertCustomer(OperationContext context, CustomerModel customer, QString docId) override;

    // The live account of this name (trimmed, case-insensitive), or none.
    static std::optional<CustomerModel> findExistingCustomer(const QString& shopId, const QString& name);
    static std::optional<QString> preferNewValue(const std::optional<QString>& newValue,
                                                 const std::optional<QString>& oldValue);

private:
    ServerPull m_pullAfterUpload;
};
