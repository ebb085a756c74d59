/*
 * Drives the session service against a test backend and checks the two things it keeps between
 * starts: the signed-in anonymous user and the saved shop id. A first call makes the user and the
 * shop, and later calls must find the same ones again. The saved id is a preference that can be
 * missing, stale or blank, so the tests damage it in turn and ask the service to recover. With the
 * backend stopped the service is expected to answer with an empty id.
 */
#include "client_stand_in.h"
#include "services/supabase_session_service.h"
#include "utils/app_preferences.h"

#include <QFile>
#include "support/await_task.h"

namespace {

using SessionServiceTest = ClientStandInTest;

TEST_F(SessionServiceTest, FirstStartMakesAnAnonymousShopAndARestartKeepsTheSession) {
    auto& session = SupabaseSessionService::instance();
    // Nothing has signed in before this call in the test, so asking for the saved shop is itself
    // what creates the user and the shop.
    const QString shopId = awaitTask(session.getSavedShopId());
    ASSERT_FALSE(shopId.isEmpty());
    EXPECT_EQ(AppPreferences::instance().getString(QStringLiteral("supabase_shop_id")), shopId);

    const auto shop =
        backend.sql(QStringLiteral("SELECT shop_name, owner_name, owner_id FROM v2_shops WHERE id = $1"), {shopId});
    ASSERT_EQ(shop.size(), 1);
    EXPECT_EQ(shop[0].value(QStringLiteral("shop_name")).toString(), QStringLiteral("اسم المحل"));
    EXPECT_EQ(shop[0].value(QStringLiteral("owner_name")).toString(), QStringLiteral("Owner"));
    const QString userId = client().auth().currentUser()->id;
    EXPECT_EQ(shop[0].value(QStringLiteral("owner_id")).toString(), userId);
    EXPECT_TRUE(client().auth().currentUser()->isAnonymous);

    // The session lives in a file of its own, readable by the user only, never in the preferences.
    QFile sessionFile(BackendAuth::sessionFilePath());
    ASSERT_TRUE(sessionFile.exists());
    // The mask keeps the read bits of group and others; the result must have neither set.
    EXPECT_EQ(sessionFile.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    QFile prefs(AppPreferences::filePath());
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    EXPECT_FALSE(prefs.readAll().contains(client().auth().currentSession()->refreshToken.toUtf8()));

    // A new start: the same user comes back without another sign-in.
    restartClient();
    ASSERT_TRUE(client().auth().currentUser().has_value());
    EXPECT_EQ(client().auth().currentUser()->id, userId);
    // With the saved id gone, the service has to find the shop through the user who owns it. Left
    // in place, the preference alone could give the right answer.
    AppPreferences::instance().remove(QStringLiteral("supabase_shop_id"));
    EXPECT_EQ(awaitTask(session.ensureSessionAndShop()), shopId);
    // Still one user, so neither the restart nor the lookup made a second anonymous account, which
    // would have owned a different shop.
    EXPECT_EQ(userCount(), 1);
    EXPECT_EQ(AppPreferences::instance().getString(QStringLiteral("supabase_shop_id")), shopId);
}

TEST_F(SessionServiceTest, ASavedShopTheUserLostFallsBackToTheOwnedShop) {
    auto& session = SupabaseSessionService::instance();
    const QString own = awaitTask(session.ensureSessionAndShop(QStringLiteral("محل النور")));
    ASSERT_FALSE(own.isEmpty());
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT shop_name FROM v2_shops WHERE id = $1"), {own})
                  .value(0)
                  .value(QStringLiteral("shop_name"))
                  .toString(),
              QStringLiteral("محل النور"));

    // A shop the user was removed from (here: never joined) is not kept.
    BackendStandIn& b = backend;
    // The owner is a random id, so the signed-in user neither owns this shop nor is a member of
    // it.
    b.sql(QStringLiteral(
        "INSERT INTO v2_shops (id, owner_id, shop_name) VALUES ('foreign-shop', gen_random_uuid()::text, 'x')"));
    // The spaces are there on purpose: the id is trimmed before it is stored.
    session.setSavedShopId(QStringLiteral("  foreign-shop "));
    EXPECT_EQ(AppPreferences::instance().getString(QStringLiteral("supabase_shop_id")), QStringLiteral("foreign-shop"));
    EXPECT_EQ(awaitTask(session.ensureSessionAndShop()), own);
    EXPECT_EQ(AppPreferences::instance().getString(QStringLiteral("supabase_shop_id")), own);

    // An id that is blank after trimming removes the preference instead of storing an empty
    // string.
    session.setSavedShopId(QStringLiteral("   "));
    EXPECT_FALSE(AppPreferences::instance().contains(QStringLiteral("supabase_shop_id")));
}

TEST_F(SessionServiceTest, AnUnreachableBackendGivesNoShopAndLogsTheError) {
    backend.stop();
    // The capture must start before the call. The service turns the failure into an empty id, so
    // the log is where the cause can be seen.
    LogCapture log;
    EXPECT_EQ(awaitTask(SupabaseSessionService::instance().getSavedShopId()), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("❌ [ServerSessionService] Error: ")));
}

} // namespace
