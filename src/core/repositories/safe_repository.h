#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>

// The cashier drawer balance of the saved shop: live IN minus live OUT.
class SafeRepository {
public:
    QCoro::Task<double> getBalance();
    // Feeds `sink` the balance now and after each change of the treasury rows,
    // while `context` lives; a single 0 when no shop is saved.
    void watchBalance(QObject* context, std::function<void(double)> sink);
};
