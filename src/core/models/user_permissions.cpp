/*
 * Turns stored permission data into page flags and optional action grants, answers access
 * questions from them and builds edited copies. fromMemberRow merges a row's columns into its
 * permissions object and passes the result to fromMap; both return full access as soon as they
 * find an administrator mark. allowsAction gives the central answer, which the labels, the editor
 * state, the access comparison and the copies build on. A missing grants map must stay distinct
 * from an empty one: the first allows the catalogue actions of enabled pages, the second denies
 * them.
 */
#include "models/user_permissions.h"

#include "models/permission_catalog.h"
#include "money/money.h"

#include <QJsonDocument>

namespace {

// true, the number 1 or the text "true".
bool flag(const QVariant& value) {
    // The type decides first, so the text "1" is false here although the number 1 is true. A
    // missing key gives an invalid value, which is false as well.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return value.toString() == QLatin1String("true");
    default:
        return Money::isNumber(value) && value.toDouble() == 1.0;
    }
}

bool anyFlag(const QVariantMap& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (flag(map.value(QString::fromLatin1(key)))) return true;
    return false;
}

// A map, or the JSON text of an object; anything else is empty.
QVariantMap objectOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
        return value.toMap();
    case QMetaType::QVariantHash: {
        QVariantMap result;
        const auto hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it) result.insert(it.key(), it.value());
        return result;
    }
    case QMetaType::QJsonObject:
        return value.toJsonObject().toVariantMap();
    case QMetaType::QString: {
        // Malformed JSON and a JSON array both end as an empty map, not as an error.
        const auto doc = QJsonDocument::fromJson(value.toString().toUtf8());
        return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
    }
    default:
        return {};
    }
}

// JSON text does not count as a map here, so fromMap reads actions stored as text only when the
// version is 2.
bool isMapValue(const QVariant& value) {
    const int type = value.typeId();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash || type == QMetaType::QJsonObject;
}

bool isNumberTwo(const QVariant& value) { return Money::isNumber(value) && value.toDouble() == 2.0; }

// Maps the long page names to the short keys that pageFlag and copy compare with; other keys,
// including the short ones, pass through unchanged.
QString shortPageKey(const QString& key) {
    if (key == QLatin1String("maintenance")) return QStringLiteral("maint");
    if (key == QLatin1String("inventory")) return QStringLiteral("inv");
    if (key == QLatin1String("transactions")) return QStringLiteral("trans");
    if (key == QLatin1String("statistics")) return QStringLiteral("stats");
    return key;
}

// A broad key that is allowed as soon as one of its members is. No member is itself a composite
// key, so the recursion in allowsAction stops after one level; a cycle added here would never end.
struct Composite {
    const char* key;
    std::initializer_list<const char*> members;
};

const Composite kComposites[] = {
    {"data.cost.view",
     {"home.cost.view", "inventory.cost.view", "maintenance.cost.view", "statistics.inventory", "statistics.profit"}},
    {"data.profit.view", {"statistics.profit"}},
    {"data.balances.view", {"home.balances.view", "statistics.balances"}},
    {"maintenance.parts.manage", {"maintenance.parts.add", "maintenance.parts.remove"}},
    {"inventory.manage", {"product.update", "statistics.reorder"}},
    {"transaction.manage", {"transaction.receive", "transaction.pay"}},
    {"cash.manage", {"cash.adjust", "cash.transfer", "treasury.manage", "resources.balance.edit"}},
};

} // namespace

UserPermissions::UserPermissions(bool home, bool history, bool maint, bool inv, bool trans, bool stats,
                                 std::optional<Grants> actions, bool admin)
    : m_home(home), m_history(history), m_maint(maint), m_inv(inv), m_trans(trans), m_stats(stats),
      m_actions(std::move(actions)), m_admin(admin) {}

UserPermissions UserPermissions::fullAccess() {
    return UserPermissions(true, true, true, true, true, true, std::nullopt, true);
}

// The empty map is essential: with no map at all, the enabled home page would allow all its
// catalogue actions.
UserPermissions UserPermissions::lockedAccess() {
    return UserPermissions(true, false, false, false, false, false, Grants{}, false);
}

