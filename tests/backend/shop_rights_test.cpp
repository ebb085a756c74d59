/*
 * Checks that the backend itself enforces shop ownership, memberships and action rights, whatever
 * a client sends. Requests go out as particular users through their HTTP clients, while
 * backend.sql() prepares rows and reads back what was really stored. That second path matters
 * because some forbidden requests are judged by the stored row and not by their status. One test
 * feeds member rows straight to the permission function and then asks the same question as an
 * owner, a cashier and a stranger.
 */
#include "backend_test_client.h"
#include "support/backend_stand_in.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace {

// The arguments of the product upload procedure, as the upload passes them.
QByteArray productUpload(const QString& shopId, const QString& requestedId, const QString& name, double count) {
    QJsonObject args{{"p_shop_id", shopId}, {"p_requested_id", requestedId}, {"p_name", name}, {"p_count", count}};
    // The remaining ten arguments go out as explicit nulls, so the call names all fourteen
    // parameters instead of leaving some out.
    for (const char* key : {"p_category_name", "p_classification_name", "p_group_name", "p_price_buy", "p_price_sell",
                            "p_price_wholesale", "p_barcode", "p_main_visible", "p_operation_id", "p_device_id"})
        args.insert(key, QJsonValue::Null);
    return jsonText(args);
}

// A cashier without rights: the home page only, no action granted.
const QJsonObject kCashier{
    {"role", "cashier"}, {"p_home", true}, {"permissions", QJsonObject{{"version", 2}, {"actions", QJsonObject()}}}};

using ShopRightsTest = BackendStandInTest;

// B tries to tie other users to its shop through each id column. Refused attempts must leave no
// row behind, which the counts at the end confirm for user A.
TEST_F(ShopRightsTest, NoUserCanPlantAShopOrAMembershipForAnother) {
    ShopUser a(backend), b(backend);
    BackendTestClient newcomer(backend);
    // The newcomer is a bare client that has signed up but not yet asked for a shop, so the later
    // ensure call has to decide which shop it gets.
    const QString victim = newcomer.signUpAnonymously().value("user").toObject().value("id").toString();

    // The owner is B itself, which is legitimate; what must be refused is the other user's id in
    // firebase_user_id.
    const BackendResponse plantedShop =
        b.client.post("/rest/v1/v2_shops", jsonText({{"owner_id", b.userId}, {"firebase_user_id", victim}}));
    EXPECT_EQ(plantedShop.status, 403) << plantedShop.body.constData();
    // The owner may add a user by id to its team, but that never becomes the user's own shop (below).
    const BackendResponse plantedMember =
        b.client.post("/rest/v1/v2_shop_members", jsonText({{"shop_id", b.shopId}, {"user_id", victim}}));
    EXPECT_EQ(plantedMember.status, 201) << plantedMember.body.constData();
    // The same kind of insert passed with user_id just above. Naming a user through
    // firebase_user_id is refused.
    const BackendResponse plantedByFirebaseId =
        b.client.post("/rest/v1/v2_shop_members", jsonText({{"shop_id", b.shopId}, {"firebase_user_id", a.userId}}));
    EXPECT_EQ(plantedByFirebaseId.status, 403);

    // The newcomer is given a shop of its own, not B's.
    const QString own =
        QString::fromUtf8(
            newcomer.post("/rest/v1/rpc/v2_ensure_current_shop", jsonText({{"p_firebase_user_id", victim}})).body)
            .remove('"');
    EXPECT_NE(own, b.shopId);
    // Differing from B's shop is not enough, so the stored owner is read as well and must be the
    // newcomer.
    EXPECT_EQ(backend.sql("SELECT owner_id FROM v2_shops WHERE id = $1", {own}).value(0).value("owner_id").toString(),
              victim);

    // Owner and user ids do not change through a client, not even the owner's own.
    const BackendResponse moved =
        b.client.request("PATCH", "/rest/v1/v2_shops?id=eq." + b.shopId, jsonText({{"owner_id", a.userId}}));
    EXPECT_EQ(moved.status, 403);
    // The same client patches the same row and succeeds, which shows that the 403 above comes from
    // the owner_id column and not from the row or the method.
    EXPECT_EQ(b.client.request("PATCH", "/rest/v1/v2_shops?id=eq." + b.shopId, jsonText({{"shop_name", "ب"}})).status,
              204);
    // The single match is A's own shop. A second one would mean that an id had been planted in
    // either column.
    EXPECT_EQ(backend.sql("SELECT count(*) AS n FROM v2_shops WHERE owner_id = $1 OR firebase_user_id = $1", {a.userId})
                  .value(0)
                  .value("n")
                  .toInt(),
              1);
    // Likewise one membership, the one in A's own shop; the refused insert by firebase_user_id
    // must not have added another.
    EXPECT_EQ(
        backend.sql("SELECT count(*) AS n FROM v2_shop_members WHERE user_id = $1 OR firebase_user_id = $1", {a.userId})
            .value(0)
            .value("n")
            .toInt(),
        1);
}

