/*
 * Settles who is acting in a shop in two stages. A staff account signed in on the shared device
 * wins when it fits the shop, and the member table is then not read at all. Otherwise the backend
 * user's id selects an active member row, whose name and e-mail come before those of the sign-in.
 * The role is worked out last, in a fixed order: member row, then shop owner, then the admin
 * permission.
 */
#include "services/actor_context_service.h"

#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"

namespace {

// The first value whose trimmed text is not empty; none when all are empty.
QString firstNonEmpty(std::initializer_list<QVariant> values) {
    for (const auto& value : values) {
        if (value.isNull()) continue;
        const QString text = value.toString().trimmed();
        if (!text.isEmpty()) return text;
    }
    return {};
}

QString trimmedText(const QVariant& value) { return value.isNull() ? QString("") : value.toString().trimmed(); }

// Turns an empty text into a null one, so an absent id or e-mail reaches the result as null.
QString nullIfEmpty(const QString& text) { return text.isEmpty() ? QString() : text; }

} // namespace

ActorContext ActorContextService::current(const QString& shopId) const {
    std::optional<AuthUser> user;
    if (BackendClient::isInitialized()) user = BackendClient::instance().auth().currentUser();
    const QString userId = user ? nullIfEmpty(user->id.trimmed()) : QString();
    const QString email = user ? nullIfEmpty(user->email.trimmed()) : QString();
    QString signInName;
    if (user) {
        const auto& meta = user->userMetadata;
        // The e-mail comes last, so a user whose metadata holds no name is still shown by
        // something.
        signInName = firstNonEmpty({meta.value("full_name"), meta.value("name"), meta.value("display_name"), email});
    }

    const auto& account = SharedDeviceAccountService::instance().currentAccount();
    // An empty shop id accepts whichever account is signed in; a given one must equal the
    // account's shop. The account's id takes the member id's place in the result, and the e-mail
    // stays null.
    if (account && (shopId.isEmpty() || shopId == account->shop_id)) {
        return {userId, account->id, account->display_name, QString(),
                account->isManager() ? QStringLiteral("manager") : QStringLiteral("employee")};
    }

    QString memberId, memberName, memberEmail, rawRole;
    const QString shop = shopId.trimmed();
    if (!shop.isEmpty() && !userId.isEmpty()) {
        try {
            const DbRow row = TavlemLocalDatabase::instance().openedDatabase().selectOne(
                QStringLiteral("SELECT id, display_name, email, role, is_owner FROM v2_shop_members "
                               "WHERE shop_id = ? AND user_id = ? AND (is_active = 1 OR is_active IS NULL) LIMIT 1"),
                {shop, userId});
            if (!row.isEmpty()) {
                memberId = trimmedText(row.value("id"));
                memberName = trimmedText(row.value("display_name"));
                memberEmail = trimmedText(row.value("email"));
                // The owner flag outranks the role text: a row with role "employee" and is_owner 1
                // gives "owner".
                const QVariant isOwner = row.value("is_owner");
                rawRole = !isOwner.isNull() && isOwner.toLongLong() == 1 ? QStringLiteral("owner")
                                                                         : trimmedText(row.value("role"));
            }
        } catch (const std::exception&) {
            // The actor is still known without the member row.
        }
    }

    // The shop's owner is its owner without a member row on this device (a shop
    // that never signed in with Google has none).
    const ShopContext& context = ShopContext::instance();
    // Runs when the row gave no role, so a stored role is not replaced here. An empty shop id also
    // passes.
    if (rawRole.isEmpty() && !userId.isEmpty() && context.bossUid().trimmed() == userId &&
        (shop.isEmpty() || shop == context.shopId()))
        rawRole = QStringLiteral("owner");
    const QString role = rawRole.trimmed().toLower();
    // " Admin " has become "admin" by now and gives "manager"; an empty or unknown role falls
    // through to "employee".
    QString actorRole = role == QLatin1String("owner") ? QStringLiteral("owner")
                        : (role == QLatin1String("admin") || role == QLatin1String("manager"))
                            ? QStringLiteral("manager")
                            : QStringLiteral("employee");
    // Raises an employee only: an owner or manager keeps the role found above.
    if (actorRole == QLatin1String("employee") && ShopContext::instance().permissions().admin())
        actorRole = QStringLiteral("manager");

    // A member name equal to kUnnamedOwner counts as empty, or it would win over the name from the
    // sign-in.
    QString name = firstNonEmpty(
        {memberName == SupabaseSessionService::kUnnamedOwner ? QString() : memberName, signInName, email});
    if (name.isEmpty() && actorRole == QLatin1String("owner")) name = SupabaseSessionService::ownerShownName(name);
    return {userId, nullIfEmpty(memberId), name, firstNonEmpty({memberEmail, email}), actorRole};
}
