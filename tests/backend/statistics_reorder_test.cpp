/*
 * Follows a product's reorder level between the application, the server and the device's
 * preferences. The first two tests save and refresh through the data source as the shop's owner,
 * and compare what the server table and the stored preference hold afterwards. The last test calls
 * the server procedure directly as owner, clerk and stranger, so the server's own checks are seen
 * without the client's check in front of them.
 */
#include "backend_test_client.h"
#include "client_stand_in.h"
#include "errors/tavlem_error.h"
#include "models/user_permissions.h"
#include "repositories/statistics_data_source.h"
#include "services/permission_denied.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "utils/app_preferences.h"

#include <limits>

namespace {

// The application's client signed in as a shop's owner, saving levels through the data source.
class StatisticsReorderTest : public ClientStandInTest {
protected:
    void SetUp() override {
        ClientStandInTest::SetUp();
        if (HasFatalFailure()) return;
        shopId = awaitTask(SupabaseSessionService::instance().ensureSessionAndShop(QStringLiteral("اسم المحل")));
        // saveLevel() checks these permissions before it writes, so full access is the starting
        // point and a test that needs less narrows it.
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    }
    // The raw preference text, kept per shop. Empty text shows that no level at all was stored on
    // the device.
    QString storedLevels() const {
        return AppPreferences::instance().getString(StatisticsDataSource::preferenceKey(shopId));
    }
    QList<QVariantMap> serverRows() const {
        // The level is cast to text so that it can be compared exactly, as "4", whatever numeric
        // type the column has.
        return backend.sql(
            QStringLiteral("SELECT product_key, reorder_level::text AS level FROM v2_statistics_product_settings "
                           "WHERE shop_id = $1 ORDER BY product_key"),
            {shopId});
    }
    QString shopId;
};

} // namespace

TEST_F(StatisticsReorderTest, ALevelIsStoredOnTheServerThenOnTheDeviceAndRefreshedFromIt) {
    awaitTask(StatisticsDataSource::saveLevel(QStringLiteral("p-1"), 4));
    ASSERT_EQ(serverRows().size(), 1);
    EXPECT_EQ(serverRows().first().value(QStringLiteral("level")).toString(), QStringLiteral("4"));
    EXPECT_DOUBLE_EQ(StatisticsDataSource::levels(shopId).value(QStringLiteral("p-1")), 4.0);
    // Zero is a valid level, unlike -1 in the next test.
    awaitTask(StatisticsDataSource::saveLevel(QStringLiteral("p-0"), 0));
    // False means nothing changed: after the two saves the device already holds what the server
    // has.
    EXPECT_FALSE(awaitTask(StatisticsDataSource::refreshLevels()));

    // Another device saves a level; a level only this device had is dropped.
    backend.sql(QStringLiteral("INSERT INTO v2_statistics_product_settings (shop_id, product_key, reorder_level) "
                               "VALUES ($1, 'p-2', 7)"),
                {shopId});
    backend.sql(QStringLiteral("DELETE FROM v2_statistics_product_settings WHERE shop_id = $1 AND product_key = 'p-0'"),
                {shopId});
    // The server now has p-1 and p-2. With one row per page they need more than one request, so a
    // refresh that stopped after the first page would lose p-2.
    backend.capPageRows(1);
    EXPECT_TRUE(awaitTask(StatisticsDataSource::refreshLevels()));
    const QHash<QString, double> levels = StatisticsDataSource::levels(shopId);
    EXPECT_EQ(levels, (QHash<QString, double>{{QStringLiteral("p-1"), 4.0}, {QStringLiteral("p-2"), 7.0}}));
    // A second refresh finds the same two levels and reports no change.
    EXPECT_FALSE(awaitTask(StatisticsDataSource::refreshLevels()));
}