TEST_F(ShopRightsTest, AMemberCannotTakeOverTheShop) {
    ShopUser owner(backend);
    InvitedMember cashier(backend, owner, kCashier);
    // Reads the row through SQL, so the result does not depend on what the cashier or the owner
    // may see.
    const auto memberRow = [&](const QString& userId) {
        return backend
            .sql("SELECT role, is_owner FROM v2_shop_members WHERE shop_id = $1 AND user_id = $2",
                 {owner.shopId, userId})
            .value(0);
    };

    // The status is not checked, because a PATCH whose filter matches no row the caller may change
    // can still answer with success. The stored role and flag decide.
    cashier.client.request("PATCH", "/rest/v1/v2_shop_members?user_id=eq." + cashier.userId,
                           jsonText({{"role", "owner"}, {"is_owner", true}}));
    EXPECT_EQ(memberRow(cashier.userId).value("role").toString(), "cashier");
    // Booleans come back from the SQL helper as PostgreSQL text, "t" or "f".
    EXPECT_EQ(memberRow(cashier.userId).value("is_owner").toString(), "f");
    cashier.client.request("PATCH", "/rest/v1/v2_shops?id=eq." + owner.shopId,
                           jsonText({{"owner_id", cashier.userId}}));
    // Removing the owner's membership is the other way to take over. The check on the owner's role
    // below fails if the row is gone, since the lookup then yields an empty string.
    cashier.client.request("DELETE", "/rest/v1/v2_shop_members?user_id=eq." + owner.userId);
    EXPECT_EQ(backend.sql("SELECT owner_id FROM v2_shops WHERE id = $1", {owner.shopId})
                  .value(0)
                  .value("owner_id")
                  .toString(),
              owner.userId);
    EXPECT_EQ(memberRow(owner.userId).value("role").toString(), "owner");
    EXPECT_EQ(cashier.client
                  .post("/rest/v1/v2_shop_members",
                        jsonText({{"shop_id", owner.shopId}, {"email", "friend@example.com"}, {"role", "manager"}}))
                  .status,
              403);

    // The owner manages its team.
    EXPECT_EQ(
        owner.client
            .request("PATCH", "/rest/v1/v2_shop_members?user_id=eq." + cashier.userId, jsonText({{"p_inv", true}}))
            .status,
        204);
    // Reading the column back proves that the owner's PATCH reached the cashier's row and did not
    // merely return 204.
    EXPECT_EQ(backend.sql("SELECT p_inv FROM v2_shop_members WHERE user_id = $1", {cashier.userId})
                  .value(0)
                  .value("p_inv")
                  .toString(),
              "t");
}

