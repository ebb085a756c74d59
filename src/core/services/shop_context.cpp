/*
 * Holds the shop the app works for, with its owner, name and permissions, and signals each change.
 * A cached load fills these from the preferences alone; a full load asks the session service and
 * the backend, then stores the shop, owner and name for the next start. Choosing or clearing a
 * shop rewrites the same preferences. A realtime channel follows the current shop and brings in a
 * new name. The setters at the end are where values change and signals go out.
 */
#include "services/shop_context.h"

#include "remote/backend_client.h"
#include "services/supabase_session_service.h"
#include "utils/app_preferences.h"
#include "utils/log.h"

using namespace Qt::Literals::StringLiterals;

#include <QCoroSignal>
#include <QJsonDocument>

namespace {

const QString kTargetShopId = u"target_shop_id"_s;
const QString kTargetShopName = u"target_shop_name"_s;
const QString kTargetBossUid = u"target_boss_uid"_s;
const QString kShopName = u"shop_name"_s;

std::optional<AuthUser> sessionUser() {
    if (!BackendClient::isInitialized()) return std::nullopt;
    return BackendClient::instance().auth().currentUser();
}

QString userIdOf(const std::optional<AuthUser>& user) { return user ? user->id : QString(); }

// A missing key and a stored null both give no value, while a stored empty text is still a value.
// The fallbacks below depend on that difference.
std::optional<QString> preference(const QString& key) {
    auto& prefs = AppPreferences::instance();
    if (!prefs.contains(key) || prefs.value(key).isNull()) return std::nullopt;
    return prefs.getString(key);
}

// A name of blanks only counts as no name.
QString orDefaultName(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? ShopContext::kDefaultShopName : trimmed;
}

// The values both loads start from.
struct CommonReads {
    QString cachedName;
    QString chosenName;
    std::optional<QString> savedOwner;
    std::optional<QString> savedShop;
    std::optional<AuthUser> user;

