/*
 * Runs start-up as two coroutines over shared singletons: preferences, local database, backend
 * client and shop context. prepareStartup has to finish first, since it initializes the client and
 * settles the shop that finishStartup reads back. When no session exists, both may try a Google
 * restore and test the session again before falling back to an anonymous user. Device registration
 * and the mirror sync follow only when there is both a user and a shop.
 */
#include "app/startup_sequence.h"

#include "app/preferences_repair.h"
#include "app/shop_selection_backup.h"
#include "errors/tavlem_error.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "services/barcode_scanner.h"
#include "services/device_identity_service.h"
#include "services/google_auth_service.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "sync/mirror/local_mirror_sync_service.h"
#include "utils/app_preferences.h"
#include "utils/build_info.h"
#include "utils/host_platform.h"
#include "utils/log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

namespace {
// A stored target_shop_id wins even when its value is empty; supabase_shop_id counts only when the
// first key is absent.
QString preferredShopId(const AppPreferences& prefs) {
    if (prefs.contains(QStringLiteral("target_shop_id"))) return prefs.getString(QStringLiteral("target_shop_id"));
    return prefs.getString(QStringLiteral("supabase_shop_id"));
}

bool signedInFlag() { return AppPreferences::instance().getBool(QStringLiteral("auth_is_logged_in")).value_or(false); }

QVariantMap deviceRow(const QString& shopId, const QString& deviceId, const QString& deviceName,
                      const QString& version) {
    // One reading of the clock fills both time columns, so last_seen_at and updated_at agree
    // within a row.
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    return {{QStringLiteral("shop_id"), shopId},         {QStringLiteral("device_id"), deviceId},
            {QStringLiteral("device_name"), deviceName}, {QStringLiteral("platform"), HostPlatform::key()},
            {QStringLiteral("app_version"), version},    {QStringLiteral("last_seen_at"), now},
            {QStringLiteral("updated_at"), now}};
}

QVariantMap shopArgument(const QString& shopId) { return {{QStringLiteral("p_shop_id"), shopId}}; }

bool hasSession() { return BackendClient::instance().auth().currentSession().has_value(); }

constexpr int kMirrorSyncDelayMs = 3000;

// The shop's tables follow the server from a few seconds after start-up on.
void scheduleMirrorSync(LocalMirrorSyncService& mirror, const QString& shopId) {
    // The mirror is the timer's context object, so the pending call is dropped if the mirror is
    // destroyed within the delay. The shop id is copied into the lambda because the caller's
    // string may be gone by then.
    QTimer::singleShot(kMirrorSyncDelayMs, &mirror, [&mirror, shopId] { mirror.follow(shopId); });
    tlog::ok(QStringLiteral("LocalDB"),
             QStringLiteral("Categories, recent invoices, products, customers, transactions, warehouses, wallets, "
                            "and machines mirror sync scheduled."));
}

// Logs a failure instead of passing it on, so start-up continues without a session. Callers that
// depend on a user have to check for one afterwards.
QCoro::Task<void> signInAnonymously() {
    try {
        co_await BackendClient::instance().auth().signInAnonymously();
    } catch (const std::exception& e) {
        tlog::error(QStringLiteral("ServerAuth"), QStringLiteral("Anonymous sign-in failed: ") + errorText(e));
    }
}
} // namespace

QCoro::Task<void> StartupSequence::prepareStartup(Services services) {
    // Comes before the preferences are read below, so the shop id is taken from the repaired
    // state.
    PreferencesRepair::repairCorruptWindowsPreferences();
    // The check lets a retry after a failed run pass through here without initializing the client
    // twice.
    if (!BackendClient::isInitialized()) BackendClient::initialize();
    tlog::line(QStringLiteral("✅ Server connection initialized."));

    TavlemLocalDatabase::instance().open();
    AppPreferences& prefs = AppPreferences::instance();
    QString shopId = preferredShopId(prefs);
    // The backup in the local database is consulted only when a repair left no shop id, which is
    // why the database is opened first.
    if (PreferencesRepair::repaired() && shopId.isEmpty())
        shopId = ShopSelectionBackup::restoreShopPreferencesFromLocalDatabase();

    // A known shop id skips sign-in entirely and loads from the cache. With no id and no session,
    // a set login flag or a repair leads to the Google restore first, and an anonymous sign-in
    // follows only if there is still no session.
    if (shopId.isEmpty() && !hasSession()) {
        if (signedInFlag() || PreferencesRepair::repaired()) co_await services.google.restoreLoginIfPossible();
        if (!hasSession()) co_await signInAnonymously();
    }
    if (!shopId.isEmpty())
        co_await ShopContext::instance().loadCached();
    else
        co_await ShopContext::instance().load();

    // Runs after the load, so any change the load makes to the preferences is part of the backup.
    ShopSelectionBackup::backupShopPreferencesToLocalDatabase();
    SharedDeviceAccountService::InitializeOptions options;
    options.refreshBasePermissions = true;
    // Switched off for the foreground only; finishStartup leaves this option at its default.
    options.syncRemote = false;
    co_await SharedDeviceAccountService::instance().initializeForShop(ShopContext::instance().shopId(), options);
}

