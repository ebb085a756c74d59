#include "services/product_pricing_preference.h"

#include "services/supabase_session_service.h"
#include "utils/app_preferences.h"

QCoro::Task<bool> ProductPricingPreference::load() {
    const QString shopId = (co_await SupabaseSessionService::instance().getSavedShopId()).trimmed();
    const QString key = shopId.isEmpty() ? QStringLiteral("enable_wholesale_selling_price")
                                         : QStringLiteral("enable_wholesale_selling_price_") + shopId;
    co_return AppPreferences::instance().getBool(key).value_or(false);
}
