#include "services/shop_context.h"
#include "remote/backend_client.h"
#include "support/backend_stand_in.h"
#include "support/temp_app_dir.h"
#include "utils/app_preferences.h"

#include <QCoroTask>

namespace {

// Fresh app folders and a started stand-in that the shared backend client talks to.
class ShopContextBackendTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        try {
            m_backend.start();
        } catch (const std::exception& e) {
            FAIL() << "backend stand-in did not start: " << e.what();
        }
        BackendConfig config = BackendConfig::load();
        config.url = m_backend.baseUrl();
        config.publishableKey = QString::fromLatin1(m_backend.anonKey());
        BackendClient::initialize(config);
    }
    // Tears down in reverse order: the client is dropped before the server it talks to, and the
    // base class goes last.
    void TearDown() override {
        BackendClient::reset();
        m_backend.stop();
        TempAppDirTest::TearDown();
    }
    BackendStandIn m_backend;
};

} // namespace

TEST_F(ShopContextBackendTest, OwnerOfAFreshShopHasFullAccessAndTheCacheServesTheNextStartOffline) {
    const auto signIn = QCoro::waitFor(BackendClient::instance().auth().signInAnonymously());
    ASSERT_TRUE(signIn.user);
    const QString userId = signIn.user->id;

    auto& context = ShopContext::instance();
    context.setPermissions(UserPermissions::lockedAccess());
    QCoro::waitFor(context.load());
    const QString shopId = context.shopId();
    ASSERT_FALSE(shopId.isEmpty());
    EXPECT_EQ(context.bossUid(), userId);
    EXPECT_EQ(context.shopName(), QStringLiteral("اسم المحل"));
    EXPECT_EQ(context.permissions(), UserPermissions::fullAccess());
    // An owner's full access is not written under the per-shop permissions key, so the offline
    // load below has to return it without such an entry.
    EXPECT_FALSE(AppPreferences::instance().contains(ShopContext::kPermissionsKeyPrefix + shopId));

    m_backend.stop();
    context.setPermissions(UserPermissions::lockedAccess());
    auto cached = context.loadCached();
    EXPECT_TRUE(cached.isReady()); // no network wait: done before the event loop runs
    QCoro::waitFor(std::move(cached));
    EXPECT_EQ(context.shopId(), shopId);
    EXPECT_EQ(context.bossUid(), userId);
    EXPECT_EQ(context.permissions(), UserPermissions::fullAccess());
}

TEST_F(ShopContextBackendTest, MemberPermissionsComeFromTheMemberRowAndAreCached) {
    const auto owner = QCoro::waitFor(BackendClient::instance().auth().signInAnonymously());
    ASSERT_TRUE(owner.user);
    auto& context = ShopContext::instance();
    QCoro::waitFor(context.load());
    const QString shopId = context.shopId();
    ASSERT_FALSE(shopId.isEmpty());

    // Signing out first makes the next anonymous sign-in a second user, distinct from the owner.
    QCoro::waitFor(BackendClient::instance().auth().signOut());
    const auto member = QCoro::waitFor(BackendClient::instance().auth().signInAnonymously());
    ASSERT_TRUE(member.user);
    // The page column and the JSON disagree on purpose: p_inv is false while permissions holds
    // "inventory": true. The check on "inv" below expects the JSON entry to win.
    m_backend.sql(
        "INSERT INTO v2_shop_members (shop_id, user_id, role, is_owner, is_active, p_home, p_inv, permissions) "
        "VALUES ($1, $2, 'employee', false, true, true, false, '{\"inventory\": true}')",
        {shopId, member.user->id});
    // Both preferences name the owner's shop, and load() must then settle on it for the member.
    AppPreferences::instance().setString("target_shop_id", shopId);
    AppPreferences::instance().setString("supabase_shop_id", shopId);

    QCoro::waitFor(context.load());
    EXPECT_EQ(context.shopId(), shopId);
    EXPECT_EQ(context.bossUid(), owner.user->id);
    const auto permissions = context.permissions();
    EXPECT_FALSE(permissions.admin());
    EXPECT_TRUE(permissions.valueFor("inv"));
    EXPECT_FALSE(permissions.valueFor("stats"));
    EXPECT_EQ(AppPreferences::instance().getString(ShopContext::kPermissionsKeyPrefix + shopId),
              permissions.toJsonText());

    // Offline, the cached member value comes back instead of full access.
    m_backend.stop();
    // Full access is the opposite of what the member holds, so a cached load that changed nothing
    // would fail the comparison.
    context.setPermissions(UserPermissions::fullAccess());
    QCoro::waitFor(context.loadCached());
    EXPECT_EQ(context.permissions(), permissions);
}