UserPermissions UserPermissions::fromMap(const QVariantMap& map) {
    if (flag(map.value(QStringLiteral("admin")))) return fullAccess();
    std::optional<Grants> grants;
    const QVariant actions = map.value(QStringLiteral("actions"));
    // Either mark makes the grants explicit, even when no actions can be read. A map with only
    // home set to true allows every home action, while the same map with version 2 and no actions
    // allows none of them.
    if (isNumberTwo(map.value(QStringLiteral("version"))) || isMapValue(actions)) {
        Grants read;
        const QVariantMap object = objectOf(actions);
        for (auto it = object.begin(); it != object.end(); ++it) read.insert(it.key(), flag(it.value()));
        grants = read;
    }
    return UserPermissions(anyFlag(map, {"pHome", "home"}), anyFlag(map, {"pHistory", "history"}),
                           anyFlag(map, {"pMaint", "maint", "maintenance"}), anyFlag(map, {"pInv", "inv", "inventory"}),
                           anyFlag(map, {"pTrans", "trans", "transactions"}),
                           anyFlag(map, {"pStats", "stats", "statistics"}), grants, false);
}

UserPermissions UserPermissions::fromMemberRow(const QVariantMap& row) {
    QVariantMap object = objectOf(row.value(QStringLiteral("permissions")));
    const QString role = row.value(QStringLiteral("role")).toString().toLower();
    if (flag(row.value(QStringLiteral("is_owner"))) || flag(object.value(QStringLiteral("admin"))) ||
        role == QLatin1String("owner") || role == QLatin1String("manager") || role == QLatin1String("admin"))
        return fullAccess();
    // The row's page columns overwrite the short page keys of the JSON object, also with false,
    // before fromMap reads them. The actions and version entries stay as they were.
    object.insert(QStringLiteral("home"), anyFlag(row, {"p_home", "pHome"}));
    object.insert(QStringLiteral("history"), anyFlag(row, {"p_history", "pHistory"}));
    object.insert(QStringLiteral("maint"), anyFlag(row, {"p_maint", "pMaint"}));
    object.insert(QStringLiteral("inv"), anyFlag(row, {"p_inv", "pInv"}));
    object.insert(QStringLiteral("trans"), anyFlag(row, {"p_trans", "pTrans"}));
    object.insert(QStringLiteral("stats"), anyFlag(row, {"p_stats", "pStats"}));
    return fromMap(object);
}

QJsonObject UserPermissions::toJson() const {
    QJsonObject json{{"home", m_home}, {"history", m_history}, {"maint", m_maint},
                     {"inv", m_inv},   {"trans", m_trans},     {"stats", m_stats}};
    if (m_admin) json.insert(QStringLiteral("admin"), true);
    // An empty map is written too, with its version. Without that, locked access would read back
    // with no grants map and open the home actions.
    if (m_actions) {
        json.insert(QStringLiteral("version"), 2);
        QJsonObject actions;
        for (auto it = m_actions->begin(); it != m_actions->end(); ++it) actions.insert(it.key(), it.value());
        json.insert(QStringLiteral("actions"), actions);
    }
    return json;
}

QVariantMap UserPermissions::pageColumns() const {
    return {{QStringLiteral("p_home"), m_home},   {QStringLiteral("p_history"), m_history},
            {QStringLiteral("p_maint"), m_maint}, {QStringLiteral("p_inv"), m_inv},
            {QStringLiteral("p_trans"), m_trans}, {QStringLiteral("p_stats"), m_stats}};
}