    // Takes one snapshot before a load changes anything, so later steps can still compare with
    // what was stored before.
    static CommonReads read() {
        CommonReads reads;
        reads.cachedName = orDefaultName(preference(kShopName).value_or(QString()));
        const auto target = preference(kTargetShopName);
        // The selected shop's name goes before the general one, even when it is empty; the default
        // is put in later.
        reads.chosenName = target ? target->trimmed() : reads.cachedName;
        reads.savedOwner = preference(kTargetBossUid);
        reads.savedShop = preference(kTargetShopId);
        // The session service's key is consulted only when the first key has no value at all, not
        // when it holds an empty text.
        if (!reads.savedShop) reads.savedShop = preference(SupabaseSessionService::kShopIdKey);
        reads.user = sessionUser();
        return reads;
    }
};

QString textOf(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

} // namespace

ShopContext& ShopContext::instance() {
    // Never deleted, so no destructor runs at exit after other static objects are gone.
    static ShopContext* context = new ShopContext();
    return *context;
}

ShopContext::ShopContext() : m_shopName(kDefaultShopName) {}

std::optional<UserPermissions> ShopContext::cachedPermissions(const QString& shopId) const {
    // Stored under one key per shop, so switching shops does not mix up permissions.
    const QString text = AppPreferences::instance().getString(kPermissionsKeyPrefix + shopId);
    if (text.isEmpty()) return std::nullopt;
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Unreadable text counts as nothing cached, which leaves the choice between full and locked
    // access to the caller.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return UserPermissions::fromJson(doc.object());
}

QCoro::Task<void> ShopContext::loadCached() {
    // Nothing is awaited in this method, so all values are set by the time the call returns its
    // task.
    const CommonReads reads = CommonReads::read();
    const QString userId = userIdOf(reads.user);
    // A saved owner goes before the signed-in user, who may be only a member of that owner's shop.
    setBossUid(reads.savedOwner ? *reads.savedOwner : (reads.user ? userId : QString()));
    const bool hasShop = reads.savedShop && !reads.savedShop->trimmed().isEmpty();
    setShopId(hasShop ? *reads.savedShop : QString());
    setShopName(reads.chosenName);
    if (!hasShop) {
        setPermissions(UserPermissions::fullAccess());
    } else if (const auto cached = cachedPermissions(*reads.savedShop)) {
        setPermissions(*cached);
    } else {
        // Full access only for the known owner; anyone unknown stays locked until a load decides.
        const bool knownOwner = reads.savedOwner && reads.user && !userId.isEmpty() && *reads.savedOwner == userId;
        setPermissions(knownOwner ? UserPermissions::fullAccess() : UserPermissions::lockedAccess());
    }
    co_return;
}

QCoro::Task<void> ShopContext::load() {
    // Calls made during a load share its result: they wait for the signal and get the same
    // exception if it failed.
    if (m_loading) {
        co_await qCoro(this, &ShopContext::loadFinished);
        if (m_loadError) std::rethrow_exception(m_loadError);
        co_return;
    }
    m_loading = true;
    m_loadError = nullptr;
    try {
        co_await runLoad();
    } catch (...) {
        // Kept instead of thrown at once, so that the flag is reset and the signal sent after a
        // failure too. Otherwise waiting callers would never resume.
        m_loadError = std::current_exception();
    }
    // Cleared before the signal, so a slot that calls load() starts a new run instead of waiting
    // for a signal already sent.
    m_loading = false;
    emit loadFinished();
    if (m_loadError) std::rethrow_exception(m_loadError);
}

QCoro::Task<void> ShopContext::runLoad() {
    const CommonReads reads = CommonReads::read();
    // Without a user the shop and owner are emptied and the channel is left. The stored selection
    // is not touched.
    if (!reads.user) {
        setBossUid(QString());
        setShopId(QString());
        setShopName(reads.cachedName);
        setPermissions(UserPermissions::fullAccess());
        stopShopNameChannel();
        co_return;
    }
    const QString userId = reads.user->id;
    const QString newShopName = reads.cachedName;
    QString shop = co_await SupabaseSessionService::instance().ensureSessionAndShop(newShopName);
    // The saved shop steps in only when the session service names none.
    if (shop.isEmpty()) shop = reads.savedShop.value_or(QString());
    if (shop.isEmpty()) {
        setBossUid(userId);
        setShopId(QString());
        setShopName(newShopName);
        setPermissions(UserPermissions::fullAccess());
        stopShopNameChannel();
        co_return;
    }
    SupabaseSessionService::instance().setSavedShopId(shop);

    std::optional<QVariantMap> row;
    try {
        row = co_await BackendClient::instance()
                  .from(u"v2_shops"_s)
                  .select(u"shop_name,owner_id,firebase_user_id"_s)
                  .eq(u"id"_s, shop)
                  .maybeSingle();
    } catch (const std::exception& e) {
        tlog::warn(u"ShopContext"_s, u"Shop row unavailable: "_s + errorText(e));
        // A failed read and a missing row are treated alike from here on: stored values fill the
        // gaps.
        row.reset();
    }

    QString owner;
    QString name;
    if (row) {
        owner = textOf(row->value("owner_id"));
        if (owner.isEmpty()) owner = textOf(row->value("firebase_user_id"));
        name = textOf(row->value("shop_name")).trimmed();
    }
    // The owner is taken from owner_id, then firebase_user_id, then the saved owner, and at last
    // the user himself.
    if (owner.isEmpty()) owner = reads.savedOwner.value_or(QString());
    if (owner.isEmpty()) owner = userId;
    // A row named only with blanks falls to the chosen name, and if that is blank too, to the
    // default.
    if (name.isEmpty()) name = reads.chosenName.trimmed();
    name = orDefaultName(name);

    auto& prefs = AppPreferences::instance();
    prefs.setString(kTargetShopId, shop);
    prefs.setString(kTargetBossUid, owner);
    prefs.setString(kTargetShopName, name);

    // Each setter signals at once, so a slot on the shop id still sees the former owner, name and
    // permissions.
    setShopId(shop);
    setBossUid(owner);
    setShopName(name);
    startShopNameChannel(shop);

    // Without the row the backend cannot confirm the owner. Cached permissions come first; else
    // full access needs the owner from the snapshot, not the one just stored, which may be the
    // user only by fallback.
    if (!row) {
        if (const auto cached = cachedPermissions(shop))
            setPermissions(*cached);
        else
            setPermissions(reads.savedOwner && *reads.savedOwner == userId ? UserPermissions::fullAccess()
                                                                           : UserPermissions::lockedAccess());
        co_return;
    }
    co_await loadPermissions(userId, shop);
}

QCoro::Task<void> ShopContext::loadPermissions(QString userId, QString shopId) {
    try {
        auto& client = BackendClient::instance();
        // Reads the owner again, as the one runLoad settled on may come from the preferences or
        // from a fallback.
        const auto shopRow = co_await client.from(u"v2_shops"_s)
                                 .select(u"owner_id,firebase_user_id"_s)
                                 .eq(u"id"_s, shopId)
                                 .maybeSingle();
        QString owner;
        if (shopRow) {
            owner = textOf(shopRow->value("owner_id"));
            if (owner.isEmpty()) owner = textOf(shopRow->value("firebase_user_id"));
        }
        // Returns before the cache is written, so an owner's full access is not stored under the
        // permissions key.
        if (owner == userId) {
            setPermissions(UserPermissions::fullAccess());
            co_return;
        }
        const auto member =
            co_await client.from(u"v2_shop_members"_s)
                .select(u"role,is_owner,is_active,p_home,p_history,p_maint,p_inv,p_trans,p_stats,permissions"_s)
                .eq(u"shop_id"_s, shopId)
                .eq(u"user_id"_s, userId)
                .is(u"is_active"_s, true)
                .maybeSingle();
        // Only an active membership counts. With none, the user is locked out of the shop.
        const UserPermissions permissions =
            member ? UserPermissions::fromMemberRow(*member) : UserPermissions::lockedAccess();
        setPermissions(permissions);
        // The locked result is stored as well, so a removed member stays locked when a later load
        // has to use the cache.
        AppPreferences::instance().setString(kPermissionsKeyPrefix + shopId, permissions.toJsonText());
    } catch (const std::exception& e) {
        tlog::warn(u"ShopContext"_s, u"Permissions unavailable: "_s + errorText(e));
        // The last stored answer holds through an outage; with none stored, access is locked.
        setPermissions(cachedPermissions(shopId).value_or(UserPermissions::lockedAccess()));
    }
}

QCoro::Task<void> ShopContext::setContext(QString bossUid, QString shopId, QString shopName,
                                          UserPermissions permissions) {
    auto& prefs = AppPreferences::instance();
    prefs.setString(kTargetBossUid, bossUid);
    prefs.setString(kTargetShopName, shopName);
    if (!shopId.isEmpty()) {
        prefs.setString(kTargetShopId, shopId);
        SupabaseSessionService::instance().setSavedShopId(shopId);
        // Sent before the setters below, so slots still find the former shop in this object and
        // need the id from the signal.
        emit shopSelected(shopId);
    }
    const QString trimmedId = shopId.trimmed();
    // No shop is kept as a null string, which the setter tells apart from an empty one.
    setShopId(trimmedId.isEmpty() ? QString() : trimmedId);
    setBossUid(bossUid);
    setShopName(shopName);
    setPermissions(permissions);
    if (trimmedId.isEmpty())
        stopShopNameChannel();
    else
        startShopNameChannel(trimmedId);
    // With no id given, the session service is asked for a shop under the name just set. The
    // permissions passed in stay as they are.
    if (shopId.isEmpty()) {
        const QString resolved = co_await SupabaseSessionService::instance().ensureSessionAndShop(m_shopName);
        if (!resolved.isEmpty()) {
            setShopId(resolved);
            startShopNameChannel(resolved);
        }
    }
}

QCoro::Task<void> ShopContext::clearContext() {
    auto& prefs = AppPreferences::instance();
    prefs.remove(kTargetBossUid);
    prefs.remove(kTargetShopName);
    prefs.remove(kTargetShopId);
    const auto user = sessionUser();
    setBossUid(user ? user->id : QString());
    setShopId(QString());
    setPermissions(UserPermissions::fullAccess());
    // The general name was not removed above, so it replaces the name of the shop being left. With
    // none stored, the setter puts in the default.
    setShopName(preference(kShopName).value_or(QString()));
    // Has to come before the next call, so the saved id is gone when the session service is asked
    // for a shop.
    SupabaseSessionService::instance().clearSavedShopId();
    const QString resolved = co_await SupabaseSessionService::instance().ensureSessionAndShop(m_shopName);
    setShopId(resolved.isEmpty() ? QString() : resolved);
    if (resolved.isEmpty())
        stopShopNameChannel();
    else
        startShopNameChannel(resolved);
}

QCoro::Task<void> ShopContext::clearSavedSelection() {
    // Touches only what is stored: the shop, owner and permissions in memory stay and no signal is
    // sent, unlike in clearContext().
    auto& prefs = AppPreferences::instance();
    prefs.remove(kTargetBossUid);
    prefs.remove(kTargetShopName);
    prefs.remove(kTargetShopId);
    SupabaseSessionService::instance().clearSavedShopId();
    co_return;
}

void ShopContext::startShopNameChannel(const QString& shopId) {
    // Repeated loads of one shop keep the joined channel. If the channel object is gone, the same
    // id does not stop a new one from being made.
    if (m_channelShopId == shopId && m_channel) return;
    stopShopNameChannel();
    m_channelShopId = shopId;
    try {
        RealtimeChannel* channel = BackendClient::instance().realtime().channel(u"tavlem-shop-context-"_s + shopId);
        channel->onPostgresChanges(u"UPDATE"_s, u"public"_s, u"v2_shops"_s, u"id=eq."_s + shopId);
        connect(channel, &RealtimeChannel::change, this, [this](const RealtimeChange& change) {
            const QString name = textOf(change.record.value("shop_name")).trimmed();
            // An update without a usable name is ignored, so it cannot put the default in place of
            // a good name.
            if (name.isEmpty()) return;
            auto& prefs = AppPreferences::instance();
            // Both name keys are written, because a load may start from either.
            prefs.setString(kTargetShopName, name);
            prefs.setString(kShopName, name);
            setShopName(name);
        });
        // Stored before subscribing, so stopShopNameChannel() can still remove the channel if
        // subscribe() throws.
        m_channel = channel;
        channel->subscribe();
    } catch (const std::exception& e) {
        tlog::warn(u"ShopContext"_s, u"Shop name realtime listener failed: "_s + errorText(e));
    }
}

void ShopContext::stopShopNameChannel() {
    // The members are cleared before the removal, so code that runs during it finds no current
    // channel.
    QPointer<RealtimeChannel> channel = m_channel;
    m_channel = nullptr;
    m_channelShopId.clear();
    if (channel && BackendClient::isInitialized()) BackendClient::instance().realtime().removeChannel(channel.data());
}

void ShopContext::setPermissions(const UserPermissions& permissions) {
    // Equal permissions send no signal, so a full load that confirms the cached ones passes
    // unnoticed.
    if (permissions == m_permissions) return;
    m_permissions = permissions;
    emit permissionsChanged(m_permissions);
}

void ShopContext::setBossUid(const QString& bossUid) {
    // Qt treats a null and an empty string as equal, so null is compared separately; a change from
    // empty to null is still signalled.
    if (bossUid == m_bossUid && bossUid.isNull() == m_bossUid.isNull()) return;
    m_bossUid = bossUid;
    emit bossUidChanged(m_bossUid);
}

void ShopContext::setShopId(const QString& shopId) {
    if (shopId == m_shopId && shopId.isNull() == m_shopId.isNull()) return;
    m_shopId = shopId;
    emit shopIdChanged(m_shopId);
}

void ShopContext::setShopName(const QString& shopName) {
    // The default goes in before the comparison: a blank name set while the default is shown
    // changes nothing and sends no signal.
    const QString name = orDefaultName(shopName);
    if (name == m_shopName) return;
    m_shopName = name;
    emit shopNameChanged(m_shopName);
}
