/*
 * Runs the staff accounts of a device shared by several people: it copies the shop's accounts from
 * the backend into a local table, signs staff in against them and sets the matching rights in
 * ShopContext. initializeForShop() queues its callers and lets run() do one refresh at a time:
 * sync, reload, keep or drop the current login, set the rights, follow remote changes. Those
 * changes call initializeForShop() again. login() and lock() switch between a member's rights and
 * the locked ones, and changed() tells listeners about new state.
 */
#include "services/shared_device_account_service.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "services/device_identity_service.h"
#include "services/shared_device_password.h"
#include "services/shop_context.h"
#include "utils/app_preferences.h"
#include "utils/log.h"

using namespace Qt::Literals::StringLiterals;

#include <QCoroSignal>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kTable = u"v2_shared_device_accounts"_s;
const QString kAllColumns = u"*"_s;
const QString kTooManyAttempts = u"محاولات كثيرة غير صحيحة. حاول بعد %1 ثانية."_s;
const QString kMissingCredentials = u"اكتب اسم المستخدم وكلمة المرور"_s;
const QString kWrongCredentials = u"اسم المستخدم أو كلمة المرور غير صحيحة"_s;
const QString kSignInRequired = u"يلزم تسجيل الدخول لتحميل حسابات الموظفين"_s;
const QString kRemoteRefreshFailed = u"تعذر تحميل حسابات الموظفين من السيرفر"_s;
const QString kCheckUnavailable =
    u"يتحقق السيرفر من كلمة مرور هذا الحساب: تأكد من الاتصال بالإنترنت ثم حاول مرة أخرى"_s;

// Turns a backend value into the 0 or 1 the local table stores. A bool is taken as it is, text
// counts only when it is exactly "true", and a number only when it equals 1; null gives 0.
int asFlag(const QVariant& value) {
    return value.typeId() == QMetaType::Bool      ? int(value.toBool())
           : value.typeId() == QMetaType::QString ? int(value.toString() == QLatin1String("true"))
                                                  : int(!value.isNull() && value.toDouble() == 1.0);
}

// Text passes through unchanged, so JSON that already arrives as a string is not quoted a second
// time. Lists and maps are written as compact JSON, and null takes the fallback.
QString jsonText(const QVariant& value, const QString& fallback) {
    if (value.isNull()) return fallback;
    if (value.typeId() == QMetaType::QString) return value.toString();
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

bool listHolds(const QVariant& value, const QString& deviceId) {
    // Anything but a list, null included, names no device.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) return false;
    const auto items = value.toList();
    return std::any_of(items.begin(), items.end(), [&](const QVariant& v) { return v.toString() == deviceId; });
}

// The values are bound by position: their order must match the 21 columns of the INSERT in
// syncFromBackend(), so a new column has to be added in both places.
QVariantList localRow(const QVariantMap& row, const QString& now) {
    // A missing timestamp is replaced by the time of this sync, which is the same for all rows of
    // one run.
    auto orNow = [&](const char* key) {
        const QVariant v = row.value(key);
        return v.isNull() ? QVariant(now) : v;
    };
    return {row.value("id"),
            row.value("shop_id"),
            row.value("display_name"),
            row.value("username"),
            row.value("username_normalized"),
            row.value("password_salt"),
            row.value("password_hash"),
            row.value("password_iterations"),
            row.value("role"),
            asFlag(row.value("is_primary_manager")),
            asFlag(row.value("p_home")),
            asFlag(row.value("p_history")),
            asFlag(row.value("p_maint")),
            asFlag(row.value("p_inv")),
            asFlag(row.value("p_trans")),
            asFlag(row.value("p_stats")),
            asFlag(row.value("is_active")),
            jsonText(row.value("allowed_device_ids"), u"[]"_s),
            orNow("created_at"),
            orNow("updated_at"),
            jsonText(row.value("permissions"), u"{}"_s)};
}

// Any backend user will do, the device's own anonymous session included: a shop
// that never signed in with Google is owned by that session, and the backend's
// row rights decide which shop's accounts it may read.
bool hasBackendUser() {
    return BackendClient::isInitialized() && BackendClient::instance().auth().currentUser().has_value();
}

} // namespace

SharedDeviceAccountService& SharedDeviceAccountService::instance() {
    // Allocated once and not deleted, so no destructor of the service runs at program exit.
    static SharedDeviceAccountService* service = new SharedDeviceAccountService();
    return *service;
}

