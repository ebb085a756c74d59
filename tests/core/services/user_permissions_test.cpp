/*
 * Pins how a member's access is read, asked about, edited and written back. JSON text goes through
 * parse into UserPermissions::fromMap, member rows go through fromMemberRow, and allowsAction then
 * answers for single actions from the page flags, the optional per-action grants and the admin
 * flag. The catalogue test fixes the pages and action keys that the other tests rely on, so a
 * change to the catalogue shows up in several of them. The editing calls return new values, which
 * the tests compare with the ones they started from.
 */
#include "models/user_permissions.h"
#include "models/permission_catalog.h"

#include <gtest/gtest.h>
#include <QJsonDocument>

namespace {

// Text that is not a valid JSON object gives an empty map here, not an error, so a typo in a case
// reads as a member with no flags at all.
QVariantMap parse(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object().toVariantMap(); }

// Sorted so that the comparisons depend on which keys exist and not on the order the object lists
// them in.
QStringList keysOf(const QJsonObject& json) {
    QStringList keys = json.keys();
    keys.sort();
    return keys;
}

} // namespace

TEST(PermissionCatalogTest, ListsSixPagesOf74ActionsWithLabels) {
    int count = 0;
    QStringList pageKeys;
    for (const auto& page : PermissionCatalog::pages()) {
        pageKeys << page.key;
        count += page.actions.size();
    }
    EXPECT_EQ(pageKeys, QStringList({"home", "history", "maint", "inv", "trans", "stats"}));
    EXPECT_EQ(count, 74);
    EXPECT_EQ(PermissionCatalog::pageForAction("cash.transfer"), "stats");
    // The data.* keys are composites that belong to no page, so the lookup gives a null string and
    // labelFor falls back to a general phrase.
    EXPECT_TRUE(PermissionCatalog::pageForAction("data.cost.view").isNull());
    EXPECT_EQ(PermissionCatalog::page("maintenance"), nullptr);
    EXPECT_EQ(PermissionCatalog::labelFor("sale.credit"), QStringLiteral("البيع الآجل والدفع الجزئي"));
    EXPECT_EQ(PermissionCatalog::labelFor("data.cost.view"), QStringLiteral("تنفيذ هذا الإجراء"));
}

TEST(UserPermissionsTest, ConstantsHaveTheirJsonForms) {
    const QJsonObject full = UserPermissions::fullAccess().toJson();
    // Full access is written as flags alone, without "version" or "actions", which lets the loop
    // below expect true under each key.
    EXPECT_EQ(keysOf(full), QStringList({"admin", "history", "home", "inv", "maint", "stats", "trans"}));
    for (const auto& key : full.keys()) EXPECT_TRUE(full.value(key).toBool()) << key.toStdString();

    const QJsonObject locked = UserPermissions::lockedAccess().toJson();
    // The empty "actions" object carries meaning: with version 2 an action missing from it is
    // refused, so the open home page grants none of its actions.
    EXPECT_EQ(keysOf(locked), QStringList({"actions", "history", "home", "inv", "maint", "stats", "trans", "version"}));
    EXPECT_TRUE(locked.value("home").toBool());
    EXPECT_FALSE(locked.value("stats").toBool());
    EXPECT_EQ(locked.value("version").toInt(), 2);
    EXPECT_TRUE(locked.value("actions").toObject().isEmpty());
}

TEST(UserPermissionsTest, JsonFormRoundTrips) {
    // The last value holds a grant set to false as well as one set to true; both have to survive
    // the trip, since equality is checked on the value and again on its text.
    const UserPermissions values[] = {
        UserPermissions::fullAccess(),
        UserPermissions::lockedAccess(),
        UserPermissions(true, false, true, false, false, true),
        UserPermissions(false, true, false, false, true, false,
                        UserPermissions::Grants{{"sale.return", true}, {"transaction.pay", false}}),
    };
    for (const auto& value : values) {
        const auto text = value.toJsonText();
        const auto back = UserPermissions::fromMap(QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap());
        EXPECT_EQ(back, value) << text.toStdString();
        EXPECT_EQ(back.toJsonText(), text);
    }
}