TEST_F(ShopRightsTest, AMemberActsOnlyWithinItsStoredRights) {
    ShopUser owner(backend);
    // The grants cover creating and updating products and creating sales. Deleting and changing
    // counts are left out, and the refusals below rest on those gaps.
    const QJsonObject grants{{"product.create", true}, {"product.update", true}, {"sale.create", true}};
    const QJsonObject clerkRow{{"role", "cashier"},
                               {"p_home", true},
                               {"p_inv", true},
                               {"permissions", QJsonObject{{"version", 2}, {"actions", grants}}}};
    InvitedMember clerk(backend, owner, clerkRow);
    const auto product = [&](const QString& id) {
        // Inserting through SQL keeps the setup independent of the rights under test.
        backend.sql("INSERT INTO v2_products (id, shop_id, name) VALUES ($1, $2, 'x')", {id, owner.shopId});
    };
    // A product counts as deleted when its row is gone or when is_deleted is set, so the checks
    // hold for a hard and a soft delete alike.
    const auto deleted = [&](const QString& id) {
        const auto rows = backend.sql("SELECT is_deleted FROM v2_products WHERE id = $1", {id});
        return rows.isEmpty() || rows.value(0).value("is_deleted").toString() == "t";
    };
    product("p1");

    // Without "product.delete": no way to delete.
    clerk.client.request("DELETE", "/rest/v1/v2_products?id=eq.p1");
    // The clerk holds "product.update", yet setting is_deleted is treated as a deletion and
    // refused.
    EXPECT_EQ(clerk.client.request("PATCH", "/rest/v1/v2_products?id=eq.p1", jsonText({{"is_deleted", true}})).status,
              403);
    const BackendResponse byProcedure = clerk.client.post(
        "/rest/v1/rpc/v2_delete_product_from_main", jsonText({{"p_shop_id", owner.shopId}, {"p_product_id", "p1"}}));
    EXPECT_EQ(byProcedure.status, 403);
    // The procedure's error must carry the Arabic wording about deleting products, not just the
    // status.
    EXPECT_TRUE(byProcedure.json().object().value("message").toString().contains(QStringLiteral("حذف الأصناف")))
        << byProcedure.body.constData();
    // Covers all three attempts, including the plain DELETE whose status was not checked.
    EXPECT_FALSE(deleted("p1"));
    // What the rights allow goes through.
    EXPECT_EQ(clerk.client.request("PATCH", "/rest/v1/v2_products?id=eq.p1", jsonText({{"name", "شاي"}})).status, 204);
    EXPECT_EQ(
        clerk.client.post("/rest/v1/v2_products", jsonText({{"id", "p2"}, {"shop_id", owner.shopId}, {"name", "y"}}))
            .status,
        201);
    // The clerk has just created p2 without giving a count, so an upload of the same product with
    // a count of 5 asks for a change that neither of its product grants covers.
    EXPECT_EQ(
        clerk.client.post("/rest/v1/rpc/v2_upsert_product_resolving_barcode", productUpload(owner.shopId, "p2", "y", 5))
            .status,
        403)
        << "a count change needs inventory.count";

    // Invoices: sales and purchases reach the server through their booking procedures
    // only, so no one writes them by hand; a cash audit is not the clerk's.
    struct InvoiceCase {
        const char* name;
        QJsonObject row;
        int status;
    };
    // The amounts are consistent, so they give no reason for a refusal: the credit sale totals 10,
    // with 4 paid and 6 owed.
    const QList<InvoiceCase> invoices{
        {"cash sale", {{"invoice_type", "SALE"}, {"total_amount", 10}, {"paid_amount", 10}}, 403},
        {"credit sale", {{"invoice_type", "SALE"}, {"total_amount", 10}, {"paid_amount", 4}, {"debt_amount", 6}}, 403},
        {"cash audit", {{"invoice_type", "CASH_AUDIT"}}, 403},
        {"purchase", {{"invoice_type", "PURCHASE"}}, 403},
    };
    for (const InvoiceCase& c : invoices) {
        SCOPED_TRACE(c.name);
        // The case is const, so the row is copied before the shop id, known only at run time, is
        // added.
        QJsonObject row = c.row;
        row.insert("shop_id", owner.shopId);
        EXPECT_EQ(clerk.client.post("/rest/v1/v2_invoices", jsonText(row)).status, c.status);
    }

    // The owner may do all of it.
    product("p3");
    // The owner deletes p1 through the procedure and p3 through a plain DELETE, so each path
    // starts with a product that is not yet deleted.
    EXPECT_EQ(owner.client
                  .post("/rest/v1/rpc/v2_delete_product_from_main",
                        jsonText({{"p_shop_id", owner.shopId}, {"p_product_id", "p1"}}))
                  .status,
              204);
    EXPECT_TRUE(deleted("p1"));
    EXPECT_EQ(owner.client.request("DELETE", "/rest/v1/v2_products?id=eq.p3").status, 204);
    EXPECT_TRUE(deleted("p3"));
    EXPECT_EQ(
        owner.client.post("/rest/v1/v2_invoices", jsonText({{"shop_id", owner.shopId}, {"invoice_type", "CASH_AUDIT"}}))
            .status,
        201);
    // Even the owner is refused a hand-written sale, although its cash audit was accepted just
    // above. The refusal therefore depends on the invoice type and not on a missing right.
    EXPECT_EQ(owner.client
                  .post("/rest/v1/v2_invoices",
                        jsonText({{"shop_id", owner.shopId}, {"invoice_type", "SALE"}, {"debt_amount", 6}}))
                  .status,
              403);
}

