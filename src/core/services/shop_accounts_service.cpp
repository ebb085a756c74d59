/*
 * Reads and writes the shop and team tables of the backend for one account, and turns their rows
 * into shop and member records. The shop list merges the account's memberships with a shop it
 * owns, and asks the session service for one when both give nothing. Saving a member builds the
 * row once and then picks update, upsert or insert by how the person was identified. Deleting
 * tries gentler means as stronger ones fail and reads the row back to judge the outcome. Nothing
 * is kept between calls, so each answer is as fresh as its queries.
 */
#include "services/shop_accounts_service.h"

#include "errors/tavlem_error.h"
#include "remote/backend_client.h"
#include "services/supabase_session_service.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {
// loadAvailableShops appends the embedded shop right after this text, so it has to end in a column
// name without a comma.
const QString kMemberColumns = QStringLiteral(
    "shop_id,user_id,role,is_owner,is_active,p_home,p_history,p_maint,p_inv,p_trans,p_stats,permissions");
// Serves both as the embedded relation's columns and as the direct select, so a shop row has the
// same keys from either source.
const QString kShopColumns = u"id,shop_name,owner_id,firebase_user_id"_s;
// TeamMember::fromRow looks columns up by name: one dropped here would read as empty or false
// there, without an error.
const QString kTeamColumns = QStringLiteral(
    "id,user_id,display_name,email,role,is_owner,is_active,p_home,p_history,p_maint,p_inv,p_trans,p_stats,permissions,"
    "created_at");

// A missing column and a database null both come out as an empty string, so callers need only
// isEmpty().
QString text(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

// The user stands as his own boss here, with the role that isOwner() tests for.
ShopAccess ownedShop(const QString& shopId, const QString& userId, const QString& name) {
    return {shopId, userId, name, u"owner"_s, UserPermissions::fullAccess()};
}
} // namespace

QString ShopAccess::statusText() const {
    // The conditional binds looser than +, so each branch carries its own shop name. Managers and
    // admins get the owner's wording.
    return isOwner() || isManagerRole() ? u"مدير في محل "_s + shopName : u"من فريق محل "_s + shopName;
}

QString ShopAccess::shortRoleText() const {
    if (isOwner()) return u"محلي"_s;
    return isManagerRole() ? u"مدير"_s : u"فريق"_s;
}

TeamMember TeamMember::fromRow(const QVariantMap& row) {
    TeamMember member;
    member.id = text(row.value(u"id"_s));
    member.userId = text(row.value(u"user_id"_s));
    member.displayName = text(row.value(u"display_name"_s));
    member.email = text(row.value(u"email"_s));
    const QVariant role = row.value(u"role"_s);
    // Only a null or missing role becomes employee. Lower case matters because isManager() and
    // isDeleted() compare with lower-case words.
    member.role = role.isNull() ? u"employee"_s : role.toString().toLower();
    member.isOwnerFlag = row.value(u"is_owner"_s).toBool();
    member.isActive = row.value(u"is_active"_s).toBool();
    member.permissions = UserPermissions::fromMemberRow(row);
    return member;
}

bool TeamMember::isManager() const {
    // The owner flag is enough by itself: a row with is_owner true and role employee still counts
    // as a manager.
    return isOwnerFlag || role == QLatin1String("owner") || role == QLatin1String("manager") ||
           role == QLatin1String("admin");
}

QStringList TeamMember::permissionLabels() const {
    // A manager's stored permissions are not consulted; one label stands for full access.
    return isManager() ? QStringList{u"كل الصلاحيات"_s} : permissions.labels();
}

QString TeamMember::subtitle() const {
    // Falls from the user id to the e-mail and then to a fixed text, so the line does not end in a
    // bare separator.
    const QString who = !userId.isEmpty() ? userId : !email.isEmpty() ? email : u"بدون معرف"_s;
    return (isManager() ? u"مدير"_s : u"موظف"_s) + u" • "_s + (isActive ? u"نشط"_s : u"معطل"_s) + u" • "_s + who;
}

bool ShopAccountsService::looksLikeUuid(const QString& text) {
    // Compiled once and reused. Braces or missing hyphens do not match, and saveMember then takes
    // the identity for an e-mail.
    static const QRegularExpression uuid(
        u"^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"_s);
    return uuid.match(text).hasMatch();
}

