/*
 * Runs a realtime feed against a backend that cannot be reached and checks how its retry delay
 * grows, stops at a ceiling and starts over. The fixture puts its client into the shared sync
 * context before a feed exists and takes it out afterwards. Failures come from real connection
 * attempts, while the one success is played by emitting a channel's status signal by hand.
 */
#include "sync/mirror/mirror_realtime_feed.h"
#include "remote/backend_client.h"
#include "remote/realtime_channel.h"
#include "support/temp_app_dir.h"
#include "sync/mirror/mirror_sync_context.h"

#include <QSignalSpy>

namespace {
using namespace std::chrono_literals;

// A feed whose backend cannot be reached: every subscribe fails.
class RealtimeFeedTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        BackendConfig config;
        config.url = QStringLiteral("http://127.0.0.1:9");
        config.publishableKey = QStringLiteral("key");
        m_client = std::make_unique<BackendClient>(config);
        MirrorSyncContext::setClient(m_client.get());
    }
    void TearDown() override {
        // The context was given a raw pointer, so it is cleared before the client is destroyed;
        // the other order would leave it dangling.
        MirrorSyncContext::setClient(nullptr);
        m_client.reset();
        TempAppDirTest::TearDown();
    }
    // Matches on the prefix "tavlem-<table>-". The closing dash keeps a table from matching a
    // longer table name that begins with it. Null means that no such channel exists at the moment.
    RealtimeChannel* channelOf(const QString& table) {
        for (RealtimeChannel* channel : m_client->realtime().channels())
            if (channel->name().startsWith(QStringLiteral("tavlem-") + table + QLatin1Char('-'))) return channel;
        return nullptr;
    }
    std::unique_ptr<BackendClient> m_client;
};

TEST_F(RealtimeFeedTest, FailedSubscribesWaitLongerEachTimeUpToTheCeilingAndStartOverAfterASuccess) {
    int blocked = 0;
    QStringList cleared;
    MirrorRealtimeFeed feed({.changed = [](QString, std::optional<QString>) {},
                             .subscribed = [&](QString table, bool) { cleared << table; },
                             .failed = [&] { ++blocked; }});
    // 3 s doubling to 60 s, scaled down twenty-fold.
    feed.setTimings({.reconnectBase = 150ms, .reconnectMax = 3000ms});
    QList<std::chrono::milliseconds> delays;
    QObject::connect(&feed, &MirrorRealtimeFeed::reconnectScheduled, &feed,
                     [&](const QString& table, std::chrono::milliseconds delay) {
                         // Delays of other tables would mix into the list and break the exact
                         // sequence checked below.
                         if (table == QLatin1String("v2_products")) delays << delay;
                     });
    feed.subscribeAll(QStringLiteral("shop-1"));
    EXPECT_TRUE(feed.hasChannel("v2_products"));
    // The seventh delay is scheduled after six waits of 150 + 300 + 600 + 1200 + 2400 + 3000 =
    // 7650 ms plus the attempts themselves, so the 30 s limit leaves room. After 2400 ms doubling
    // would give 4800 ms, which the ceiling cuts to 3000 ms.
    ASSERT_TRUE(waitUntil([&] { return delays.size() >= 7; }, 30000));
    EXPECT_EQ(delays.mid(0, 7),
              (QList<std::chrono::milliseconds>{150ms, 300ms, 600ms, 1200ms, 2400ms, 3000ms, 3000ms}));
    EXPECT_GT(blocked, 0);

    // A success clears the count: the next failure waits the shortest time again.
    ASSERT_TRUE(waitUntil([&] { return channelOf("v2_products") != nullptr; }, 5000));
    RealtimeChannel* channel = channelOf("v2_products");
    // The handlers run before emit returns, which is why the results are read without waiting.
    emit channel->statusChanged(RealtimeStatus::Subscribed, {});
    EXPECT_TRUE(cleared.contains("v2_products"));
    // Emptied so that first() is the delay scheduled after the success; without the reset it would
    // be 3000 ms.
    delays.clear();
    emit channel->statusChanged(RealtimeStatus::ChannelError, QStringLiteral("lost"));
    ASSERT_FALSE(delays.isEmpty());
    EXPECT_EQ(delays.first(), 150ms);

    EXPECT_EQ(MirrorRealtimeFeed::targetForTable("v2_invoice_items"), "invoices");
    EXPECT_EQ(MirrorRealtimeFeed::targetForTable("v2_stock_movements"), "warehouses");
    EXPECT_EQ(MirrorRealtimeFeed::targetForTable("v2_maintenance_jobs"), "maintenance_jobs");
    // Awaited while everything the callbacks write to still exists: `delays` is declared after the
    // feed and is therefore destroyed before it.
    QCoro::waitFor(feed.stop());
}

} // namespace
