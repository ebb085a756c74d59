/*
 * Gathers what a local write needs to know about its origin: shop, device and actor.
 * operationContext() builds on the other functions, and a missing shop surfaces there as a
 * BusinessError.
 */
#include "services/shop_scope.h"

#include "errors/tavlem_error.h"
#include "services/audit_log_service.h"
#include "services/device_identity_service.h"
#include "services/supabase_session_service.h"

namespace ShopScope {

QCoro::Task<QString> shopIdOrEmpty() {
    const QString shopId = co_await SupabaseSessionService::instance().getSavedShopId();
    // A blank id such as "  " counts as none; any other id is returned untrimmed.
    co_return shopId.trimmed().isEmpty() ? QString() : shopId;
}

QCoro::Task<QString> requireShopId() {
    const QString shopId = co_await shopIdOrEmpty();
    if (shopId.isEmpty()) throw BusinessError(QStringLiteral("لم يتم تهيئة بيانات المحل على السيرفر"));
    co_return shopId;
}

QCoro::Task<QString> deviceId() { co_return co_await DeviceIdentityService::instance().getOrCreateDeviceId(); }

QCoro::Task<OperationContext> operationContext(std::optional<QString> shopId) {
    OperationContext context;
    // A given id is taken as it is, even when empty.
    if (shopId)
        context.shopId = *shopId;
    else
        context.shopId = co_await requireShopId();
    context.deviceId = co_await deviceId();
    // The actor is resolved for the shop, so the shop id must be settled first.
    context.actor = co_await AuditLogService::instance().resolveActor(context.shopId);
    co_return context;
}

} // namespace ShopScope
