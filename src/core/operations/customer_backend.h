#pragma once

#include "models/customer_model.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>

class CustomerBackend {
public:
    using Sink = std::function<void(const QList<CustomerModel>&)>;
    virtual ~CustomerBackend() = default;
    virtual void watchCustomersForUser(QObject* context, Sink sink) = 0;
    virtual QCoro::Task<void> upsertCustomer(CustomerModel customer, QString docId) = 0;
};
