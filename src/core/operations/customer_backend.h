/*
 * Sets the contract for customer storage: a watch that reports lists or a failure text through
 * separate callbacks, and an awaitable write.
 */
#pragma once

#include "models/customer_model.h"
#include "models/operation_context.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>

class CustomerBackend {
public:
    using Sink = std::function<void(const QList<CustomerModel>&)>;
    // The text of a read that could not be made.
    using Failure = std::function<void(const QString& message)>;
    virtual ~CustomerBackend() = default;
    virtual void watchCustomers(const QString& shopId, QObject* context, Sink sink, Failure failed) = 0;
    // By-value arguments stay alive in the coroutine's frame after the caller's own copies are
    // gone.
    virtual QCoro::Task<void> upsertCustomer(OperationContext context, CustomerModel customer, QString docId) = 0;
};