QCoro::Task<void> SharedDeviceAccountService::initializeForShop(QString shopId, InitializeOptions options) {
    // Tickets keep the calls in order. When ticket 5 is being served, a caller with ticket 6
    // sleeps until runFinished, tests again and goes on once m_servingTicket is 6; one holding 7
    // goes back to waiting.
    const quint64 ticket = m_nextTicket++;
    while (ticket != m_servingTicket) co_await qCoro(this, &SharedDeviceAccountService::runFinished);
    std::exception_ptr failure;
    try {
        co_await run(shopId, options);
    } catch (...) {
        failure = std::current_exception();
    }
    // The turn must pass on after a failure too, or the callers behind would wait forever. That is
    // why the exception is held and rethrown only after the signal.
    ++m_servingTicket;
    emit runFinished();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> SharedDeviceAccountService::run(QString shopId, InitializeOptions options) {
    const QString shop = shopId.trimmed();
    m_isLoading = true;
    emit changed();
    try {
        // No shop means no shared mode: channels, login and ids are cleared, while the rights in
        // ShopContext stay as they are.
        if (shop.isEmpty()) {
            removeChannels();
            m_currentShopId.clear();
            m_deviceId.clear();
            m_currentAccount.reset();
            m_isSharedDeviceMode = false;
            m_isInitialized = true;
        } else {
            auto& context = ShopContext::instance();
            const bool shopChanged = shop != m_currentShopId;
            // Remembers the rights that hold without staff accounts, to be restored below. A plain
            // rerun for the same shop must not take them again, because by then the context may
            // hold a staff member's rights or the locked ones.
            if (!m_isInitialized || shopChanged || options.refreshBasePermissions)
                m_basePermissions = context.permissions();
            // startChannels() keeps channels that exist, so those of the previous shop must be
            // removed before it can open new ones.
            if (shopChanged || options.refreshBasePermissions) removeChannels();
            m_currentShopId = shop;
            const QString deviceId = co_await DeviceIdentityService::instance().getOrCreateDeviceId();
            m_deviceId = deviceId;
            TavlemLocalDatabase::instance().openedDatabase();

            bool synced = false;
            if (options.syncRemote) synced = co_await syncFromBackend(shop, m_deviceId, options.requireRemoteRefresh);
            // Also reached when the remote refresh is required but syncRemote is off, since synced
            // then stays false.
            if (options.requireRemoteRefresh && !synced) throw StateError(kRemoteRefreshFailed);

            const auto accounts = loadAuthorizedAccounts();
            // A single active account allowed on this device is enough to turn shared mode on.
            m_isSharedDeviceMode = !accounts.isEmpty();
            if (shopChanged) {
                m_currentAccount.reset();
            } else if (m_currentAccount) {
                const auto fresh = std::find_if(accounts.begin(), accounts.end(), [this](const SharedDeviceAccount& a) {
                    return a.id == m_currentAccount->id;
                });
                // The login survives a refresh only while the account is still listed with the
                // same password hash. Its new rights then apply at once; otherwise the member is
                // signed out and the locked rights follow below.
                if (fresh != accounts.end() && fresh->password_hash == m_currentAccount->password_hash) {
                    m_currentAccount = *fresh;
                    context.setPermissions(fresh->permissions);
                } else {
                    m_currentAccount.reset();
                }
            }
            if (!m_isSharedDeviceMode) {
                m_currentAccount.reset();
                // Without accounts nobody could sign in, so the remembered rights come back, or
                // full access when none were remembered.
                context.setPermissions(m_basePermissions.value_or(UserPermissions::fullAccess()));
            } else if (!m_currentAccount) {
                // Accounts exist but nobody is signed in, so the device stays locked until login()
                // succeeds.
                context.setPermissions(UserPermissions::lockedAccess());
            }
            m_isInitialized = true;
            startChannels();
        }
    } catch (...) {
        // The loading flag is cleared and announced on failure as well, so listeners do not stay
        // in the loading state.
        m_isLoading = false;
        emit changed();
        throw;
    }
    m_isLoading = false;
    emit changed();
}

// Replaces the local accounts of the shop with the backend's and returns whether that worked. When
// `required` is set, a failure is thrown; otherwise it is logged and the rows of the last sync
// remain in use.
QCoro::Task<bool> SharedDeviceAccountService::syncFromBackend(QString shopId, QString deviceId, bool required) {
    if (!hasBackendUser()) {
        if (required) throw StateError(kSignInRequired);
        co_return false;
    }
    try {
        QVariantList wanted; // built by hand: g++ 12 rejects braced lists inside coroutines
        wanted.append(deviceId);
        auto rows = co_await BackendClient::instance()
                        .from(kTable)
                        .select(kAllColumns)
                        .eq(u"shop_id"_s, shopId)
                        .contains(u"allowed_device_ids"_s, wanted)
                        .timeout(kRemoteTimeoutMs)
                        .rows();
        // The rows carry no password material: the server hands it only to a user who
        // manages the staff accounts. Without it, passwords are checked by the server.
        QVariantMap shop;
        shop.insert(u"p_shop_id"_s, shopId);
        // Both remote calls come before the local table is touched, so a failure in either one
        // leaves the earlier rows in place.
        const QVariant secrets =
            co_await BackendClient::instance().rpc(u"v2_shared_device_account_secrets"_s, shop, kRemoteTimeoutMs);
        QHash<QString, QVariantMap> secretOf;
        for (const QVariant& secret : secrets.toList())
            secretOf.insert(secret.toMap().value(u"id"_s).toString(), secret.toMap());
        for (QVariantMap& row : rows) {
            const QVariantMap secret = secretOf.value(row.value(u"id"_s).toString());
            // A row without a matching secret gets an empty salt and hash. login() takes the empty
            // hash as the sign to ask the server.
            row.insert(u"password_salt"_s, secret.value(u"password_salt"_s, QString()));
            row.insert(u"password_hash"_s, secret.value(u"password_hash"_s, QString()));
        }
        auto& db = TavlemLocalDatabase::instance().openedDatabase();
        const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        // Deleting and inserting belong to one transaction, so the state between them, with the
        // shop's accounts gone, is not committed. Accounts the backend no longer returns disappear
        // this way.
        db.transaction([&] {
            db.execute(u"DELETE FROM v2_shared_device_accounts WHERE shop_id = ?"_s, {shopId});
            for (const auto& row : rows) {
                // The device list is tested again on the received row, so an account for other
                // devices is not stored here.
                if (!listHolds(row.value("allowed_device_ids"), deviceId)) continue;
                db.execute(QStringLiteral(
                               "INSERT INTO v2_shared_device_accounts (id, shop_id, display_name, username, "
                               "username_normalized, password_salt, password_hash, password_iterations, role, "
                               "is_primary_manager, p_home, p_history, p_maint, p_inv, p_trans, p_stats, is_active, "
                               "allowed_device_ids, created_at, updated_at, permissions) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                           localRow(row, now));
            }
        });
        // Announced after the transaction, so listeners that query again find the new rows.
        LocalDbChangeBus::instance().notify(kTable);
        co_return true;
    } catch (const std::exception& e) {
        if (required) throw;
        tlog::warn(u"SharedDevice"_s, u"Staff accounts not refreshed: "_s + errorText(e));
        co_return false;
    }
}

QList<SharedDeviceAccount> SharedDeviceAccountService::loadAuthorizedAccounts() const {
    // Empty until run() has set both the shop and the device id; login() before that finds no
    // account.
    if (m_currentShopId.isEmpty() || m_deviceId.isEmpty()) return {};
    const auto rows = TavlemLocalDatabase::instance().database().select(
        QStringLiteral(
            "SELECT * FROM v2_shared_device_accounts WHERE shop_id = ? AND (is_active = 1 OR is_active IS NULL) "
            "ORDER BY lower(display_name), lower(username)"),
        {m_currentShopId});
    QList<SharedDeviceAccount> accounts;
    for (const auto& row : rows) {
        auto account = SharedDeviceAccount::fromMap(row);
        // The allowed devices are tested on the parsed account because the column stores them as
        // JSON text. A row whose is_active is NULL counts as active in the query above.
        if (account.allowed_device_ids.contains(m_deviceId)) accounts.append(std::move(account));
    }
    return accounts;
}

// The count and the lock time are kept in the preferences, so restarting the program does not
// reset them.
int SharedDeviceAccountService::failedAttempts() const {
    return int(AppPreferences::instance().getInt(kFailedAttemptsKey).value_or(0));
}

std::optional<QDateTime> SharedDeviceAccountService::lockedUntil() const {
    const auto ms = AppPreferences::instance().getInt(kLockedUntilKey);
    if (!ms) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
}

// Returns an empty string on success and otherwise the message to show. A running lock is tested
// first, so even the right password is refused until it ends.
QCoro::Task<QString> SharedDeviceAccountService::login(QString password, QString username) {
    auto& prefs = AppPreferences::instance();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (const auto until = lockedUntil(); until && *until > now) {
        // Rounds up to whole seconds: 4200 ms left shows 5. The cap stops a lock that has just
        // begun from showing one second more than its full length.
        const qint64 seconds = std::min<qint64>(now.msecsTo(*until) / 1000 + 1, kLockoutSeconds);
        co_return kTooManyAttempts.arg(seconds);
    }
    const QString name = username.trimmed().toLower();
    // Missing input is answered before any counting, so it does not use up an attempt.
    if (name.isEmpty() || password.isEmpty()) co_return kMissingCredentials;

    const auto accounts = loadAuthorizedAccounts();
    const auto match = std::find_if(accounts.begin(), accounts.end(),
                                    [&](const SharedDeviceAccount& a) { return a.username_normalized == name; });
    if (match != accounts.end()) {
        const SharedDeviceAccount account = *match;
        std::optional<bool> verified;
        // With a stored hash the check needs no connection. With an empty one only the server can
        // decide.
        if (!account.password_hash.isEmpty()) {
            verified = co_await SharedDevicePassword::verify(account.password_hash, account.password_iterations,
                                                             password, account.password_salt);
        } else {
            verified = co_await checkOnServer(account, password);
            // No answer is not a wrong password, so the failure count stays unchanged.
            if (!verified) co_return kCheckUnavailable;
        }
        if (*verified) {
            prefs.remove(kFailedAttemptsKey);
            prefs.remove(kLockedUntilKey);
            // Set together with the rights and before changed(), so listeners see the member and
            // the matching rights at once.
            m_currentAccount = account;
            ShopContext::instance().setPermissions(account.permissions);
            emit changed();
            co_return QString();
        }
    }
    // An unknown user name and a wrong password both arrive here and get the same text, so the
    // answer does not reveal which one was wrong.
    const int failures = failedAttempts() + 1;
    if (failures >= kMaxFailedAttempts) {
        prefs.setInt(kLockedUntilKey, QDateTime::currentDateTimeUtc().addSecs(kLockoutSeconds).toMSecsSinceEpoch());
        // The lock replaces the count, so counting starts from zero once it ends. If the limit
        // were 5 and 4 failures were stored, the next one would start the lock.
        prefs.remove(kFailedAttemptsKey);
    } else {
        prefs.setInt(kFailedAttemptsKey, failures);
    }
    co_return kWrongCredentials;
}

// Three outcomes: true or false is the server's verdict, nullopt means that none was obtained,
// because there is no backend user or the call failed.
QCoro::Task<std::optional<bool>> SharedDeviceAccountService::checkOnServer(SharedDeviceAccount account,
                                                                           QString password) {
    if (!hasBackendUser()) co_return std::nullopt;
    try {
        QVariantMap args;
        args.insert(u"p_shop_id"_s, account.shop_id);
        args.insert(u"p_account_id"_s, account.id);
        args.insert(u"p_password"_s, password);
        const QVariant answer =
            co_await BackendClient::instance().rpc(u"v2_check_shared_device_password"_s, args, kRemoteTimeoutMs);
        co_return answer.toBool();
    } catch (const std::exception& e) {
        tlog::warn(u"SharedDevice"_s, u"Password not checked: "_s + errorText(e));
        co_return std::nullopt;
    }
}

void SharedDeviceAccountService::lock() {
    // Outside shared mode there is no account to sign in with again, so locking would shut the
    // user out.
    if (!m_isSharedDeviceMode) return;
    m_currentAccount.reset();
    ShopContext::instance().setPermissions(UserPermissions::lockedAccess());
    emit changed();
}

// Opens whichever of the two channels is missing, so calling it after each run adds no duplicates.
void SharedDeviceAccountService::startChannels() {
    if (!BackendClient::isInitialized() || m_currentShopId.isEmpty()) return;
    auto& realtime = BackendClient::instance().realtime();
    const QString shop = m_currentShopId;
    auto follow = [this, shop](RealtimeChannel* channel) {
        // Connected before subscribing, so no early change is missed. The rerun uses the default
        // options and the shop captured here, and queues behind a run in progress.
        connect(channel, &RealtimeChannel::change, this, [this, shop] { initializeForShop(shop); });
        channel->subscribe();
        return channel;
    };
    if (!m_accountsChannel) {
        auto* channel = realtime.channel(u"tavlem-shared-device-accounts-"_s + shop);
        channel->onPostgresChanges(u"*"_s, u"public"_s, kTable, u"shop_id=eq."_s + shop);
        m_accountsChannel = follow(channel);
    }
    if (!m_deviceChannel && !m_deviceId.isEmpty()) {
        auto* channel = realtime.channel(u"tavlem-shared-device-mode-%1-%2"_s.arg(shop, m_deviceId));
        // Follows this device's own row, so a change to the device causes a refresh even when no
        // account row changed.
        channel->onPostgresChanges(u"*"_s, u"public"_s, u"v2_devices"_s, u"device_id=eq."_s + m_deviceId);
        m_deviceChannel = follow(channel);
    }
}

void SharedDeviceAccountService::removeChannels() {
    // The members are cleared before the channels are removed, so startChannels() can open new
    // ones even when the backend is not initialised here. A channel already destroyed reads as
    // null and is skipped.
    QPointer<RealtimeChannel> accounts = m_accountsChannel;
    QPointer<RealtimeChannel> device = m_deviceChannel;
    m_accountsChannel = nullptr;
    m_deviceChannel = nullptr;
    if (!BackendClient::isInitialized()) return;
    auto& realtime = BackendClient::instance().realtime();
    if (accounts) realtime.removeChannel(accounts.data());
    if (device) realtime.removeChannel(device.data());
}