TEST_F(StatisticsReorderTest, BadLevelsAndMissingRightsAreRefusedBeforeAnythingIsWritten) {
    // NaN compares false with everything and infinity is not below zero, so a plain "level < 0"
    // check would catch only the -1.
    const struct {
        double level;
        QString message;
    } bad[] = {{std::numeric_limits<double>::quiet_NaN(), QStringLiteral("حد إعادة الطلب غير صحيح")},
               {-1, QStringLiteral("حد إعادة الطلب غير صحيح")},
               {std::numeric_limits<double>::infinity(), QStringLiteral("حد إعادة الطلب غير صحيح")}};
    for (const auto& c : bad) {
        try {
            awaitTask(StatisticsDataSource::saveLevel(QStringLiteral("p-1"), c.level));
            // Reached only if the save returns normally. ADD_FAILURE records the failure without
            // throwing, so the loop still tries the remaining levels.
            ADD_FAILURE() << "saved " << c.level;
        } catch (const InvalidArgumentError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // This grant covers looking at the inventory statistics but not editing levels. The save below
    // uses values the first test stores successfully, so only the missing right can stop it.
    UserPermissions::Grants grants{{QStringLiteral("statistics.inventory"), true}};
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
    try {
        awaitTask(StatisticsDataSource::saveLevel(QStringLiteral("p-1"), 4));
        ADD_FAILURE() << "saved without the right";
    } catch (const PermissionDenied& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ليس لديك صلاحية: تعديل حدود إعادة الطلب"));
    }
    // Checked once after all four refused saves: neither the server nor the device may have kept
    // anything.
    EXPECT_TRUE(serverRows().isEmpty());
    EXPECT_TRUE(storedLevels().isEmpty());
}

TEST_F(StatisticsReorderTest, TheProcedureChecksTheCallersShopAndRight) {
    ShopUser owner(backend);
    // The clerk has the statistics page and the inventory action, but not the right to edit
    // levels.
    const QJsonObject clerkRow{
        {"role", "cashier"},
        {"p_stats", true},
        {"permissions", QJsonObject{{"version", 2}, {"actions", QJsonObject{{"statistics.inventory", true}}}}}};
    InvitedMember clerk(backend, owner, clerkRow);
    ShopUser stranger(backend);
    // Each caller sends the same arguments, always naming the owner's shop, so only the caller's
    // identity decides the outcome.
    const auto call = [&](BackendTestClient& who) {
        return who.post("/rest/v1/rpc/v2_set_statistics_reorder",
                        jsonText({{"p_shop_id", owner.shopId}, {"p_product_key", "p-1"}, {"p_level", 3}}));
    };
    const BackendResponse refused = call(clerk.client);
    EXPECT_GE(refused.status, 400);
    // The answer must name the missing right, which shows that the call was refused for that
    // reason and not for a bad argument.
    EXPECT_TRUE(QString::fromUtf8(refused.body).contains(QStringLiteral("تعديل حدود إعادة الطلب")))
        << refused.body.constData();
    EXPECT_GE(call(stranger.client).status, 400);
    // Rows change only through the procedure; members read them.
    EXPECT_EQ(call(owner.client).status, 204);
    // Writing to the table directly must fail too, or the procedure's check could be bypassed.
    EXPECT_GE(clerk.client
                  .post("/rest/v1/v2_statistics_product_settings",
                        jsonText({{"shop_id", owner.shopId}, {"product_key", "p-9"}, {"reorder_level", 1}}))
                  .status,
              400);
    const BackendResponse read = clerk.client.get(
        QStringLiteral("/rest/v1/v2_statistics_product_settings?select=product_key&shop_id=eq.") + owner.shopId);
    EXPECT_EQ(read.status, 200);
    EXPECT_TRUE(read.body.contains("p-1")) << read.body.constData();
    // The clerk has just found p-1 with the same query, so its absence here is due to who is
    // asking. The status is left open: a refusal and an empty list both pass.
    const BackendResponse hidden = stranger.client.get(
        QStringLiteral("/rest/v1/v2_statistics_product_settings?select=product_key&shop_id=eq.") + owner.shopId);
    EXPECT_FALSE(hidden.body.contains("p-1"));
}
