/*
 * Asks the session and device services for the shop id and device id at each call and holds no
 * copy, so an operation works with the values saved at that moment.
 */
#include "services/local_backend_context.h"

#include "errors/tavlem_error.h"
#include "services/device_identity_service.h"
#include "services/supabase_session_service.h"

namespace LocalBackendContext {

QCoro::Task<QString> shopIdOrEmpty() {
    const QString shopId = co_await SupabaseSessionService::instance().getSavedShopId();
    // Blank text counts as no shop; any other id is returned as saved, untrimmed.
    co_return shopId.trimmed().isEmpty() ? QString() : shopId;
}

QCoro::Task<QString> requireShopId() {
    const QString shopId = co_await shopIdOrEmpty();
    if (shopId.isEmpty()) throw BusinessError(QStringLiteral("لم يتم تهيئة بيانات المحل على السيرفر"));
    co_return shopId;
}

QCoro::Task<QString> deviceId() { co_return co_await DeviceIdentityService::instance().getOrCreateDeviceId(); }

} // namespace LocalBackendContext
