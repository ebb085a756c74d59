#pragma once

#include <QCoroTask>
#include <QString>

// The shop's switch for selling goods at their wholesale price: the boolean
// preference "enable_wholesale_selling_price_<shopId>" of the saved shop, or
// "enable_wholesale_selling_price" when no shop is saved; off when unset.
struct ProductPricingPreference {
    static QCoro::Task<bool> load();
    // Throws when the value cannot be stored.
    static QCoro::Task<void> save(bool value);
    // The key of the shop saved now (read at every call).
    static QString key();
};
