/*
 * Tests the services behind the settings screens against a test backend: shop names and data, the
 * shop's team, staff accounts on a shared device, and who the current actor is. The fixture signs
 * the application's client in as an anonymous owner; further users come with their own clients, so
 * a rule can be tried from both sides. Checks usually go through a service and then read the table
 * directly, because a refused write may look like a success to the caller. A membership written by
 * someone else takes effect after the user claims it, so several tests claim before they look.
 */
#include "backend_test_client.h"
#include "client_stand_in.h"
#include "errors/tavlem_error.h"
#include "remote/backend_client.h"
#include "services/actor_context_service.h"
#include "services/shared_device_account_service.h"
#include "services/shop_accounts_service.h"
#include "services/shop_context.h"
#include "services/shop_settings_service.h"
#include "services/staff_accounts_service.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "support/backend_stand_in.h"
#include "support/temp_app_dir.h"
#include "utils/app_preferences.h"

#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace {

// The application's backend client signed in as a fresh anonymous user with its own shop.
class SettingsBackendTest : public ClientStandInTest {
protected:
    // A failed ASSERT in the base SetUp() only leaves that function, so the check is needed to
    // stop here as well. The shop must be ensured before the user id is read, because
    // currentUser() is empty until there is a session.
    void SetUp() override {
        ClientStandInTest::SetUp();
        if (HasFatalFailure()) return;
        shopId = awaitTask(SupabaseSessionService::instance().ensureSessionAndShop(u"اسم المحل"_s));
        userId = client().auth().currentUser()->id;
    }
    // The second argument may be a user id or an email, so an invited member can be found before
    // any user is tied to the row. The row is read past the services and comes back empty when
    // there is no match. Booleans arrive as the text t or f.
    QVariantMap memberOf(const QString& shop, const QString& user) {
        const QList<QVariantMap> rows = backend.sql(
            "SELECT user_id, email, role, is_active, display_name, p_home, p_history, p_maint, p_inv, p_trans, p_stats, permissions::text AS permissions "
            "FROM v2_shop_members WHERE shop_id = $1 AND (user_id = $2 OR email = $2)",
            {shop, user});
        return rows.isEmpty() ? QVariantMap() : rows.first();
    }
    ActorContextService actors;
    ShopAccountsService shopAccounts;
    ShopSettingsService shopSettings;
    StaffAccountsService staffAccounts;
    QString shopId;
    QString userId;
};

// `identity` takes a user id or an email; saveMember() decides which one it was given. Permissions
// start locked, so any page found open on a manager's row was opened by the manager flag.
MemberDraft draftFor(const QString& shop, const QString& identity, bool manager) {
    MemberDraft draft;
    draft.shopId = shop;
    draft.identity = identity;
    draft.name = u"سارة"_s;
    draft.manager = manager;
    draft.permissions = UserPermissions::lockedAccess();
    return draft;
}

} // namespace