TEST(UserPermissionsTest, FromMapReadsFlagsAliasesAndGrants) {
    struct Case {
        const char* json;
        QStringList allowed;
        QStringList refused;
    };
    // 1 and "true" count as true, while 2 and "yes" do not. Without a version or grants, a page
    // flag opens the page's actions; with version 2, only listed grants do. Grants given as text
    // take effect beside version 2 but leave the page flag in charge without it, whereas grants
    // given as an object count either way. Admin overrides a false page flag and also allows keys
    // outside the catalogue.
    const Case cases[] = {
        {R"({"home": 1, "inventory": "true"})", {"sale.create", "product.delete"}, {"sale.return"}},
        {R"({"home": true, "version": 2})", {}, {"sale.create", "home.print"}},
        {R"({"home": true, "version": 2, "actions": "{\"home.print\": true}"})", {"home.print"}, {"sale.create"}},
        {R"({"home": true, "actions": "{\"home.print\": true}"})", {"home.print", "sale.create"}, {}},
        {R"({"home": true, "actions": {"home.print": 1, "sale.create": "yes"}})", {"home.print"}, {"sale.create"}},
        {R"({"pMaint": "true", "home": 2})", {"maintenance.create", "maintenance.view"}, {"sale.create"}},
        {R"({"admin": "true", "home": false})", {"anything.outside", "sale.create"}, {}},
        {R"({"stats": true})", {"reports.view", "cash.manage", "data.profit.view"}, {"maintenance.view"}},
    };
    for (const auto& c : cases) {
        const auto value = UserPermissions::fromMap(parse(c.json));
        for (const auto& key : c.allowed) EXPECT_TRUE(value.allowsAction(key)) << c.json << " " << key.toStdString();
        for (const auto& key : c.refused) EXPECT_FALSE(value.allowsAction(key)) << c.json << " " << key.toStdString();
    }
}

TEST(UserPermissionsTest, CompositeKeysFollowTheirMembers) {
    struct Case {
        const char* composite;
        const char* grant; // the one grant of the value under test; null: none
        bool allowed;
    };
    // Each composite is tried with a grant that should open it and, for most, with a near miss.
    // Profit is the narrow one: statistics.inventory opens data.cost.view but not
    // data.profit.view.
    const Case cases[] = {
        {"data.cost.view", "home.cost.view", true},
        {"data.cost.view", "statistics.inventory", true},
        {"data.cost.view", "maintenance.cost.view", true},
        {"data.cost.view", "sale.create", false},
        {"data.profit.view", "statistics.profit", true},
        {"data.profit.view", "statistics.inventory", false},
        {"data.balances.view", "statistics.balances", true},
        {"data.balances.view", "home.balances.view", true},
        {"maintenance.parts.manage", "maintenance.parts.remove", true},
        {"maintenance.parts.manage", "maintenance.create", false},
        {"inventory.manage", "statistics.reorder", true},
        {"inventory.manage", "product.create", false},
        {"transaction.manage", "transaction.pay", true},
        {"transaction.manage", "customer.create", false},
        {"cash.manage", "resources.balance.edit", true},
        {"cash.manage", "statistics.overview", false},
        {"maintenance.view", nullptr, true}, // follows the page flag, not the grants
        {"reports.view", nullptr, true},
        {"unknown.key", "sale.create", false},
    };
    for (const auto& c : cases) {
        UserPermissions::Grants grants;
        if (c.grant) grants.insert(c.grant, true);
        // The six page flags are on and a grants map is passed even when it is empty, so a refusal
        // can only come from the missing grant, not from a closed page.
        const UserPermissions value(true, true, true, true, true, true, grants);
        EXPECT_EQ(value.allowsAction(c.composite), c.allowed) << c.composite << " with " << (c.grant ? c.grant : "-");
    }
    // Here the maintenance and statistics flags are off too, so the two keys that follow a page
    // flag are refused along with the rest.
    for (const auto& c : cases) EXPECT_FALSE(UserPermissions::lockedAccess().allowsAction(c.composite)) << c.composite;
    EXPECT_TRUE(UserPermissions::fullAccess().allowsAction("unknown.key"));
}

