#include "backend_test_client.h"
#include "support/backend_stand_in.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
QByteArray jsonText(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
} // namespace

using ShopAccessTest = BackendStandInTest;

TEST_F(ShopAccessTest, EnsureCurrentShopCreatesTheDefaultShopOnceForAnAnonymousUser)
{
    ShopUser a(backend);
    ASSERT_FALSE(a.shopId.isEmpty());
    const BackendResponse shop = a.client.get("/rest/v1/v2_shops?select=shop_name,owner_name,owner_id&id=eq." + a.shopId,
                                              {{"Accept", "application/vnd.pgrst.object+json"}});
    ASSERT_EQ(shop.status, 200) << shop.body.constData();
    EXPECT_EQ(shop.json().object().value("shop_name").toString(), QStringLiteral("اسم المحل"));
    EXPECT_EQ(shop.json().object().value("owner_name").toString(), "Owner");
    EXPECT_EQ(shop.json().object().value("owner_id").toString(), a.userId);

    const BackendResponse again = a.client.post("/rest/v1/rpc/v2_ensure_current_shop",
                                                jsonText({{"p_firebase_user_id", a.userId}, {"p_shop_name", "آخر"}}));
    EXPECT_EQ(QString::fromUtf8(again.body).remove('"'), a.shopId);
}
