#include "client_stand_in.h"

#include "app/startup_sequence.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "sync/mirror/local_mirror_sync_service.h"

namespace {

class StartupMirrorSyncTest : public ClientStandInTest {
protected:
    void TearDown() override {
        awaitTask(LocalMirrorSyncService::instance().stopAutoSyncAndWait());
        ClientStandInTest::TearDown();
    }
};

TEST_F(StartupMirrorSyncTest, ASignedInTillFollowsItsShopSoonAfterStartUpButNotDuringIt) {
    awaitTask(client().auth().signInAnonymously());
    const QString shop = QCoro::waitFor(SupabaseSessionService::instance().ensureSessionAndShop());
    ASSERT_FALSE(shop.isEmpty());

    awaitTask(StartupSequence::finishStartup());
    EXPECT_EQ(ShopContext::instance().shopId(), shop);
    // The first screen comes up before the pulls start.
    EXPECT_FALSE(LocalMirrorSyncService::instance().isAutoSyncRunning());
    EXPECT_TRUE(waitUntil([] { return LocalMirrorSyncService::instance().isAutoSyncRunning(); }, 10000));
}

} // namespace
