/*
 * Picks one identity by testing three ids in turn; an empty string counts as absent and passes the
 * choice to the next id.
 */
#include "features/inventory/inventory_ui.h"

#include "services/shop_context.h"
#include "services/supabase_session_service.h"

std::optional<QString> InventoryUi::scopeId(const InventoryShop& active) {
    const ShopContext& shop = active.shop;
    if (!shop.shopId().isEmpty()) return shop.shopId();
    if (!shop.bossUid().isEmpty()) return shop.bossUid();
    const QString user = active.session.signedInUserId();
    if (!user.isEmpty()) return user;
    return std::nullopt;
}
