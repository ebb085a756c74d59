/*
 * Checks that automatic syncing of a shop's data starts by itself soon after start-up has
 * finished, not while it runs. The fixture wires the sync service to its drain and pullers, and
 * the test signs in, finishes start-up and polls until syncing runs.
 */
#include "client_stand_in.h"

#include "app/application_services.h"
#include "app/startup_sequence.h"
#include "services/google_auth_service.h"
#include "services/secret_store.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "sync/mirror/local_mirror_sync_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/upload/outbox_uploaders.h"

namespace {

class StartupMirrorSyncTest : public ClientStandInTest {
protected:
    void TearDown() override {
        // Syncing has to end first, so that no pull is still running while the base fixture takes
        // its own parts down.
        awaitTask(mirror.stopAutoSyncAndWait());
        ClientStandInTest::TearDown();
    }
    // Members are built in this order and destroyed in reverse: each takes earlier ones, so
    // reordering breaks construction.
    SecretStore secrets;
    GoogleAuthService google{secrets};
    MirrorPullers pullers;
    OutboxSyncService drain{OutboxUploaders::all(pullers.products), applicationDrainSources()};
    LocalMirrorSyncService mirror{drain, pullers};
};

TEST_F(StartupMirrorSyncTest, ASignedInTillFollowsItsShopSoonAfterStartUpButNotDuringIt) {
    awaitTask(client().auth().signInAnonymously());
    const QString shop = QCoro::waitFor(SupabaseSessionService::instance().ensureSessionAndShop());
    ASSERT_FALSE(shop.isEmpty());

    awaitTask(StartupSequence::finishStartup({.google = google, .mirror = mirror}));
    EXPECT_EQ(ShopContext::instance().shopId(), shop);
    // The first screen comes up before the pulls start.
    EXPECT_FALSE(mirror.isAutoSyncRunning());
    EXPECT_TRUE(waitUntil([this] { return mirror.isAutoSyncRunning(); }, 10000));
}

} // namespace