QCoro::Task<ShopAccountsService::Account> ShopAccountsService::currentAccount() {
    BackendAuth& auth = BackendClient::instance().auth();
    if (!auth.currentUser()) co_await auth.signInAnonymously();
    // Read again because the sign-in above may have just created the user. If there is still none,
    // both fields are returned empty.
    const std::optional<AuthUser> user = auth.currentUser();
    co_return Account{user ? user->id : QString(), user ? user->email : QString()};
}

QCoro::Task<QList<ShopAccess>> ShopAccountsService::loadAvailableShops(QString userId, QString defaultShopName) {
    BackendClient& client = BackendClient::instance();
    // Captures userId by reference. That holds across each co_await because the parameter is taken
    // by value and lives in the coroutine frame; a reference parameter could dangle.
    const auto membershipQuery = [&client, &userId](const QString& columns) {
        return client.from(u"v2_shop_members"_s).select(columns).eq(u"user_id"_s, userId).eq(u"is_active"_s, true);
    };
    QList<QVariantMap> memberships;
    bool embedded = true;
    try {
        memberships =
            co_await membershipQuery(kMemberColumns + u",v2_shops("_s + kShopColumns + QLatin1Char(')')).rows();
    } catch (const BackendError&) {
        // A backend without the shop relation still lists the memberships.
        embedded = false;
    }
    // C++ does not allow co_await inside a catch handler, so the handler only clears the flag and
    // the plain query runs here. An error from this second try reaches the caller.
    if (!embedded) memberships = co_await membershipQuery(kMemberColumns).rows();

    // Each shop id enters the filter once and rows without one are left out. With no ids the
    // direct read is skipped.
    QVariantList ids;
    for (const QVariantMap& row : memberships) {
        const QString id = text(row.value(u"shop_id"_s));
        if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
    }
    QHash<QString, QVariantMap> shopsById;
    if (!ids.isEmpty()) {
        try {
            const QList<QVariantMap> shops =
                co_await client.from(u"v2_shops"_s).select(kShopColumns).in(u"id"_s, ids).rows();
            for (const QVariantMap& shop : shops) shopsById.insert(text(shop.value(u"id"_s)), shop);
        } catch (const BackendError&) {
            // Names fall back to the embedded shop, then to the default name.
        }
    }

    QList<ShopAccess> list;
    QSet<QString> listed;
    for (const QVariantMap& row : memberships) {
        const QVariantMap embedded = row.value(u"v2_shops"_s).toMap();
        QString shopId = text(row.value(u"shop_id"_s));
        if (shopId.isEmpty()) shopId = text(embedded.value(u"id"_s));
        // The first row of a shop wins; later rows for it are dropped, as are rows with no shop id
        // in either place.
        if (shopId.isEmpty() || listed.contains(shopId)) continue;
        // The directly read shop goes before the embedded one. After the plain membership query
        // the embedded map is empty, so the name below may end up as the default.
        const QVariantMap shop = shopsById.contains(shopId) ? shopsById.value(shopId) : embedded;
        QString boss = text(shop.value(u"owner_id"_s));
        if (boss.isEmpty()) boss = text(shop.value(u"firebase_user_id"_s));
        QString role = text(row.value(u"role"_s)).trimmed().toLower();
        // One sign of ownership is enough: the flag, the shop's own owner field, or the role.
        const bool owner = row.value(u"is_owner"_s).toBool() || boss == userId || role == QLatin1String("owner");
        if (role.isEmpty()) role = owner ? u"owner"_s : u"employee"_s;
        QString name = text(shop.value(u"shop_name"_s)).trimmed();
        if (name.isEmpty()) name = defaultShopName;
        // Filled in only after the ownership test above. Done earlier, a shop with no known owner
        // would make each of its members the owner.
        if (boss.isEmpty()) boss = userId;
        const bool full = owner || role == QLatin1String("manager") || role == QLatin1String("admin");
        // An owner's role is rewritten to the word isOwner() expects: a row with is_owner true and
        // role employee is listed as owner with full access.
        list.append({shopId, boss, name, owner ? u"owner"_s : role,
                     full ? UserPermissions::fullAccess() : UserPermissions::fromMemberRow(row)});
        listed.insert(shopId);
    }

    try {
        // The user id is a value of typed filters, never part of the filter's text.
        QStringList ownerFilters;
        ownerFilters << TableQuery::condition(u"owner_id"_s, u"eq"_s, userId)
                     << TableQuery::condition(u"firebase_user_id"_s, u"eq"_s, userId);
        // Finds an owned shop that has no membership row. The limit keeps maybeSingle() to at most
        // one row, even when the account owns several shops.
        const std::optional<QVariantMap> own =
            co_await client.from(u"v2_shops"_s).select(kShopColumns).orAny(ownerFilters).limit(1).maybeSingle();
        const QString ownId = own ? text(own->value(u"id"_s)) : QString();
        if (!ownId.isEmpty() && !listed.contains(ownId)) {
            QString name = text(own->value(u"shop_name"_s)).trimmed();
            list.prepend(ownedShop(ownId, userId, name.isEmpty() ? defaultShopName : name));
        }
    } catch (const BackendError&) {
        // Without the own-shop read the memberships still list the shops.
    }

    // Reached only when neither memberships nor ownership gave a shop. An empty id from the
    // session service leaves the list empty.
    if (list.isEmpty()) {
        const QString id = co_await SupabaseSessionService::instance().ensureSessionAndShop(defaultShopName);
        if (!id.isEmpty()) list.append(ownedShop(id, userId, defaultShopName));
    }
    // Owners come first, then names by QString's plain character order, not by locale. Shops with
    // equal names keep the order they were collected in.
    std::stable_sort(list.begin(), list.end(), [](const ShopAccess& a, const ShopAccess& b) {
        if (a.isOwner() != b.isOwner()) return a.isOwner();
        return a.shopName < b.shopName;
    });
    co_return list;
}

