#pragma once

#include "operations/customer_backend.h"

#include <optional>

// Customer and supplier accounts on this device. A save without an id joins
// the account of the same name; the account row and its outbox row commit
// together, then one upload is awaited.
class LocalCustomerBackend : public CustomerBackend {
public:
    void watchCustomers(const QString& shopId, QObject* context, Sink sink) override;
    QCoro::Task<void> upsertCustomer(OperationContext context, CustomerModel customer, QString docId) override;

    // The live account of this name (trimmed, case-insensitive), or none.
    static std::optional<CustomerModel> findExistingCustomer(const QString& shopId, const QString& name);
    static std::optional<QString> preferNewValue(const std::optional<QString>& newValue,
                                                 const std::optional<QString>& oldValue);
};
