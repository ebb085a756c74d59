/*
 * Checks over HTTP and a realtime socket what a user reaches in a shop, first its own default shop
 * and then a shop it was added to by that shop's owner. The membership test runs the same three
 * probes, a product read, a permission call and a pushed change, before and after the added user
 * claims the membership. The order matters: both channels are joined before any row is written, so
 * a change that leaks early would show up in the probe.
 */
#include "backend_test_client.h"
#include "realtime_probe.h"
#include "support/backend_stand_in.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using ShopAccessTest = BackendStandInTest;

TEST_F(ShopAccessTest, EnsureCurrentShopCreatesTheDefaultShopOnceForAnAnonymousUser) {
    ShopUser a(backend);
    ASSERT_FALSE(a.shopId.isEmpty());
    // The Accept header asks for a single object instead of an array, which is why the body is
    // read with object().
    const BackendResponse shop =
        a.client.get("/rest/v1/v2_shops?select=shop_name,owner_name,owner_id&id=eq." + a.shopId,
                     {{"Accept", "application/vnd.pgrst.object+json"}});
    ASSERT_EQ(shop.status, 200) << shop.body.constData();
    EXPECT_EQ(shop.json().object().value("shop_name").toString(), QStringLiteral("اسم المحل"));
    EXPECT_EQ(shop.json().object().value("owner_name").toString(), "Owner");
    EXPECT_EQ(shop.json().object().value("owner_id").toString(), a.userId);

    // The second call passes a different name, and the first shop's id must come back. The reply
    // is a JSON string, so its quotes are removed before comparing.
    const BackendResponse again = a.client.post("/rest/v1/rpc/v2_ensure_current_shop",
                                                jsonText({{"p_firebase_user_id", a.userId}, {"p_shop_name", "آخر"}}));
    EXPECT_EQ(QString::fromUtf8(again.body).remove('"'), a.shopId);
}

TEST_F(ShopAccessTest, AMembershipAnotherUserWroteWidensNothingUntilItsUserClaimsIt) {
    ShopUser adder(backend), added(backend);
    RealtimeProbe probe(backend);
    ASSERT_TRUE(probe.waitConnected());
    // Unfiltered: every product the user reaches.
    ASSERT_EQ(probe.join("realtime:all", added.token, "v2_products", "")
                  .value("payload")
                  .toObject()
                  .value("status")
                  .toString(),
              "ok");
    // This second channel is what lets the loop at the end of the test see pushed membership rows.
    ASSERT_EQ(probe.join("realtime:members", added.token, "v2_shop_members", "")
                  .value("payload")
                  .toObject()
                  .value("status")
                  .toString(),
              "ok");
    int products = 0;
    // Products are numbered p1, p2 and so on. The status check is an EXPECT because ASSERT macros
    // cannot be used in a lambda that returns a value.
    const auto addProduct = [&] {
        const QString id = QStringLiteral("p%1").arg(++products);
        EXPECT_EQ(
            adder.client.post("/rest/v1/v2_products", jsonText({{"id", id}, {"shop_id", adder.shopId}, {"name", "x"}}))
                .status,
            201);
        return id;
    };
    const auto pushed = [&](const QString& id) {
        for (const QJsonObject& change : probe.pending("postgres_changes"))
            if (change.value("payload").toObject().value("data").toObject().value("record").toObject().value("id") ==
                id)
                return true;
        return false;
    };
    const auto reads = [&] {
        QStringList ids;
        for (const QJsonValue& row : added.client.get("/rest/v1/v2_products?select=id&order=id").json().array())
            ids << row.toObject().value("id").toString();
        return ids;
    };
    const QByteArray mayAct = jsonText({{"p_shop_id", adder.shopId}, {"p_action_key", "sale.create"}});

    ASSERT_EQ(adder.client
                  .post("/rest/v1/v2_shop_members",
                        jsonText({{"shop_id", adder.shopId}, {"user_id", added.userId}, {"role", "manager"}}))
                  .status,
              201);
    // Its writer cannot make the membership the user's.
    EXPECT_EQ(adder.client
                  .request("PATCH", "/rest/v1/v2_shop_members?user_id=eq." + added.userId,
                           jsonText({{"added_by_owner", false}}))
                  .status,
              403);
    const QString before = addProduct();
    // A heartbeat round trip on the same socket comes before the negative check, so the check does
    // not run the instant the insert returns.
    ASSERT_TRUE(probe.heartbeat("hb1"));
    EXPECT_FALSE(pushed(before));
    EXPECT_TRUE(reads().isEmpty());
    EXPECT_TRUE(added.client.get("/rest/v1/v2_shop_members?select=shop_id&shop_id=eq." + adder.shopId)
                    .json()
                    .array()
                    .isEmpty());
    EXPECT_EQ(added.client.post("/rest/v1/rpc/v2_user_may_perform", mayAct).body, "false");
    EXPECT_EQ(
        added.client.post("/rest/v1/v2_products", jsonText({{"id", "q1"}, {"shop_id", adder.shopId}, {"name", "y"}}))
            .status,
        403);

    // The body is the number of memberships claimed. From here the probes that failed above must
    // succeed, including the read of p1, which was added before the claim.
    EXPECT_EQ(added.client.post("/rest/v1/rpc/v2_claim_shop_memberships", "{}").body, "1");
    EXPECT_EQ(reads(), QStringList{before});
    EXPECT_EQ(added.client.post("/rest/v1/rpc/v2_user_may_perform", mayAct).body, "true");
    const QString after = addProduct();
    // Pushes arrive asynchronously, so this keeps the event loop running for up to 10 seconds
    // until p2 shows up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pushed(after); }, 10000));
    // The membership row reached its user as claimed, never while it waited.
    for (const QJsonObject& change : probe.pending("postgres_changes")) {
        const QJsonObject data = change.value("payload").toObject().value("data").toObject();
        if (data.value("table") == "v2_shop_members") {
            EXPECT_FALSE(data.value("record").toObject().value("added_by_owner").toBool());
        }
    }
}
