#include "backend_test_client.h"
#include "realtime_probe.h"
#include "support/backend_stand_in.h"

#include <QJsonArray>
#include <QJsonObject>

using AuthTest = BackendStandInTest;
using RealtimeTest = BackendStandInTest;

TEST_F(AuthTest, RefreshTokensAreUsedOnceAndIdentityLinkingKeepsTheAnonymousUser) {
    BackendTestClient client(backend);
    const QJsonObject session = client.signUpAnonymously();
    // The checks below compare against this id: refreshing, linking and signing in again must all
    // lead to the same user.
    const QString userId = session.value("user").toObject().value("id").toString();
    EXPECT_TRUE(session.value("user").toObject().value("is_anonymous").toBool());

    const QByteArray refresh = jsonText({{"refresh_token", session.value("refresh_token")}});
    const BackendResponse renewed = client.post("/auth/v1/token?grant_type=refresh_token", refresh);
    ASSERT_EQ(renewed.status, 200);
    EXPECT_EQ(renewed.json().object().value("user").toObject().value("id").toString(), userId);
    // Sends the identical body again. The first use spent the token, so the repeat has to fail
    // although the token was valid a moment ago.
    const BackendResponse reused = client.post("/auth/v1/token?grant_type=refresh_token", refresh);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.json().object().value("error_code").toString(), "refresh_token_not_found");

    const QByteArray idToken = backend.mintIdToken("google-1", "owner@example.com", "Owner Name");
    // This body is sent twice: here by the anonymous user, who gains the identity, and later by
    // another user, who must be refused.
    const QJsonObject link{{"provider", "google"}, {"id_token", QString::fromUtf8(idToken)}, {"link_identity", true}};
    const BackendResponse linked = client.post("/auth/v1/token?grant_type=id_token", jsonText(link));
    ASSERT_EQ(linked.status, 200) << linked.body.constData();
    const QJsonObject user = linked.json().object().value("user").toObject();
    EXPECT_EQ(user.value("id").toString(), userId);
    EXPECT_FALSE(user.value("is_anonymous").toBool());
    EXPECT_EQ(user.value("email").toString(), "owner@example.com");

    // A second anonymous user tries to link an identity that already belongs to the first one.
    BackendTestClient other(backend);
    other.signUpAnonymously();
    const BackendResponse refused = other.post("/auth/v1/token?grant_type=id_token", jsonText(link));
    EXPECT_EQ(refused.status, 422);
    EXPECT_TRUE(refused.json().object().value("msg").toString().contains("already"));

    // This client has no session and does not ask for linking, so the token is a plain sign-in and
    // has to find the user it was linked to.
    BackendTestClient fresh(backend);
    const BackendResponse signIn =
        fresh.post("/auth/v1/token?grant_type=id_token",
                   jsonText({{"provider", "google"}, {"id_token", QString::fromUtf8(idToken)}}));
    EXPECT_EQ(signIn.json().object().value("user").toObject().value("id").toString(), userId);

    // Names the same subject as the good token but is signed with another key, so knowing the
    // subject must not be enough to sign in.
    const QJsonObject forged{
        {"provider", "google"},
        {"id_token", QString::fromUtf8(BackendStandIn::signHs256({{"sub", "google-1"}}, "wrong-key"))}};
    EXPECT_EQ(fresh.post("/auth/v1/token?grant_type=id_token", jsonText(forged)).status, 400);
}

TEST_F(RealtimeTest, ASubscriberSeesItsShopsInsertsAndNeverAnotherShops) {
    ShopUser a(backend), b(backend);
    RealtimeProbe probeA(backend), spy(backend);
    ASSERT_TRUE(probeA.waitConnected());
    ASSERT_TRUE(spy.waitConnected());
    // Both joins are confirmed before any row is inserted, since a change made earlier could be
    // missed. The reply carries its status inside the payload.
    ASSERT_EQ(probeA.join("realtime:products-a", a.token, "v2_products", "shop_id=eq." + a.shopId)
                  .value("payload")
                  .toObject()
                  .value("status")
                  .toString(),
              "ok");
    // B listens on A's shop: the filter matches, the access rules must not.
    ASSERT_EQ(spy.join("realtime:products-spy", b.token, "v2_products", "shop_id=eq." + a.shopId)
                  .value("payload")
                  .toObject()
                  .value("status")
                  .toString(),
              "ok");

    // B's row is inserted first on purpose: if it leaked to A, it would be the first event A
    // receives.
    ASSERT_EQ(
        b.client.post("/rest/v1/v2_products", jsonText({{"id", "pb"}, {"shop_id", b.shopId}, {"name", "B"}})).status,
        201);
    ASSERT_EQ(
        a.client.post("/rest/v1/v2_products", jsonText({{"id", "pa"}, {"shop_id", a.shopId}, {"name", "A"}})).status,
        201);

    // Changes arrive in commit order, so A's first event is its own row only when B's was never sent.
    const QJsonObject event = probeA.next("postgres_changes");
    const QJsonObject data = event.value("payload").toObject().value("data").toObject();
    EXPECT_EQ(data.value("type").toString(), "INSERT");
    EXPECT_EQ(data.value("table").toString(), "v2_products");
    EXPECT_EQ(data.value("record").toObject().value("id").toString(), "pa");
    EXPECT_EQ(event.value("topic").toString(), "realtime:products-a");

    // The heartbeat acts as a fence: once it has been answered, an event sent before it would be
    // in the pending list, so an empty list is a real result and not a matter of timing.
    ASSERT_TRUE(spy.heartbeat("hb"));
    EXPECT_TRUE(spy.pending("postgres_changes").isEmpty());
    // The same fence for A shows that its own insert was reported once and that nothing followed
    // it.
    ASSERT_TRUE(probeA.heartbeat("hb"));
    EXPECT_TRUE(probeA.pending("postgres_changes").isEmpty());
}
