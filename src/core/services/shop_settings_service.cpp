/*
 * Runs the shop-wide settings actions, each of which goes to the backend first and touches local
 * state only after that call has succeeded. An exception from the backend leaves the coroutine
 * before the local steps.
 */
#include "services/shop_settings_service.h"

#include "errors/tavlem_error.h"
#include "remote/backend_client.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

QString ShopSettingsService::logoFilePath() { return AppPaths::documentsDir() + u"/shop_logo.png"_s; }

QCoro::Task<QString> ShopSettingsService::renameShop(QString shopId, QString name) {
    QVariantMap args;
    args.insert(u"p_shop_id"_s, shopId);
    args.insert(u"p_shop_name"_s, name);
    const QVariant stored = co_await BackendClient::instance().rpc(u"v2_update_shop_name"_s, args);
    // The server's name wins; a null reply falls back to the requested one. Either is trimmed, so
    // " Noor " comes back as "Noor".
    co_return (stored.isNull() ? name : stored.toString()).trimmed();
}

QCoro::Task<void> ShopSettingsService::deleteAllShopData(QString shopId) {
    QVariantMap args;
    args.insert(u"p_shop_id"_s, shopId);
    co_await BackendClient::instance().rpc(u"v2_delete_shop_data"_s, args);
    // Reached only after the server call returned, so a failed deletion keeps the preferences and
    // the logo.
    AppPreferences::instance().clear();
    QFile::remove(logoFilePath());
}

QCoro::Task<void> ShopSettingsService::resetLocalData(QString shopId) {
    // Reads a single column of at most one row, since only the shop's existence matters here.
    const std::optional<QVariantMap> shop = co_await BackendClient::instance()
                                                .from(u"v2_shops"_s)
                                                .select(u"id"_s)
                                                .eq(u"id"_s, shopId)
                                                .limit(1)
                                                .maybeSingle();
    if (!shop) throw BusinessError(u"تعذر الوصول إلى بيانات المحل على السيرفر. حاول مرة أخرى لاحقًا."_s);
    if (!m_reloadLocalData) throw StateError(u"No local reload was handed to the shop settings"_s);
    co_await m_reloadLocalData(shopId);
}