// The permission check reads a member row as the application reads it.
TEST_F(ShopRightsTest, ThePermissionCheckReadsTheStoredFormAsTheApplicationDoes) {
    struct Case {
        const char* name;
        const char* row; // the member row as JSON
        const char* action;
        bool allowed;
    };
    // Several rows differ in one detail to pin down precedence. With p_home on and empty
    // permissions, "sale.credit" passes but "sale.return" does not. Adding version 2 without
    // actions turns "sale.create" off. A grant may be true, 1 or the text "true". The long key
    // "inventory" overrides p_inv false, while the short key "inv" false loses to p_inv true. The
    // single grant "cash.transfer" is enough for "cash.manage" but does not give
    // "data.profit.view".
    const QList<Case> cases{
        {"manager role, any case", R"({"role":"Manager"})", "product.delete", true},
        {"owner flag as 1", R"({"is_owner":1})", "cash.adjust", true},
        {"administrator permissions", R"({"p_home":false,"permissions":{"admin":"true"}})", "x.unknown", true},
        {"no grants: every action of an enabled page", R"({"p_home":true,"permissions":{}})", "sale.credit", true},
        {"page off", R"({"p_home":true,"permissions":{}})", "sale.return", false},
        {"version 2 without grants allows nothing", R"({"p_home":true,"permissions":{"version":2}})", "sale.create",
         false},
        {"grants as JSON text", R"({"p_home":true,"permissions":"{\"version\":2,\"actions\":{\"sale.credit\":true}}"})",
         "sale.credit", true},
        {"grant missing from the map", R"({"p_home":true,"permissions":{"version":2,"actions":{"sale.credit":true}}})",
         "sale.create", false},
        {"grant as the text true", R"({"p_home":true,"permissions":{"version":2,"actions":{"sale.create":"true"}}})",
         "sale.create", true},
        {"actions text without version is ignored",
         R"({"p_home":true,"permissions":{"actions":"{\"sale.create\":false}"}})", "sale.create", true},
        {"page alias in the object", R"({"p_inv":false,"permissions":{"inventory":true}})", "product.delete", true},
        {"the row's page column wins over the short key", R"({"p_inv":true,"permissions":{"inv":false}})",
         "product.delete", true},
        {"unreadable permissions are locked", R"({"p_home":true,"permissions":"not json"})", "sale.create", false},
        {"composite key", R"({"p_stats":true,"permissions":{"version":2,"actions":{"cash.transfer":1}}})",
         "cash.manage", true},
        {"composite key without a member",
         R"({"p_stats":true,"permissions":{"version":2,"actions":{"cash.transfer":1}}})", "data.profit.view", false},
        {"reports follow the page flag", R"({"p_stats":true,"permissions":{"version":2}})", "reports.view", true},
        {"a key outside the catalogue", R"({"p_home":true,"permissions":{}})", "x.unknown", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row text is cast to jsonb and passed directly to the function, so no stored member
        // or signed-in user is involved.
        const QString allowed = backend.sql("SELECT public.v2_permissions_allow($1::jsonb, $2) AS a", {c.row, c.action})
                                    .value(0)
                                    .value("a")
                                    .toString();
        EXPECT_EQ(allowed, c.allowed ? "t" : "f");
    }

    // As the caller: the owner may everything, a member its rights, a stranger nothing.
    ShopUser owner(backend), stranger(backend);
    // The cashier's permissions are version 2 with an empty action map, so "product.delete" is
    // denied like anything else missing from the map.
    InvitedMember cashier(backend, owner, kCashier);
    const QByteArray args = jsonText({{"p_shop_id", owner.shopId}, {"p_action_key", "product.delete"}});
    EXPECT_EQ(owner.client.post("/rest/v1/rpc/v2_user_may_perform", args).body, "true");
    EXPECT_EQ(cashier.client.post("/rest/v1/rpc/v2_user_may_perform", args).body, "false");
    EXPECT_EQ(stranger.client.post("/rest/v1/rpc/v2_user_may_perform", args).body, "false");
}