TEST_F(SettingsBackendTest, OwnShopComesFirstThenTeamShopsAndLeavingDeactivatesOnlyTheMembership) {
    // By name this shop would sort after the other one, since و follows م. Finding it first in the
    // list therefore shows that the own shop goes ahead of the team shops whatever it is called.
    awaitTask(shopSettings.renameShop(shopId, u"ورشة ب"_s));
    ShopUser other(backend);
    ASSERT_EQ(other.client
                  .post("/rest/v1/rpc/v2_update_shop_name",
                        jsonText({{"p_shop_id", other.shopId}, {"p_shop_name", u"محل أ"_s}}))
                  .status,
              200);
    // The other owner writes the row through the REST interface with a role but no page
    // permissions. That makes the full access seen below a result of the manager role.
    const BackendResponse added = other.client.post(
        "/rest/v1/v2_shop_members",
        jsonText({{"shop_id", other.shopId}, {"user_id", userId}, {"role", "manager"}, {"display_name", "m"}}));
    ASSERT_EQ(added.status, 201) << added.body.constData();
    // A membership another user wrote for this user counts once the user claims it.
    BackendTestClient member(backend);
    // A second client with a token for the same user sends requests the application's services
    // would not make. The claim answers with the number of memberships it took over, here 1.
    member.setAccessToken(backend.mintUserJwt(userId));
    ASSERT_EQ(member.post("/rest/v1/rpc/v2_claim_shop_memberships", "{}").body, "1");

    // The name passed in does not appear in the results, because the shop has a stored name of its
    // own.
    QList<ShopAccess> shops = awaitTask(shopAccounts.loadAvailableShops(userId, u"محلي الشخصي"_s));
    ASSERT_EQ(shops.size(), 2);
    EXPECT_EQ(shops[0].shopName, u"ورشة ب"_s);
    EXPECT_EQ(shops[0].shortRoleText(), u"محلي"_s);
    EXPECT_EQ(shops[1].shopName, u"محل أ"_s);
    EXPECT_EQ(shops[1].shortRoleText(), u"مدير"_s);
    EXPECT_EQ(shops[1].permissions, UserPermissions::fullAccess());

    // A member changes nothing of its membership but leaving.
    const BackendResponse promoted =
        member.request("PATCH", "/rest/v1/v2_shop_members?shop_id=eq." + other.shopId + "&user_id=eq." + userId,
                       jsonText({{"role", "owner"}}));
    EXPECT_GE(promoted.status, 400);
    // The role is read from the table as well, so the test does not depend on the error status
    // alone.
    EXPECT_EQ(memberOf(other.shopId, userId).value("role").toString(), "manager");

    awaitTask(shopAccounts.leaveShop(other.shopId, userId));
    // Leaving keeps the row and switches it off, and the next load no longer lists that shop.
    EXPECT_EQ(memberOf(other.shopId, userId).value("is_active").toString(), "f");
    shops = awaitTask(shopAccounts.loadAvailableShops(userId, u"محلي الشخصي"_s));
    ASSERT_EQ(shops.size(), 1);
    EXPECT_EQ(shops[0].shopId, shopId);
}

