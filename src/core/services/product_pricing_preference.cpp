/*
 * Reads and writes the wholesale switch in the app preferences under a key built from the saved
 * shop id, so each shop on this device has its own value.
 */
#include "services/product_pricing_preference.h"

#include "services/supabase_session_service.h"
#include "utils/app_preferences.h"

QString ProductPricingPreference::key() {
    const QString shopId = AppPreferences::instance().getString(SupabaseSessionService::kShopIdKey).trimmed();
    return shopId.isEmpty() ? QStringLiteral("enable_wholesale_selling_price")
                            : QStringLiteral("enable_wholesale_selling_price_") + shopId;
}

QCoro::Task<bool> ProductPricingPreference::load() {
    co_return AppPreferences::instance().getBool(key()).value_or(false);
}

QCoro::Task<void> ProductPricingPreference::save(bool value) {
    // The function is a coroutine, so an exception from the line above reaches the caller when the
    // task is awaited.
    AppPreferences::instance().setBoolOrThrow(key(), value);
    co_return;
}