QString UserPermissions::toJsonText() const {
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

// Takes short keys only; an unknown key is refused. Long names must go through valueFor.
bool UserPermissions::pageFlag(const QString& shortKey) const {
    if (shortKey == QLatin1String("home")) return m_home;
    if (shortKey == QLatin1String("history")) return m_history;
    if (shortKey == QLatin1String("maint")) return m_maint;
    if (shortKey == QLatin1String("inv")) return m_inv;
    if (shortKey == QLatin1String("trans")) return m_trans;
    if (shortKey == QLatin1String("stats")) return m_stats;
    return false;
}

bool UserPermissions::allowsAction(const QString& actionKey) const {
    if (m_admin) return true;
    // These two keys follow their page flag alone; the grants map is not consulted.
    if (actionKey == QLatin1String("maintenance.view")) return m_maint;
    if (actionKey == QLatin1String("reports.view")) return m_stats;
    for (const auto& composite : kComposites) {
        if (actionKey != QLatin1String(composite.key)) continue;
        for (const char* member : composite.members)
            if (allowsAction(QString::fromLatin1(member))) return true;
        return false;
    }
    // For an ordinary action the page comes first: a grant of true has no effect while its page is
    // off, and an action outside the catalogue is refused. On an enabled page, a key missing from
    // an existing grants map counts as denied.
    const QString page = PermissionCatalog::pageForAction(actionKey);
    if (page.isNull() || !pageFlag(page)) return false;
    return !m_actions || m_actions->value(actionKey, false);
}

bool UserPermissions::valueFor(const QString& pageKey) const { return pageFlag(shortPageKey(pageKey)); }

QStringList UserPermissions::labels() const {
    QStringList result;
    for (const auto& page : PermissionCatalog::pages()) {
        if (!pageFlag(page.key)) continue;
        const bool all = std::all_of(page.actions.begin(), page.actions.end(),
                                     [this](const PermissionAction& a) { return allowsAction(a.key); });
        result << (all ? page.label : page.label + QStringLiteral(" (مخصصة)"));
    }
    if (result.isEmpty()) result << QStringLiteral("بدون صلاحيات");
    return result;
}

std::optional<bool> UserPermissions::pageCheckState(const QString& pageKey) const {
    const PermissionPage* page = PermissionCatalog::page(pageKey);
    if (!page || !pageFlag(page->key)) return false;
    // One denied action is enough for the partial state, so an enabled page with every action
    // denied is also partial, not off.
    for (const auto& action : page->actions)
        if (!allowsAction(action.key)) return std::nullopt;
    return true;
}

// Compares answers, not storage. A user without a grants map equals one whose map grants every
// catalogue action of the same pages, although operator== tells the two apart.
bool UserPermissions::hasSameAccessAs(const UserPermissions& other) const {
    if (m_admin != other.m_admin) return false;
    for (const auto& page : PermissionCatalog::pages()) {
        if (valueFor(page.key) != other.valueFor(page.key)) return false;
        for (const auto& action : page.actions)
            if (allowsAction(action.key) != other.allowsAction(action.key)) return false;
    }
    return true;
}

QList<std::pair<QString, bool>> UserPermissions::effectiveGrants() const {
    QList<std::pair<QString, bool>> result;
    for (const auto& page : PermissionCatalog::pages())
        for (const auto& action : page.actions) result.append({action.key, allowsAction(action.key)});
    return result;
}

// The result always has an explicit grants map and is never an administrator. Without given
// actions, the current answers are written out, so an administrator's copy keeps each catalogue
// action but loses the blanket right. A page key that matches none of the six leaves all flags as
// they are, which plainCopy relies on.
UserPermissions UserPermissions::copy(const QString& page, bool enabled, const std::optional<Grants>& actions) const {
    Grants grants;
    if (actions) {
        grants = *actions;
    } else {
        for (const auto& [key, allowed] : effectiveGrants()) grants.insert(key, allowed);
    }
    auto pick = [&](const char* key, bool current) { return page == QLatin1String(key) ? enabled : current; };
    return UserPermissions(pick("home", m_home), pick("history", m_history), pick("maint", m_maint), pick("inv", m_inv),
                           pick("trans", m_trans), pick("stats", m_stats), grants, false);
}

UserPermissions UserPermissions::copyWithAction(const QString& actionKey, bool allowed) const {
    const QString page = PermissionCatalog::pageForAction(actionKey);
    if (page.isNull()) return *this;
    Grants grants;
    for (const auto& [key, value] : effectiveGrants()) grants.insert(key, value);
    grants.insert(actionKey, allowed);
    // Allowing an action also switches its page on, since the grant would have no effect
    // otherwise. Denying one leaves the page flag alone, even when it was the last allowed action.
    return copy(page, allowed || pageFlag(page), grants);
}

UserPermissions UserPermissions::copyWithKey(const QString& pageKey, bool enabled) const {
    const QString key = shortPageKey(pageKey);
    Grants grants;
    for (const auto& [action, value] : effectiveGrants()) grants.insert(action, value);
    // Sets every action of the page along with its flag, so enabling it gives the full page and
    // not a partial one.
    if (const PermissionPage* page = PermissionCatalog::page(key))
        for (const auto& action : page->actions) grants.insert(action.key, enabled);
    return copy(key, enabled, grants);
}

UserPermissions UserPermissions::copyWithPageFlag(const QString& pageKey, bool enabled) const {
    // Ordinary actions of a page that is off have the answer false, and that is what gets written
    // out. Switching such a page on here therefore opens the page without those actions;
    // copyWithKey grants them as well.
    return copy(shortPageKey(pageKey), enabled, std::nullopt);
}

bool UserPermissions::operator==(const UserPermissions& other) const {
    return m_home == other.m_home && m_history == other.m_history && m_maint == other.m_maint && m_inv == other.m_inv &&
           m_trans == other.m_trans && m_stats == other.m_stats && m_admin == other.m_admin &&
           m_actions == other.m_actions;
}