TEST_F(SettingsBackendTest, TheOwnersTeamTakesUserIdsAsTypedAndEmailsLowerCasedAndOnlyTheOwnerWritesIt) {
    ShopAccountsService& accounts = shopAccounts;
    // The id is in capitals to show that it is stored as typed, whereas an email is lower-cased
    // further down.
    const QString typed = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    EXPECT_EQ(awaitTask(accounts.saveMember(draftFor(shopId, typed, false))), ShopAccountsService::SaveKind::AddedById);
    QVariantMap row = memberOf(shopId, typed);
    EXPECT_EQ(row.value("user_id").toString(), typed);
    // A row added by user id has no email, and one invited by email has no user id until it is
    // claimed. The result of saveMember() tells the two apart.
    EXPECT_TRUE(row.value("email").isNull());

    // A real user added by id reaches the shop once it claims the membership.
    ShopUser employee(backend);
    MemberDraft manager = draftFor(shopId, employee.userId, true);
    awaitTask(accounts.saveMember(manager));
    row = memberOf(shopId, employee.userId);
    // The draft asked for locked access, yet the manager gets all six pages. The permissions
    // document is then reduced to the admin mark alone.
    for (const char* page : {"p_home", "p_history", "p_maint", "p_inv", "p_trans", "p_stats"})
        EXPECT_EQ(row.value(page).toString(), "t") << page;
    EXPECT_EQ(QJsonDocument::fromJson(row.value("permissions").toByteArray()).object(), QJsonObject({{"admin", true}}));
    // The employee's own client sees no row of the shop before the claim and one after it, so
    // being added is not enough to read the shop.
    EXPECT_EQ(employee.client.get("/rest/v1/v2_shops?select=id&id=eq." + shopId).json().array().size(), 0);
    EXPECT_EQ(employee.client.post("/rest/v1/rpc/v2_claim_shop_memberships", "{}").body, "1");
    EXPECT_EQ(employee.client.get("/rest/v1/v2_shops?select=id&id=eq." + shopId).json().array().size(), 1);

    // The address is given in mixed case and looked up below in lower case, which is also how it
    // appears in the sign-in token. The claim matches the two by that address.
    EXPECT_EQ(awaitTask(accounts.saveMember(draftFor(shopId, "Sara@Shop.COM", false))),
              ShopAccountsService::SaveKind::InvitedByEmail);
    row = memberOf(shopId, "sara@shop.com");
    EXPECT_EQ(row.value("email").toString(), "sara@shop.com");
    EXPECT_TRUE(row.value("user_id").isNull());
    const QJsonObject permissions = QJsonDocument::fromJson(row.value("permissions").toByteArray()).object();
    // A member who is not a manager gets the versioned permissions document, without the admin
    // key.
    EXPECT_EQ(permissions.value("version").toInt(), 2);
    EXPECT_FALSE(permissions.contains("admin"));
    BackendTestClient sara(backend);
    // Signing in with the invited address creates the user. The claim then writes that user's id
    // into the waiting row, as the comparison with saraId shows.
    const QJsonObject session = sara.signInWithIdToken(backend.mintIdToken("sara-subject", "sara@shop.com"));
    const QString saraId = session.value("user").toObject().value("id").toString();
    EXPECT_EQ(sara.post("/rest/v1/rpc/v2_claim_shop_memberships", "{}").body, "1");
    EXPECT_EQ(memberOf(shopId, "sara@shop.com").value("user_id").toString(), saraId);

    // Even a manager member writes nobody else's membership; deleting is the owner's.
    const BackendResponse edit =
        employee.client.request("PATCH", "/rest/v1/v2_shop_members?shop_id=eq." + shopId + "&email=eq.sara@shop.com",
                                jsonText({{"display_name", "hacked"}}), {{"Prefer", "return=representation"}});
    // Two outcomes count as blocked: an error status, or a success with an empty list, which is
    // what an update returns when row rules hide the row from it. The Prefer header makes the
    // changed rows come back so they can be counted.
    EXPECT_TRUE(edit.status >= 400 || edit.json().array().isEmpty()) << edit.body.constData();
    const QString saraRow =
        backend.sql("SELECT id FROM v2_shop_members WHERE email = 'sara@shop.com'").first().value("id").toString();
    const BackendResponse removed = employee.client.post("/rest/v1/rpc/v2_delete_shop_member",
                                                         jsonText({{"p_shop_id", shopId}, {"p_member_id", saraRow}}));
    EXPECT_GE(removed.status, 400);
    // The owner's delete removes the row itself, unlike leaveShop(), which keeps it as inactive.
    EXPECT_TRUE(awaitTask(accounts.deleteMember(shopId, saraRow)));
    EXPECT_TRUE(backend.sql("SELECT 1 FROM v2_shop_members WHERE id = $1", {saraRow}).isEmpty());
}

