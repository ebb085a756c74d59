/*
 * Works out which shop the signed-in user belongs to and keeps its id in the preferences. A caller
 * normally asks for the saved id; when there is none, the session is set up and the shop is looked
 * for in a fixed order: the saved shop, an owned shop, a membership, and last a backend call that
 * returns one. The first hit ends the search. A shop found in the tables also has the user's
 * contact details sent for it, and those lookups need a current user, so the sign-in comes first.
 */
#include "services/supabase_session_service.h"

#include "remote/backend_client.h"
#include "utils/app_preferences.h"
#include "utils/log.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTag = u"ServerSessionService"_s;

// A null or blank column value becomes "", so callers need a single isEmpty() test for "no id".
QString textOf(const QVariant& value) { return value.isNull() ? QString() : value.toString().trimmed(); }

} // namespace

SupabaseSessionService& SupabaseSessionService::instance() {
    static SupabaseSessionService service;
    return service;
}

// Blank values are skipped, not returned: a full_name of "  " with a name of " Sam " gives "Sam".
// The result is never empty, because the placeholder closes the chain.
QString SupabaseSessionService::ownerNameOf(const AuthUser& user) {
    for (const QString& key : {u"full_name"_s, u"name"_s}) {
        const QString value = user.userMetadata.value(key).toString().trimmed();
        if (!value.isEmpty()) return value;
    }
    if (!user.email.trimmed().isEmpty()) return user.email.trimmed();
    return kUnnamedOwner;
}

// The stored placeholder counts as no name at all, so "Owner" is replaced by the Arabic label just
// as "" is.
QString SupabaseSessionService::ownerShownName(const QString& storedName) {
    const QString name = storedName.trimmed();
    return name.isEmpty() || name == kUnnamedOwner ? u"صاحب المحل"_s : name;
}

QString SupabaseSessionService::signedInUserId() const {
    // This test must precede instance(), so that asking for the id before the backend is set up
    // gives "" here.
    if (!BackendClient::isInitialized()) return {};
    const std::optional<AuthUser> user = BackendClient::instance().auth().currentUser();
    return user ? user->id : QString();
}

// A blank id removes the key instead of storing "", so readers can treat an empty value as nothing
// saved.
void SupabaseSessionService::setSavedShopId(const QString& shopId) {
    const QString id = shopId.trimmed();
    if (id.isEmpty())
        AppPreferences::instance().remove(kShopIdKey);
    else
        AppPreferences::instance().setString(kShopIdKey, id);
}

void SupabaseSessionService::clearSavedShopId() { AppPreferences::instance().remove(kShopIdKey); }

QCoro::Task<QString> SupabaseSessionService::getSavedShopId() {
    const QString saved = AppPreferences::instance().getString(kShopIdKey).trimmed();
    // A saved id is returned without asking the backend; only ensureSessionAndShop checks that the
    // membership still holds.
    if (!saved.isEmpty()) co_return saved;
    const QString resolved = co_await ensureSessionAndShop(kDefaultShopName);
    co_return resolved;
}

