/*
 * Checks which product changes the realtime endpoint delivers to a websocket: first how many
 * channels one socket may hold, then how membership and the access token govern delivery. The
 * tests join channels through a probe, insert products over REST and look for the resulting
 * changes among the probe's pending messages. An expected change is waited for. An absent one is
 * judged only after a later heartbeat has been answered, since an empty queue alone could just
 * mean that the change is still on its way.
 */
#include "backend_test_client.h"
#include "realtime_probe.h"
#include "support/backend_stand_in.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

// A missing key reads as an empty object or string in Qt's JSON classes, so a reply without a
// payload gives an empty status and fails the comparison with "ok" or "error".
QString status(const QJsonObject& reply) { return reply.value("payload").toObject().value("status").toString(); }

using RealtimeAccessTest = BackendStandInTest;

TEST_F(RealtimeAccessTest, ASocketOverTheChannelLimitIsRefusedWithAReason) {
    ShopUser a(backend);
    RealtimeProbe probe(backend);
    ASSERT_TRUE(probe.waitConnected());
    // Channels c0 to c99 fill the socket to 100, so the next new topic is the first one over the
    // limit.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(
            status(probe.join(QStringLiteral("realtime:c%1").arg(i), a.token, "v2_products", "shop_id=eq." + a.shopId)),
            "ok")
            << i;
    const QJsonObject refused = probe.join("realtime:one-too-many", a.token, "v2_products", "shop_id=eq." + a.shopId);
    EXPECT_EQ(status(refused), "error");
    EXPECT_TRUE(
        refused.value("payload").toObject().value("response").toObject().value("reason").toString().contains("100"))
        << QJsonDocument(refused).toJson().constData();
    // Joining a channel again replaces it and counts once.
    EXPECT_EQ(status(probe.join("realtime:c7", a.token, "v2_products", "shop_id=eq." + a.shopId)), "ok");

    // One insert checks the channel count: 100 channels give 100 copies. A copy for the refused
    // topic, or a second one for c7 after its repeated join, would make 101.
    ASSERT_EQ(
        a.client.post("/rest/v1/v2_products", jsonText({{"id", "p1"}, {"shop_id", a.shopId}, {"name", "x"}})).status,
        201);
    // Every channel receives the row once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.pending("postgres_changes").size() >= 100; }, 10000));
    // The wait above ends as soon as 100 copies are there. The heartbeat's answer gives a surplus
    // copy time to show up before the exact count is taken.
    ASSERT_TRUE(probe.heartbeat("hb"));
    EXPECT_EQ(probe.pending("postgres_changes").size(), 100);
}

TEST_F(RealtimeAccessTest, WhatAChannelReceivesFollowsMembershipAndToken) {
    ShopUser owner(backend), outsider(backend);
    InvitedMember member(backend, owner, {{"role", "cashier"}, {"p_home", true}});
    RealtimeProbe memberProbe(backend), outsiderProbe(backend);
    ASSERT_TRUE(memberProbe.waitConnected());
    ASSERT_TRUE(outsiderProbe.waitConnected());
    ASSERT_EQ(status(memberProbe.join("realtime:m", member.token, "v2_products", "shop_id=eq." + owner.shopId)), "ok");
    // The outsider's join is answered "ok" although that user is no member of the owner's shop. A
    // successful join therefore proves no access, and the test has to look at what is delivered.
    ASSERT_EQ(status(outsiderProbe.join("realtime:o", outsider.token, "v2_products", "shop_id=eq." + owner.shopId)),
              "ok");

    int next = 0;
    // Each call uses a new id, p1, p2 and so on. The helpers below capture the same counter by
    // reference, so they look for the row inserted last.
    const auto insert = [&] {
        ++next;
        return owner.client
            .post("/rest/v1/v2_products",
                  jsonText({{"id", QStringLiteral("p%1").arg(next)}, {"shop_id", owner.shopId}, {"name", "x"}}))
            .status;
    };
    // Messages are looked at and not taken out, so earlier products stay in the queue. Comparing
    // the id keeps p1 from passing for p2.
    const auto holdsLatest = [&](const RealtimeProbe& probe) {
        for (const QJsonObject& change : probe.pending("postgres_changes"))
            if (change.value("payload").toObject().value("data").toObject().value("record").toObject().value("id") ==
                QStringLiteral("p%1").arg(next))
                return true;
        return false;
    };
    // The latest product arrives (waited for), or has not arrived by the answer to a heartbeat.
    const auto arrives = [&](RealtimeProbe& probe) {
        return QTest::qWaitFor([&] { return holdsLatest(probe); }, 10000);
    };
    // The reference carries the product's number, hb1 for p1, so an answer to an earlier heartbeat
    // is not mistaken for this one. An unanswered heartbeat also counts as a failure.
    const auto staysAway = [&](RealtimeProbe& probe) {
        return probe.heartbeat(QStringLiteral("hb%1").arg(next)) && !holdsLatest(probe);
    };

    ASSERT_EQ(insert(), 201);
    EXPECT_TRUE(arrives(memberProbe));
    EXPECT_TRUE(staysAway(outsiderProbe));

    // The membership ends: nothing more reaches the former member.
    backend.sql("UPDATE v2_shop_members SET is_active = false WHERE user_id = $1", {member.userId});
    ASSERT_EQ(insert(), 201);
    EXPECT_TRUE(staysAway(memberProbe));
    backend.sql("UPDATE v2_shop_members SET is_active = true WHERE user_id = $1", {member.userId});
    // The member neither joins again nor sends a token between these steps. p2 stays away and p3
    // arrives on the same channel, so the membership's current state decides each time.
    ASSERT_EQ(insert(), 201);
    EXPECT_TRUE(arrives(memberProbe));

    // The outsider's channel takes the owner's token: access is decided again.
    outsiderProbe.send({{"topic", "realtime:o"},
                        {"event", "access_token"},
                        {"ref", "2"},
                        {"payload", QJsonObject{{"access_token", QString::fromUtf8(owner.token)}}}});
    // The channel's filter already named the owner's shop, so the new token is all that differs
    // from the time when p1 stayed away.
    ASSERT_EQ(insert(), 201);
    EXPECT_TRUE(arrives(outsiderProbe));
}

} // namespace
