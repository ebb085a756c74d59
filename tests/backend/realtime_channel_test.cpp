#include "client_stand_in.h"
#include "services/supabase_session_service.h"

#include <QSignalSpy>
#include "support/await_task.h"

namespace {

using RealtimeChannelTest = ClientStandInTest;

TEST_F(RealtimeChannelTest, ASubscriberSeesItsShopsChangesPromptly) {
    const QString shopId = awaitTask(SupabaseSessionService::instance().getSavedShopId());
    ASSERT_FALSE(shopId.isEmpty());

    RealtimeChannel* channel = client().realtime().channel(QStringLiteral("tavlem-v2_products-") + shopId);
    channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("v2_products"),
                               QStringLiteral("shop_id=eq.") + shopId);
    // Both spies are attached before subscribe(), so no signal emitted from then on is missed.
    QSignalSpy statuses(channel, &RealtimeChannel::statusChanged);
    QSignalSpy changes(channel, &RealtimeChannel::change);
    channel->subscribe();
    ASSERT_TRUE(statuses.wait(10000));
    ASSERT_EQ(statuses.first().first().value<RealtimeStatus>(), RealtimeStatus::Subscribed)
        << statuses.first().at(1).toString().toStdString();

    // Another shop's row is filtered out; ours arrives.
    backend.sql(QStringLiteral("INSERT INTO v2_shops (id, shop_name) VALUES ('other-shop', 'x')"));
    // The foreign row goes in before ours. If the filter let it through, it would normally be the
    // first recorded change, and the id check against p1 would fail.
    backend.sql(QStringLiteral("INSERT INTO v2_products (id, shop_id, name) VALUES ('foreign', 'other-shop', 'x')"));
    awaitTask(client()
                  .from(QStringLiteral("v2_products"))
                  .insert(QVariantMap{{QStringLiteral("id"), QStringLiteral("p1")},
                                      {QStringLiteral("shop_id"), shopId},
                                      {QStringLiteral("name"), QStringLiteral("شاي")}})
                  .execute());
    // The change may already have arrived while the insert was awaited.
    ASSERT_TRUE(!changes.isEmpty() || changes.wait(10000));
    // Taking the change out empties the spy again, so the next wait is for the deletion and not
    // satisfied by this insert.
    auto change = changes.takeFirst().first().value<RealtimeChange>();
    EXPECT_EQ(change.eventType, QStringLiteral("INSERT"));
    EXPECT_EQ(change.table, QStringLiteral("v2_products"));
    EXPECT_EQ(change.record.value(QStringLiteral("id")).toString(), QStringLiteral("p1"));
    EXPECT_EQ(change.record.value(QStringLiteral("name")).toString(), QStringLiteral("شاي"));

    awaitTask(
        client().from(QStringLiteral("v2_products")).remove().eq(QStringLiteral("id"), QStringLiteral("p1")).execute());
    ASSERT_TRUE(!changes.isEmpty() || changes.wait(10000));
    change = changes.takeFirst().first().value<RealtimeChange>();
    EXPECT_EQ(change.eventType, QStringLiteral("DELETE"));
    // A deletion has no new row: record is empty and the id of the deleted row is found in
    // oldRecord.
    EXPECT_TRUE(change.record.isEmpty());
    EXPECT_EQ(change.oldRecord.value(QStringLiteral("id")).toString(), QStringLiteral("p1"));

    awaitTask(client().realtime().removeChannel(channel));
    ASSERT_FALSE(statuses.isEmpty());
    // The spy still holds the earlier Subscribed status, so the closing is read from the last
    // entry.
    EXPECT_EQ(statuses.last().first().value<RealtimeStatus>(), RealtimeStatus::Closed);
}

} // namespace
