#include "features/inventory/inventory_ui.h"

#include "services/shop_context.h"
#include "services/supabase_session_service.h"

std::optional<QString> InventoryUi::scopeId() {
    const ShopContext& shop = ShopContext::instance();
    if (!shop.shopId().isEmpty()) return shop.shopId();
    if (!shop.bossUid().isEmpty()) return shop.bossUid();
    const QString user = SupabaseSessionService::instance().signedInUserId();
    if (!user.isEmpty()) return user;
    return std::nullopt;
}