QCoro::Task<void> StartupSequence::finishStartup(Services services) {
    const AppPreferences& prefs = AppPreferences::instance();
    QString candidate = ShopContext::instance().shopId();
    // Tests for null, not empty: an empty but non-null id from the context is kept and the
    // preferences are not asked.
    if (candidate.isNull()) candidate = preferredShopId(prefs);
    const bool keepShop = PreferencesRepair::repaired() && !candidate.isEmpty();

    if (!hasSession()) {
        if (signedInFlag() || keepShop) co_await services.google.restoreLoginIfPossible();
        // A repaired device keeps its shop signed out rather than becoming a new anonymous user.
        if (!hasSession() && !keepShop) co_await signInAnonymously();
    }
    // Read after the sign-in attempts. If they failed there is no user, and the shop comes from
    // the cache instead of a full load.
    const bool hasUser = BackendClient::instance().auth().currentUser().has_value();
    if (hasUser)
        co_await ShopContext::instance().load();
    else
        co_await ShopContext::instance().loadCached();

    QString shopId = ShopContext::instance().shopId();
    if (shopId.isNull()) shopId = candidate;
    tlog::ok(QStringLiteral("Server"),
             QStringLiteral("Active Shop ID: ") + (shopId.isNull() ? QStringLiteral("null") : shopId));

    TavlemLocalDatabase::instance().open();
    ShopSelectionBackup::backupShopPreferencesToLocalDatabase();
    tlog::ok(QStringLiteral("LocalDB"), QStringLiteral("SQLite ready."));

    SharedDeviceAccountService& accounts = SharedDeviceAccountService::instance();
    SharedDeviceAccountService::InitializeOptions refresh;
    refresh.refreshBasePermissions = true;
    // With a shop but no user nothing is refreshed, and the accounts stay as prepareStartup left
    // them. Without a shop they are initialized for an empty id.
    if (!shopId.isEmpty()) {
        if (hasUser) {
            const bool refreshAccounts = !accounts.isLoading();
            // A QCoro task starts running when it is created, so the registration proceeds
            // alongside the accounts refresh. The loading state is read before that, and the await
            // further down joins the registration before the mirror sync is scheduled.
            auto registration = refreshDeviceRegistration(shopId);
            if (refreshAccounts) {
                // Caught on the spot, so a failed refresh skips neither the wait for the
                // registration nor the mirror sync.
                try {
                    co_await accounts.initializeForShop(shopId, refresh);
                } catch (const std::exception& e) {
                    tlog::warn(QStringLiteral("SharedDevice"),
                               QStringLiteral("Startup refresh failed: ") + errorText(e));
                }
            }
            co_await std::move(registration);
            scheduleMirrorSync(services.mirror, shopId);
        }
    } else {
        co_await accounts.initializeForShop(QString(), refresh);
    }
    QTimer::singleShot(1000, qApp, [] { BarcodeScanner::instance().start(); });
}

// Takes the shop id by value because the coroutine uses it after suspending. Failures of the two
// backend calls only warn, whereas an exception while getting the device id reaches the awaiter.
// The version joins application version and build number: 1.2.0 and 45 give 1.2.0+45.
QCoro::Task<void> StartupSequence::refreshDeviceRegistration(QString shopId) {
    const QString deviceId = co_await DeviceIdentityService::instance().getOrCreateDeviceId();
    const QString deviceName = DeviceIdentityService::getDeviceName();
    const QString version =
        QCoreApplication::applicationVersion() + QLatin1Char('+') + QString::number(BuildInfo::buildNumber());
    try {
        // Named tasks, not temporaries of the co_await expression (g++ 12 destroys such temporaries twice).
        QCoro::Task<QueryResult> registering =
            BackendClient::instance()
                .from(QStringLiteral("v2_devices"))
                .upsert(deviceRow(shopId, deviceId, deviceName, version), QStringLiteral("shop_id,device_id"))
                .execute();
        // Awaited before the mode refresh is created, so that call runs after the device row is
        // written and is skipped if the upsert throws.
        co_await std::move(registering);
        QCoro::Task<QVariant> refreshing =
            BackendClient::instance().rpc(QStringLiteral("v2_refresh_shared_device_modes"), shopArgument(shopId));
        co_await std::move(refreshing);
        tlog::ok(QStringLiteral("Device"), QStringLiteral("Registered ") + deviceId);
    } catch (const std::exception& e) {
        tlog::warn(QStringLiteral("Device"), QStringLiteral("Could not register device: ") + errorText(e));
    }
}