// An update that row rules block can change no rows without reporting an error. The service must
// turn that into a message for the user, so each case compares both the message and the stored
// flag.
TEST_F(SettingsBackendTest, SwitchingAMemberOnOrOffThatTheRowRulesBlockIsAnError) {
    ShopAccountsService& accounts = shopAccounts;
    ShopUser clerk(backend);
    awaitTask(accounts.saveMember(draftFor(shopId, clerk.userId, false)));
    const QString clerkRow =
        backend.sql("SELECT id FROM v2_shop_members WHERE shop_id = $1 AND user_id = $2", {shopId, clerk.userId})
            .first()
            .value("id")
            .toString();
    // Another owner's shop, where this user is a manager among its team.
    ShopUser other(backend);
    ASSERT_EQ(other.client
                  .post("/rest/v1/v2_shop_members",
                        jsonText({{"shop_id", other.shopId}, {"user_id", userId}, {"role", "manager"}}))
                  .status,
              201);
    ShopUser colleague(backend);
    ASSERT_EQ(other.client
                  .post("/rest/v1/v2_shop_members",
                        jsonText({{"shop_id", other.shopId}, {"user_id", colleague.userId}, {"role", "employee"}}))
                  .status,
              201);
    const QString colleagueRow =
        backend
            .sql("SELECT id FROM v2_shop_members WHERE shop_id = $1 AND user_id = $2", {other.shopId, colleague.userId})
            .first()
            .value("id")
            .toString();
    struct Case {
        const char* name;
        QString shop;
        QString member;
        QString error; // empty: switched off
    };
    // The last case pairs this user's own shop with a member row of another shop. It must fail
    // like the second one, which shows that owning the named shop gives no power over a row that
    // belongs elsewhere.
    const QList<Case> cases{
        {"the owner's own team", shopId, clerkRow, {}},
        {"a team this user may not manage", other.shopId, colleagueRow,
         u"لم يتم تعديل حالة الموظف بسبب صلاحيات قاعدة البيانات على السيرفر."_s},
        {"a member of another shop named with this shop", shopId, colleagueRow,
         u"لم يتم تعديل حالة الموظف بسبب صلاحيات قاعدة البيانات على السيرفر."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text stays empty when nothing is thrown, so one comparison serves both the allowed
        // case and the refused ones.
        QString error;
        try {
            awaitTask(accounts.setMemberActive(c.shop, c.member, false));
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(error, c.error);
        // The cast to text gives true or false in full, unlike the t and f that memberOf()
        // returns. The colleague's row is still active after the second case, so the third starts
        // from the same state.
        EXPECT_EQ(backend.sql("SELECT is_active::text AS a FROM v2_shop_members WHERE id = $1", {c.member})
                      .first()
                      .value("a")
                      .toString(),
                  c.error.isEmpty() ? "false" : "true");
    }
}

TEST_F(SettingsBackendTest, RenamingAndDeletingTheShopDataAreRefusedToAnEmployee) {
    ShopUser owner(backend);
    const BackendResponse added = owner.client.post(
        "/rest/v1/v2_shop_members",
        jsonText({{"shop_id", owner.shopId}, {"user_id", userId}, {"role", "employee"}, {"p_home", true}}));
    ASSERT_EQ(added.status, 201) << added.body.constData();
    // The application's own client claims the membership, so the services below act as a real
    // employee of the shop and not as a stranger to it.
    ASSERT_EQ(awaitTask(client().rpc(u"v2_claim_shop_memberships"_s)).toInt(), 1);
    const QString refusal = u"تغيير اسم المحل وحذف بياناته متاحان لمالك المحل أو المدير فقط"_s;
    try {
        awaitTask(shopSettings.renameShop(owner.shopId, u"اسم جديد"_s));
        // Reached only if the call returns normally. An exception of another type is not caught
        // here and fails the test too.
        ADD_FAILURE() << "an employee renamed the shop";
    } catch (const BackendError& refused) {
        EXPECT_EQ(refused.message(), refusal);
    }
    try {
        awaitTask(shopSettings.deleteAllShopData(owner.shopId));
        ADD_FAILURE() << "an employee deleted the shop's data";
    } catch (const BackendError& refused) {
        EXPECT_EQ(refused.message(), refusal);
    }
    // The name is read from the table after both attempts. It also shows that the shop's row is
    // still there after the refused delete.
    EXPECT_EQ(backend.sql("SELECT shop_name FROM v2_shops WHERE id = $1", {owner.shopId})
                  .first()
                  .value("shop_name")
                  .toString(),
              u"اسم المحل"_s);
}

TEST_F(SettingsBackendTest, DeletingAllDataRemovesTheShopsRowsInOneTransaction) {
    ShopUser neighbour(backend);
    // Puts one row into each of eleven tables. The ids are the shop id with a suffix, so two shops
    // can be seeded without a clash. The invoice goes in before its item, which refers to it.
    const auto seed = [this](const QString& shop) {
        backend.sql("INSERT INTO v2_categories (id, shop_id, name) VALUES ($1 || '-c', $1, 'c')", {shop});
        backend.sql("INSERT INTO v2_products (id, shop_id, name) VALUES ($1 || '-p', $1, 'p')", {shop});
        backend.sql("INSERT INTO v2_customers (id, shop_id, name) VALUES ($1 || '-cu', $1, 'cu')", {shop});
        backend.sql("INSERT INTO v2_transactions (id, shop_id) VALUES ($1 || '-t', $1)", {shop});
        backend.sql("INSERT INTO v2_machines (id, shop_id, name) VALUES ($1 || '-m', $1, 'm')", {shop});
        backend.sql("INSERT INTO v2_wallets (id, shop_id, name) VALUES ($1 || '-w', $1, 'w')", {shop});
        backend.sql("INSERT INTO v2_treasuries (id, shop_id) VALUES ($1 || '-tr', $1)", {shop});
        backend.sql("INSERT INTO v2_cash_audits (id, shop_id) VALUES ($1 || '-a', $1)", {shop});
        backend.sql("INSERT INTO v2_invoices (id, shop_id) VALUES ($1 || '-i', $1)", {shop});
        backend.sql(
            "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_name) VALUES ($1 || '-ii', $1, $1 || '-i', 'p')",
            {shop});
        backend.sql("INSERT INTO v2_maintenance_jobs (id, shop_id) VALUES ($1 || '-j', $1)", {shop});
    };
    seed(shopId);
    seed(neighbour.shopId);
    // Counts the rows not marked deleted over the same eleven tables, so a freshly seeded shop
    // gives 11. A table name can't be a bound parameter, so it is put into the text with arg();
    // the shop id stays bound.
    const auto liveRows = [this](const QString& shop) {
        int total = 0;
        for (const char* table :
             {"v2_cash_audits", "v2_invoice_items", "v2_invoices", "v2_transactions", "v2_maintenance_jobs",
              "v2_products", "v2_categories", "v2_customers", "v2_wallets", "v2_machines", "v2_treasuries"})
            total += backend.sql(QString("SELECT 1 FROM %1 WHERE shop_id = $1 AND NOT is_deleted").arg(table), {shop})
                         .size();
        return total;
    };
    // Two preferences are set, the saved shop id and a switch whose key contains the shop id, to
    // see that they survive a failed delete and go with a successful one.
    AppPreferences::instance().setString(SupabaseSessionService::kShopIdKey, shopId);
    AppPreferences::instance().setBool("enable_wholesale_selling_price_" + shopId, true);

    // A fault in the last delete keeps every row and every preference.
    backend.sql(
        "CREATE FUNCTION public.test_refuse_delete() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'disk full'; END $$");
    backend.sql(
        "CREATE TRIGGER test_refuse_delete BEFORE DELETE ON v2_treasuries FOR EACH ROW EXECUTE FUNCTION public.test_refuse_delete()");
    EXPECT_THROW(awaitTask(shopSettings.deleteAllShopData(shopId)), BackendError);
    // Still 11, because the error in one table undid the deletes in the others. The preference
    // must be there too: it may be cleared only after the server has finished.
    EXPECT_EQ(liveRows(shopId), 11);
    EXPECT_TRUE(AppPreferences::instance().contains("enable_wholesale_selling_price_" + shopId));

    backend.sql("DROP TRIGGER test_refuse_delete ON v2_treasuries");
    awaitTask(shopSettings.deleteAllShopData(shopId));
    EXPECT_EQ(liveRows(shopId), 0);
    // The neighbour was seeded in the same way and keeps its 11 rows, so the delete is limited to
    // the given shop.
    EXPECT_EQ(liveRows(neighbour.shopId), 11);
    EXPECT_TRUE(AppPreferences::instance().keys().isEmpty());
}

TEST_F(SettingsBackendTest, StaffAccountsKeepAnActivePrimaryManagerAndUniqueUsernames) {
    StaffAccountsService& staff = staffAccounts;
    StaffAccountsService::Listing listing = awaitTask(staff.load(shopId));
    // Loading the list is enough for this device to appear in it, marked as the current one. Its
    // id is needed below to allow the account on this device.
    ASSERT_EQ(listing.devices.size(), 1);
    EXPECT_TRUE(listing.devices.first().current);

    StaffAccountDraft primary;
    primary.shopId = shopId;
    primary.name = u"المدير"_s;
    primary.username = "Boss";
    primary.password = "secret1";
    primary.manager = true;
    primary.primaryManager = true;
    primary.permissions = UserPermissions::fullAccess();
    primary.allowedDeviceIds = {listing.thisDeviceId};
    awaitTask(staff.save(primary));
    listing = awaitTask(staff.load(shopId));
    ASSERT_EQ(listing.accounts.size(), 1);
    const SharedDeviceAccount boss = listing.accounts.first();
    EXPECT_TRUE(boss.is_primary_manager);
    EXPECT_EQ(boss.role, "manager");
    // The name is typed as Boss and also kept in lower case. The normalized form is what makes the
    // later BOSS a duplicate.
    EXPECT_EQ(boss.username_normalized, "boss");
    EXPECT_EQ(boss.allowed_device_ids, QStringList{listing.thisDeviceId});
    // The rows carry no password material; the owner reads it through the server's procedure.
    EXPECT_TRUE(boss.password_hash.isEmpty());
    // Reads the stored secrets afresh on each call, so the value before an edit can be compared
    // with the value after it.
    const auto secrets = [&] {
        return awaitTask(client().rpc(u"v2_shared_device_account_secrets"_s, {{u"p_shop_id"_s, shopId}})).toList();
    };
    const QVariantList stored = secrets();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored.first().toMap().value(u"password_hash"_s).toString().isEmpty());
    EXPECT_NE(stored.first().toMap().value(u"password_hash"_s).toString(), "secret1");

    // An edit without a password keeps the stored hash.
    StaffAccountDraft edit = primary;
    // Setting `account` makes the save an edit of the existing row. The copy from `primary` had
    // none, which is why the same draft created an account the first time.
    edit.account = boss;
    edit.password.clear();
    edit.name = u"المدير العام"_s;
    awaitTask(staff.save(edit));
    const SharedDeviceAccount edited = awaitTask(staff.load(shopId)).accounts.first();
    EXPECT_EQ(edited.display_name, u"المدير العام"_s);
    // The complete answer is compared, so a new hash or another changed field in the secrets would
    // fail here although the display name did change.
    EXPECT_EQ(secrets(), stored);
    EXPECT_EQ(edited.password_iterations, boss.password_iterations);

    // Copied from the first draft, without an `account`, so it asks for a new one. The manager
    // flags are off, which leaves the taken username as the reason to refuse: BOSS and Boss are
    // the same in lower case.
    StaffAccountDraft clash = primary;
    clash.primaryManager = false;
    clash.manager = false;
    clash.username = "BOSS";
    try {
        awaitTask(staff.save(clash));
        ADD_FAILURE() << "a taken username was saved";
    } catch (const BusinessError& error) {
        EXPECT_EQ(errorText(error), "اسم المستخدم مستخدم بالفعل داخل هذا المحل");
    }
    try {
        // The shop's one primary manager may not be switched off, or its staff accounts would be
        // left without an active manager.
        awaitTask(staff.setActive(shopId, boss.id, false));
        ADD_FAILURE() << "the primary manager was deactivated";
    } catch (const BusinessError& error) {
        EXPECT_EQ(errorText(error), "لا يمكن تعطيل حساب المدير الداخلي الأساسي");
    }
}

TEST_F(SettingsBackendTest, StaffSignInTakesEffectOnAShopThatNeverSignedInWithGoogle) {
    ASSERT_TRUE(client().auth().currentUser()->isAnonymous);
    SharedDeviceAccountService& device = SharedDeviceAccountService::instance();
    // Full access is set first, so the locked access seen after the accounts are saved can't be
    // left over from the start.
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    awaitTask(device.initializeForShop(shopId, {.refreshBasePermissions = true}));
    ASSERT_FALSE(device.isSharedDeviceMode());

    StaffAccountsService& staff = staffAccounts;
    const QString thisDevice = awaitTask(staff.load(shopId)).thisDeviceId;
    StaffAccountDraft boss;
    boss.shopId = shopId;
    boss.name = u"المدير"_s;
    boss.username = "boss";
    boss.password = "secret1";
    boss.manager = true;
    boss.primaryManager = true;
    boss.permissions = UserPermissions::fullAccess();
    boss.allowedDeviceIds = {thisDevice};
    awaitTask(staff.save(boss));
    // The clerk is a copy with the same password and allowed device. Two pages are open, history
    // among them and stats not, and the end of the test tells the accounts apart by that.
    StaffAccountDraft clerk = boss;
    clerk.name = u"كاشير"_s;
    clerk.username = "clerk";
    clerk.manager = false;
    clerk.primaryManager = false;
    clerk.permissions = UserPermissions(true, true, false, false, false, false);
    awaitTask(staff.save(clerk));

    // The save itself turns this device into a shared one, locked until someone signs in.
    EXPECT_TRUE(device.isSharedDeviceMode());
    EXPECT_FALSE(device.currentAccount().has_value());
    EXPECT_EQ(ShopContext::instance().permissions(), UserPermissions::lockedAccess());

    // A later start reads the copy kept on the device, before any network.
    awaitTask(device.initializeForShop(u""_s));
    awaitTask(device.initializeForShop(shopId, {.refreshBasePermissions = true, .syncRemote = false}));
    ASSERT_TRUE(device.isSharedDeviceMode());
    // login() takes the password first and the username second. A wrong password is reported as a
    // text in the result; an empty text means success.
    EXPECT_EQ(awaitTask(device.login("wrong1", "clerk")), u"اسم المستخدم أو كلمة المرور غير صحيحة"_s);
    // The username matches after its spaces are trimmed and its case is ignored.
    EXPECT_EQ(awaitTask(device.login("secret1", " Clerk ")), QString());
    ASSERT_TRUE(device.currentAccount().has_value());
    EXPECT_EQ(device.currentAccount()->username, "clerk");
    // Signing in replaces the locked access with the clerk's own permissions: history is open and
    // stats stay closed.
    EXPECT_TRUE(ShopContext::instance().permissions().history());
    EXPECT_FALSE(ShopContext::instance().permissions().stats());
    // The instance outlives this test, so it is called once more with an empty shop id before the
    // next test uses it.
    awaitTask(device.initializeForShop(u""_s));
}

TEST_F(SettingsBackendTest, AnOwnerWithoutANameActsAndIsListedAsTheShopsOwner) {
    // The context is the user's own shop and carries no personal name, so the actor's name has to
    // fall back to the label for the shop's owner.
    awaitTask(ShopContext::instance().setContext(userId, shopId, u"اسم المحل"_s, UserPermissions::fullAccess()));
    const ActorContext actor = actors.current(shopId);
    EXPECT_EQ(actor.actorRole, "owner");
    EXPECT_EQ(actor.actorName, u"صاحب المحل"_s);
    // The team list shows the owner's stored placeholder name as the owner.
    const QString stored = memberOf(shopId, userId).value("display_name").toString();
    // The placeholder stays as it is in the table and is replaced when shown. The stored text is
    // printed on failure, to tell a changed placeholder from a broken replacement.
    EXPECT_EQ(SupabaseSessionService::ownerShownName(stored), u"صاحب المحل"_s) << stored.toStdString();
}
