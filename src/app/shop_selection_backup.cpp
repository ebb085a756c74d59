/*
 * Copies the shop selection between the running application and the table local_app_state. The
 * backup takes the values from ShopContext and the preferences and writes them as key and value
 * rows; the restore reads those rows and writes them to the preferences. Without a saved shop id,
 * the restore can fall back on the local shops table. Both need the local database to be open, and
 * both turn a standard exception into a logged warning so that start-up goes on.
 */
#include "app/shop_selection_backup.h"

#include "errors/tavlem_error.h"
#include "local_db/tavlem_local_database.h"
#include "services/shop_context.h"
#include "utils/app_preferences.h"
#include "utils/log.h"

#include <QDateTime>

namespace {
const QString kDefaultShopName = QStringLiteral("اسم المحل");

// The running context wins, then "target_shop_id", then "supabase_shop_id". The first test is for
// null and the second for presence, so a value that is there but blank still ends the search.
QString savedShopId(const AppPreferences& prefs) {
    if (!ShopContext::instance().shopId().isNull()) return ShopContext::instance().shopId();
    if (prefs.contains(QStringLiteral("target_shop_id"))) return prefs.getString(QStringLiteral("target_shop_id"));
    return prefs.getString(QStringLiteral("supabase_shop_id"));
}
} // namespace

void ShopSelectionBackup::backupShopPreferencesToLocalDatabase() {
    try {
        const AppPreferences& prefs = AppPreferences::instance();
        const QString shopId = savedShopId(prefs).trimmed();
        // Without a shop there is nothing worth saving, and leaving here keeps the rows of an
        // earlier backup.
        if (shopId.isEmpty()) return;
        const ShopContext& context = ShopContext::instance();
        const QString name = context.shopName().trimmed().isEmpty() ? kDefaultShopName : context.shopName().trimmed();
        const bool google = prefs.getBool(QStringLiteral("auth_is_logged_in")).value_or(false);
        // Taken once, so the rows of one backup carry the same time.
        const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        const QList<std::pair<QString, QString>> rows = {
            {QStringLiteral("shop_id"), shopId},
            {QStringLiteral("shop_name"), name},
            {QStringLiteral("boss_uid"), context.bossUid().trimmed()},
            {QStringLiteral("google_logged_in"), google ? QStringLiteral("true") : QStringLiteral("false")}};
        TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().database();
        // The upsert relies on key being unique in the table; a repeated backup updates the rows
        // in place.
        for (const auto& [key, value] : rows)
            db.execute(QStringLiteral(
                           "INSERT INTO local_app_state (key, value, updated_at) VALUES (?, ?, ?) "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at"),
                       {key, value, now});
    } catch (const std::exception& e) {
        tlog::warn(QStringLiteral("Startup"), QStringLiteral("Could not back up local shop context: ") + errorText(e));
    }
}

QString ShopSelectionBackup::restoreShopPreferencesFromLocalDatabase() {
    try {
        TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().database();
        QVariantMap saved;
        for (const QVariantMap& row :
             db.select(QStringLiteral("SELECT key, value FROM local_app_state WHERE key IN "
                                      "('shop_id', 'shop_name', 'boss_uid', 'google_logged_in')")))
            saved.insert(row.value(QStringLiteral("key")).toString(), row.value(QStringLiteral("value")).toString());
        QString shopId = saved.value(QStringLiteral("shop_id")).toString().trimmed();
        QString owner = saved.value(QStringLiteral("boss_uid")).toString().trimmed();
        QString name = saved.contains(QStringLiteral("shop_name"))
                           ? saved.value(QStringLiteral("shop_name")).toString().trimmed()
                           : kDefaultShopName;
        if (shopId.isEmpty()) {
            const QList<QVariantMap> shops = db.select(QStringLiteral(
                "SELECT id, owner_id, firebase_user_id, shop_name FROM v2_shops "
                "WHERE id IS NOT NULL AND TRIM(id) <> '' ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 2"));
            // The query asks for two rows only to tell one shop from several. With one row that
            // shop is taken; with two the right one cannot be known, so the id stays empty and
            // nothing is restored.
            if (shops.size() == 1) {
                const QVariantMap& shop = shops.first();
                shopId = shop.value(QStringLiteral("id")).toString().trimmed();
                owner = shop.value(QStringLiteral("owner_id")).toString().trimmed();
                if (owner.isEmpty()) owner = shop.value(QStringLiteral("firebase_user_id")).toString().trimmed();
                name = shop.value(QStringLiteral("shop_name")).isNull()
                           ? kDefaultShopName
                           : shop.value(QStringLiteral("shop_name")).toString().trimmed();
            }
        }
        // Leaves before the first write, so the preferences stay untouched when no shop was found.
        if (shopId.isEmpty()) return {};
        if (name.isEmpty()) name = kDefaultShopName;

        AppPreferences& prefs = AppPreferences::instance();
        prefs.setString(QStringLiteral("target_shop_id"), shopId);
        // The id goes under both keys that savedShopId() reads, so they agree afterwards.
        prefs.setString(QStringLiteral("supabase_shop_id"), shopId);
        prefs.setString(QStringLiteral("target_shop_name"), name);
        prefs.setString(QStringLiteral("shop_name"), name);
        // An unknown owner does not wipe one already in the preferences.
        if (!owner.isEmpty()) prefs.setString(QStringLiteral("target_boss_uid"), owner);
        // Only a saved "true" is put back. A saved "false" or a missing row leaves the current
        // sign-in flag alone.
        if (saved.value(QStringLiteral("google_logged_in")).toString() == QLatin1String("true"))
            prefs.setBool(QStringLiteral("auth_is_logged_in"), true);
        tlog::ok(QStringLiteral("Startup"), QStringLiteral("Restored shop context from local SQLite."));
        return shopId;
    } catch (const std::exception& e) {
        tlog::warn(QStringLiteral("Startup"), QStringLiteral("Could not restore local shop context: ") + errorText(e));
        return {};
    }
}
