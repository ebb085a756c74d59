#pragma once

#include "operations/local_customer_backend.h"

#include <memory>

// The customer and debt screens' entry to the accounts. The permission follows
// the account the save will write: one that exists (by id, or by name when no
// id is given) needs "customer.update", a new one "customer.create".
class CustomerRepository {
public:
    virtual ~CustomerRepository() = default;
    explicit CustomerRepository(std::shared_ptr<LocalCustomerBackend> backend) : m_backend(std::move(backend)) {}

    virtual void watchCustomersForUser(QObject* context, CustomerBackend::Sink sink);
    // The same list; `failed` hears of a read of it that could not be made.
    virtual void watchCustomersReportingFailures(QObject* context, CustomerBackend::Sink sink,
                                                 CustomerBackend::Failure failed);
    virtual QCoro::Task<void> upsertCustomer(CustomerModel customer, QString docId);

    const std::shared_ptr<LocalCustomerBackend>& backend() const { return m_backend; }

private:
    std::shared_ptr<LocalCustomerBackend> m_backend;
};
