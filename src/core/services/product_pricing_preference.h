#pragma once

#include <QCoroTask>

// The shop's switch for selling goods at their wholesale price: the boolean
// preference "enable_wholesale_selling_price_<shopId>" of the saved shop, or
// "enable_wholesale_selling_price" when no shop is saved; off when unset.
struct ProductPricingPreference {
    static QCoro::Task<bool> load();
};