QCoro::Task<QString> SupabaseSessionService::ensureSessionAndShop(QString shopName) {
    try {
        BackendClient& client = BackendClient::instance();
        // An existing session is kept. The user is read only after this step, so that a fresh
        // anonymous sign-in is seen too.
        if (!client.auth().currentSession()) co_await client.auth().signInAnonymously();
        const std::optional<AuthUser> user = client.auth().currentUser();
        if (!user || user->id.isEmpty()) co_return QString();

        const QString email = user->email.trimmed();
        // Claiming comes before the lookups below, so a membership gained here can already be
        // found by them. It has its own try block: a failed claim must not reach the outer catch,
        // which would give up on the shop altogether.
        if (!email.isEmpty()) {
            try {
                const QString claim = u"v2_claim_shop_memberships"_s;
                co_await client.rpc(claim);
            } catch (const std::exception&) {
                // Waiting memberships are claimed again at the next start.
            }
        }
        // Only the last step uses this name; a shop that is found by the lookups keeps the one it
        // has.
        const QString name = shopName.trimmed().isEmpty() ? kDefaultShopName : shopName.trimmed();

        // The saved shop, while the user is still an active member of it.
        const QString saved = AppPreferences::instance().getString(kShopIdKey).trimmed();
        if (!saved.isEmpty()) {
            const TableQuery query = client.from(u"v2_shop_members"_s)
                                         .select(u"shop_id"_s)
                                         .eq(u"shop_id"_s, saved)
                                         .eq(u"user_id"_s, user->id)
                                         .eq(u"is_active"_s, true);
            const auto membership = co_await query.maybeSingle();
            // No matching row means the saved id is no longer valid for this user, and the search
            // goes on. A hit needs no saving, since the id came from the preferences.
            if (membership) {
                co_await refreshCurrentShopIdentity(saved);
                co_return saved;
            }
        }

        // A shop the user owns.
        const TableQuery ownedQuery = client.from(u"v2_shops"_s)
                                          .select(u"id"_s)
                                          .orAny({TableQuery::condition(u"owner_id"_s, u"eq"_s, user->id),
                                                  TableQuery::condition(u"firebase_user_id"_s, u"eq"_s, user->id)});
        const auto owned = co_await ownedQuery.maybeSingle();
        // No row and a row with a null id both end as "", which moves on to the memberships.
        const QString ownedId = owned ? textOf(owned->value(u"id"_s)) : QString();
        if (!ownedId.isEmpty()) {
            setSavedShopId(ownedId);
            co_await refreshCurrentShopIdentity(ownedId);
            co_return ownedId;
        }

        // The user's active memberships, owner ones first.
        const TableQuery membersQuery = client.from(u"v2_shop_members"_s)
                                            .select(u"shop_id,is_owner,role"_s)
                                            .eq(u"user_id"_s, user->id)
                                            .eq(u"is_active"_s, true)
                                            .order(u"is_owner"_s, false, false)
                                            .limit(1);
        const auto memberships = co_await membersQuery.rows();
        const QString memberShopId =
            memberships.isEmpty() ? QString() : textOf(memberships.first().value(u"shop_id"_s));
        // The query asks for one row at most, so the first row is the whole answer. Its id is
        // saved before the identity call, which swallows its own errors and so cannot undo the
        // result.
        if (!memberShopId.isEmpty()) {
            setSavedShopId(memberShopId);
            co_await refreshCurrentShopIdentity(memberShopId);
            co_return memberShopId;
        }

        // Let the backend find or create the user's shop.
        const QString ensure = u"v2_ensure_current_shop"_s;
        // For an anonymous user the e-mail is normally "", and the owner name then falls back to
        // the placeholder.
        const QVariantMap args{{u"p_firebase_user_id"_s, user->id},
                               {u"p_shop_name"_s, name},
                               {u"p_owner_email"_s, email},
                               {u"p_owner_name"_s, ownerNameOf(*user)},
                               {u"p_owner_phone"_s, user->phone.trimmed()}};
        const QVariant created = co_await client.rpc(ensure, args);
        // The call answers with the id itself, not with a row. No identity refresh follows,
        // because the arguments already carried the same e-mail, name and phone.
        const QString createdId = textOf(created);
        if (createdId.isEmpty()) co_return QString();
        setSavedShopId(createdId);
        co_return createdId;
    } catch (const std::exception& e) {
        // A failed sign-in, query or call ends here, so callers see "" both for an error and for
        // no shop.
        tlog::error(kTag, u"Error: "_s + errorText(e));
        co_return QString();
    }
}

// With a blank id this goes through getSavedShopId, which may run ensureSessionAndShop and so come
// back here. That inner call always passes a non-empty id, which ends the recursion after one
// level.
QCoro::Task<void> SupabaseSessionService::refreshCurrentShopIdentity(QString shopId) {
    try {
        BackendClient& client = BackendClient::instance();
        const std::optional<AuthUser> user = client.auth().currentUser();
        // Without a user there is nothing to send. Returning here also keeps this call from
        // reaching the anonymous sign-in through getSavedShopId.
        if (!user) co_return;
        QString shop = shopId.trimmed();
        if (shop.isEmpty()) shop = co_await getSavedShopId();
        if (shop.isEmpty()) co_return;
        const QString refresh = u"v2_refresh_current_shop_identity"_s;
        const QVariantMap args{{u"p_shop_id"_s, shop},
                               {u"p_owner_email"_s, user->email.trimmed()},
                               {u"p_owner_name"_s, ownerNameOf(*user)},
                               {u"p_owner_phone"_s, user->phone.trimmed()}};
        co_await client.rpc(refresh, args);
    } catch (const std::exception&) {
        // The identity is sent again at the next sign-in or start.
    }
}