QCoro::Task<void> ShopAccountsService::leaveShop(QString shopId, QString userId) {
    // The row stays in the table; loadAvailableShops filters on is_active, so the shop just
    // disappears from the user's list.
    QVariantMap inactive;
    inactive.insert(u"is_active"_s, false);
    co_await BackendClient::instance()
        .from(u"v2_shop_members"_s)
        .update(inactive)
        .eq(u"shop_id"_s, shopId)
        .eq(u"user_id"_s, userId)
        .neq(u"is_owner"_s, true)
        .execute();
}

QCoro::Task<QList<TeamMember>> ShopAccountsService::listMembers(QString shopId) {
    const QList<QVariantMap> rows = co_await BackendClient::instance()
                                        .from(u"v2_shop_members"_s)
                                        .select(kTeamColumns)
                                        .eq(u"shop_id"_s, shopId)
                                        .order(u"is_active"_s, false, false)
                                        .order(u"created_at"_s, false, false)
                                        .rows();
    QList<TeamMember> members;
    for (const QVariantMap& row : rows) {
        TeamMember member = TeamMember::fromRow(row);
        // deleteMember may leave a row behind marked with the role deleted. Such rows still come
        // back from the query and are dropped here.
        if (!member.isDeleted()) members.append(member);
    }
    co_return members;
}

QVariantMap ShopAccountsService::memberRow(const MemberDraft& draft, bool byUserId, const QString& email) {
    // For a manager the draft's own permissions are ignored, so the page columns below are those
    // of full access.
    const UserPermissions permissions = draft.manager ? UserPermissions::fullAccess() : draft.permissions;
    // The e-mail is written as null for a user id, not left out, so saving over an older row
    // clears its address. is_active is true in each saved row, so saving also switches a disabled
    // member back on.
    QVariantMap row{
        {u"shop_id"_s, draft.shopId},
        {u"display_name"_s, draft.name},
        {u"email"_s, byUserId ? QVariant() : QVariant(email)},
        {u"role"_s, draft.manager ? u"manager"_s : u"employee"_s},
        {u"is_owner"_s, false},
        {u"is_active"_s, true},
        {u"permissions"_s, draft.manager ? QJsonObject{{u"admin"_s, true}}.toVariantMap()
                                         : permissions.plainCopy().toJson().toVariantMap()},
    };
    row.insert(permissions.pageColumns());
    // Left out for an e-mail identity, so updating such a row keeps a user id it may already have.
    if (byUserId) row.insert(u"user_id"_s, draft.identity);
    return row;
}