TEST(UserPermissionsTest, MemberRowsCombinePageColumnsWithTheObject) {
    struct Case {
        QVariantMap row;
        bool full;
        bool inventory;
    };
    // Role, owner column or an admin object each give full access, even against a false page
    // column. For other members a page is open when either the column or the object says so: p_inv
    // true with "inv" false gives true, and so does the reverse.
    const Case cases[] = {
        {{{"role", "Manager"}, {"p_inv", false}}, true, true},
        {{{"is_owner", 1}}, true, true},
        {{{"permissions", R"({"admin": true})"}}, true, true},
        {{{"role", "employee"}, {"p_inv", true}, {"permissions", R"({"inv": false})"}}, false, true},
        {{{"role", "employee"}, {"p_inv", false}, {"permissions", QVariantMap{{"inventory", true}}}}, false, true},
        {{{"role", "employee"}, {"pInv", "true"}}, false, true},
        {{{"role", "employee"}, {"p_home", 1}}, false, false},
    };
    for (const auto& c : cases) {
        const auto value = UserPermissions::fromMemberRow(c.row);
        EXPECT_EQ(value == UserPermissions::fullAccess(), c.full) << value.toJsonText().toStdString();
        EXPECT_EQ(value.valueFor("inventory"), c.inventory) << value.toJsonText().toStdString();
    }
    const auto staff =
        UserPermissions::fromMemberRow({{"role", "employee"},
                                        {"p_home", true},
                                        {"permissions", R"({"version": 2, "actions": {"sale.create": true}})"}});
    // The p_home column opens the page, but the version 2 grants still decide its actions, so
    // sale.credit stays refused although sale.create on the same page is allowed.
    EXPECT_TRUE(staff.allowsAction("sale.create"));
    EXPECT_FALSE(staff.allowsAction("sale.credit"));
}

TEST(UserPermissionsTest, EditorCopiesAndLabels) {
    // The first flag is home and the fourth is inventory, so this value opens inventory alone and
    // has no explicit grants yet.
    const UserPermissions inventoryOnly(false, false, false, true, false, false);
    // Granting one action opens its page without opening the rest of it. To hold that difference
    // the copy spells out a grant for each of the 74 actions: home.print becomes true, sale.create
    // false, and product.delete keeps the true it had from the inventory flag.
    const auto printed = inventoryOnly.copyWithAction("home.print", true);
    EXPECT_TRUE(printed.home());
    EXPECT_TRUE(printed.allowsAction("home.print"));
    EXPECT_FALSE(printed.allowsAction("sale.create"));
    EXPECT_TRUE(printed.allowsAction("product.delete"));
    EXPECT_EQ(printed.actions()->size(), 74);
    // A composite is not a catalogue action, so there is nothing to set and the copy equals its
    // source.
    EXPECT_EQ(inventoryOnly.copyWithAction("data.cost.view", true), inventoryOnly);

    // Closing a page has to drop admin as well, because admin would go on allowing the page's
    // actions. "statistics" is accepted as another name for stats.
    const auto noStats = UserPermissions::fullAccess().copyWithKey("statistics", false);
    EXPECT_FALSE(noStats.admin());
    EXPECT_FALSE(noStats.stats());
    EXPECT_EQ(noStats.actions()->size(), 74);
    // The default of true makes a missing entry fail the check; the grant must be present and
    // false.
    EXPECT_FALSE(noStats.actions()->value("cash.adjust", true));
    EXPECT_TRUE(noStats.allowsAction("product.delete"));

    const auto revoked = printed.copyWithAction("home.print", false);
    EXPECT_TRUE(revoked.home()); // revoking the last action keeps the page

    const auto creditRefused =
        UserPermissions(true, false, false, false, false, false).copyWithAction("sale.credit", false);
    EXPECT_EQ(creditRefused.labels(), QStringList({QStringLiteral("الرئيسية (مخصصة)")}));
    // The check state has three answers: true for a fully granted page, false for a closed one,
    // and no value for a page with only some of its actions, which labels() marks as customised.
    EXPECT_EQ(creditRefused.pageCheckState("home"), std::nullopt);
    EXPECT_EQ(UserPermissions::fullAccess().pageCheckState("home"), true);
    EXPECT_EQ(creditRefused.pageCheckState("stats"), false);
    EXPECT_EQ(UserPermissions(false, false, false, false, false, false).labels(),
              QStringList({QStringLiteral("بدون صلاحيات")}));

    // An explicit copy of every grant has the same access as the implicit value.
    const UserPermissions implicit(true, true, false, false, false, false);
    EXPECT_TRUE(implicit.copyWithKey("maint", false).hasSameAccessAs(implicit));
    EXPECT_FALSE(implicit.hasSameAccessAs(creditRefused));
    // Setting home to true on full access is still an edit and gives a value with different
    // access; full access itself also says yes to unknown keys.
    EXPECT_FALSE(
        UserPermissions::fullAccess().hasSameAccessAs(UserPermissions::fullAccess().copyWithKey("home", true)));
}