// Both shops use the same warehouse and product ids, which must not collide, because a conflict
// would block one shop and tell it that the other holds the key.
TEST_F(ShopRightsTest, KeysOfOneShopNeverOccupyOrRevealAnothers) {
    ShopUser a(backend), b(backend);
    // Iterates over pointers so that the two users are not copied.
    for (const ShopUser* user : {&a, &b}) {
        SCOPED_TRACE(user->shopId.toStdString());
        EXPECT_EQ(user->client
                      .post("/rest/v1/v2_warehouse_categories",
                            jsonText({{"shop_id", user->shopId}, {"warehouse_id", "w1"}, {"name", "عام"}}))
                      .status,
                  201);
        // Stock rows are written by the warehouse procedures only.
        EXPECT_NO_THROW(
            backend.sql("INSERT INTO v2_warehouse_product_stocks (shop_id, warehouse_id, product_id) "
                        "VALUES ($1, 'w1', 'p1')",
                        {user->shopId}));
    }

    // A product id A holds: B's upload gets a product of its own, and no error names A's.
    const QString taken = QUuid::createUuid().toString(QUuid::WithoutBraces);
    backend.sql("INSERT INTO v2_products (id, shop_id, name) VALUES ($1, $2, 'a')", {taken, a.shopId});
    // B asks for the id that A's product already has. The upload must still succeed, and its body
    // is the id of the product that was really stored.
    const BackendResponse upload =
        b.client.post("/rest/v1/rpc/v2_upsert_product_resolving_barcode", productUpload(b.shopId, taken, "b", 0));
    ASSERT_EQ(upload.status, 200) << upload.body.constData();
    const QString kept = QString::fromUtf8(upload.body).remove('"');
    EXPECT_NE(kept, taken);
    EXPECT_EQ(backend.sql("SELECT shop_id FROM v2_products WHERE id = $1", {kept}).value(0).value("shop_id").toString(),
              b.shopId);
    // A's product keeps the name "a", so B's upload under the name "b" did not overwrite it.
    EXPECT_EQ(backend.sql("SELECT name FROM v2_products WHERE id = $1", {taken}).value(0).value("name").toString(),
              "a");
}

} // namespace