QCoro::Task<ShopAccountsService::SaveKind> ShopAccountsService::saveMember(MemberDraft draft) {
    BackendClient& client = BackendClient::instance();
    const bool byUserId = looksLikeUuid(draft.identity);
    const QString email = byUserId ? QString() : draft.identity.toLower();
    const QVariantMap row = memberRow(draft, byUserId, email);
    const auto members = [&client] { return client.from(u"v2_shop_members"_s); };
    if (!draft.editingMemberId.isEmpty()) {
        // The shop id is matched as well as the member id, so an id from another shop changes
        // nothing.
        co_await members().update(row).eq(u"id"_s, draft.editingMemberId).eq(u"shop_id"_s, draft.shopId).execute();
        co_return SaveKind::Edited;
    }
    if (byUserId) {
        // The conflict key is the pair of shop and user: adding someone who left earlier renews
        // the old row instead of making a second one.
        co_await members().upsert(row, u"shop_id,user_id"_s).execute();
        co_return SaveKind::AddedById;
    }
    // Rows found by e-mail have no conflict key in use here, so an earlier invitation is looked up
    // first and updated if present.
    const std::optional<QVariantMap> existing =
        co_await members().select(u"id"_s).eq(u"shop_id"_s, draft.shopId).eq(u"email"_s, email).limit(1).maybeSingle();
    const QString existingId = existing ? text(existing->value(u"id"_s)) : QString();
    if (!existingId.isEmpty())
        co_await members().update(row).eq(u"id"_s, existingId).eq(u"shop_id"_s, draft.shopId).execute();
    else
        co_await members().insert(row).execute();
    // Returned for a renewed invitation as well as for a new one.
    co_return SaveKind::InvitedByEmail;
}

QCoro::Task<void> ShopAccountsService::setMemberActive(QString shopId, QString memberId, bool active) {
    QVariantMap values;
    values.insert(u"is_active"_s, active);
    // Asks for the changed ids back, because an update that matches no row is not an error by
    // itself.
    const QList<QVariantMap> changed = co_await BackendClient::instance()
                                           .from(u"v2_shop_members"_s)
                                           .update(values)
                                           .eq(u"id"_s, memberId)
                                           .eq(u"shop_id"_s, shopId)
                                           .returning(u"id"_s)
                                           .rows();
    // Also reached when no row has this id in this shop.
    if (changed.isEmpty()) throw BusinessError(u"لم يتم تعديل حالة الموظف بسبب صلاحيات قاعدة البيانات على السيرفر."_s);
}

QCoro::Task<bool> ShopAccountsService::deleteMember(QString shopId, QString memberId) {
    BackendClient& client = BackendClient::instance();
    bool done = false;
    try {
        QVariantMap args;
        args.insert(u"p_shop_id"_s, shopId);
        args.insert(u"p_member_id"_s, memberId);
        const QVariant result = co_await client.rpc(u"v2_delete_shop_member"_s, args);
        // A false or null answer counts as not done, so the direct removal below still gets its
        // turn.
        done = result.toBool();
    } catch (const BackendError&) {
        // An older backend without the procedure: the row is removed directly.
    }
    if (!done) {
        try {
            const QList<QVariantMap> removed = co_await client.from(u"v2_shop_members"_s)
                                                   .remove()
                                                   .eq(u"id"_s, memberId)
                                                   .eq(u"shop_id"_s, shopId)
                                                   .neq(u"is_owner"_s, true)
                                                   .returning(u"id"_s)
                                                   .rows();
            // No returned id means that nothing was removed, for example because the row is the
            // owner's.
            done = !removed.isEmpty();
        } catch (const BackendError&) {}
    }
    QVariantMap hidden;
    hidden.insert(u"is_active"_s, false);
    hidden.insert(u"role"_s, u"deleted"_s);
    // The last step keeps the row but hides it from listMembers. Unlike the two steps before, its
    // errors reach the caller.
    if (!done)
        co_await client.from(u"v2_shop_members"_s)
            .update(hidden)
            .eq(u"id"_s, memberId)
            .eq(u"shop_id"_s, shopId)
            .neq(u"is_owner"_s, true)
            .execute();
    // Read back even after a reported success, so the result rests on the table and not on what
    // the steps said.
    const std::optional<QVariantMap> still = co_await client.from(u"v2_shop_members"_s)
                                                 .select(u"id,is_active"_s)
                                                 .eq(u"id"_s, memberId)
                                                 .eq(u"shop_id"_s, shopId)
                                                 .maybeSingle();
    // True when the row is gone or inactive. An owner's active row, which the direct steps skip,
    // gives false.
    co_return !(still && still->value(u"is_active"_s).toBool());
}
