#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

// Where local writes reach the upload drain and the customer pull. The
// application root registers the real services at start-up; until it does,
// starting either is a no-op, so a write never depends on the network side.
class SyncStarter {
public:
    using Flush = std::function<QCoro::Task<void>(int limit)>;
    using Pull = std::function<QCoro::Task<void>(QString shopId)>;

    static SyncStarter& instance();

    void setFlush(Flush flush) { m_flush = std::move(flush); }
    void setCustomerPull(Pull pull) { m_customerPull = std::move(pull); }

    // Starts one drain and returns at once; every error of it is dropped.
    void startFlush(int limit = 10);
    // Waits for one drain; its errors reach the caller.
    QCoro::Task<void> flush(int limit = 10);
    // Waits for a pull of the shop's customers; its errors reach the caller.
    QCoro::Task<void> pullCustomers(QString shopId);

private:
    SyncStarter() = default;
    Flush m_flush;
    Pull m_customerPull;
};
