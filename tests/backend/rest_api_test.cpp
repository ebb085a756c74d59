#include "backend_test_client.h"
#include "support/backend_stand_in.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
QByteArray arrayText(const QJsonArray& rows) { return QJsonDocument(rows).toJson(QJsonDocument::Compact); }

// Bodies compared as JSON, whatever the spacing.
QJsonDocument doc(const QByteArray& text) { return QJsonDocument::fromJson(text); }

// Asks for the changed rows in the answer, so that a body of "[]" shows that the request touched
// no row.
const QList<QPair<QByteArray, QByteArray>> kRepresentation{{"Prefer", "return=representation"}};
} // namespace

using RestApiTest = BackendStandInTest;

TEST_F(RestApiTest, AUserReachesNothingOfAnotherShop) {
    ShopUser a(backend), b(backend);
    ASSERT_NE(a.shopId, b.shopId);
    // The other shop must really own a product, or the empty answers below would prove nothing.
    ASSERT_EQ(
        b.client.post("/rest/v1/v2_products", jsonText(QJsonObject{{"id", "pb"}, {"shop_id", b.shopId}, {"name", "B"}}))
            .status,
        201);

    // Reading foreign rows is no error: the rows are left out and the answer is an empty array.
    EXPECT_EQ(a.client.get("/rest/v1/v2_products?shop_id=eq." + b.shopId).body, "[]");
    EXPECT_EQ(a.client.get("/rest/v1/v2_shops?id=eq." + b.shopId).body, "[]");
    EXPECT_EQ(a.client.get("/rest/v1/v2_shop_members?shop_id=eq." + b.shopId).body, "[]");

    const BackendResponse insert =
        a.client.post("/rest/v1/v2_products", jsonText(QJsonObject{{"shop_id", b.shopId}, {"name", "intruder"}}));
    EXPECT_EQ(insert.status, 403);
    // 42501 is PostgreSQL's code for insufficient privilege.
    EXPECT_EQ(insert.json().object().value("code").toString(), "42501");

    // Moving one's own row into the other shop is refused as well.
    ASSERT_EQ(
        a.client.post("/rest/v1/v2_products", jsonText(QJsonObject{{"id", "pa"}, {"shop_id", a.shopId}, {"name", "A"}}))
            .status,
        201);
    // The filter finds pa, since the user owns it, so the 403 is about the new shop_id and not
    // about a missing row.
    EXPECT_EQ(
        a.client.request("PATCH", "/rest/v1/v2_products?id=eq.pa", jsonText(QJsonObject{{"shop_id", b.shopId}})).status,
        403);

    // Here the filter names a row the user cannot see. It matches nothing, so the update and the
    // delete below answer with an empty list instead of a 403.
    EXPECT_EQ(
        a.client
            .request("PATCH", "/rest/v1/v2_products?id=eq.pb", jsonText(QJsonObject{{"name", "x"}}), kRepresentation)
            .body,
        "[]");
    EXPECT_EQ(a.client.request("DELETE", "/rest/v1/v2_products?id=eq.pb", {}, kRepresentation).body, "[]");
    // Read past the user's own view: the row still exists, so the delete had no effect, and it is
    // still named B, so neither had the update.
    EXPECT_EQ(backend.sql("SELECT name FROM v2_products WHERE id = 'pb'").value(0).value("name").toString(), "B");

    // Each argument list names b's shop or b's user id while the call is made with a's session.
    const QList<QPair<QString, QJsonObject>> procedures{
        {"v2_register_movement_context", {{"p_shop_id", b.shopId}, {"p_operation_id", "op-1"}}},
        {"v2_refresh_shared_device_modes", {{"p_shop_id", b.shopId}}},
        {"v2_refresh_current_shop_identity", {{"p_shop_id", b.shopId}, {"p_owner_name", "x"}}},
        {"v2_ensure_current_shop", {{"p_firebase_user_id", b.userId}}},
    };
    for (const auto& [name, args] : procedures) {
        const BackendResponse r = a.client.post("/rest/v1/rpc/" + name, jsonText(args));
        EXPECT_EQ(r.status, 403) << name.toStdString() << ' ' << r.body.constData();
    }
    // Counted over all shops and before the accepted call below, so a row found here could only
    // come from a refused call.
    EXPECT_EQ(backend.sql("SELECT count(*) AS n FROM v2_movement_operation_context").value(0).value("n").toString(),
              "0");
    // The same procedure on one's own shop is accepted.
    EXPECT_EQ(
        a.client
            .post("/rest/v1/rpc/v2_register_movement_context",
                  jsonText(QJsonObject{
                      {"p_shop_id", a.shopId}, {"p_operation_id", "op-1"}, {"p_details", QJsonObject{{"note", "x"}}}}))
            .status,
        204);
}

TEST_F(RestApiTest, UpsertMergesOnTheConflictKeyAndStampsTheServerTime) {
    ShopUser a(backend);
    // on_conflict names the columns that decide whether a row is already there, here the shop
    // together with firebase_doc_id. The columns list names the fields taken from the body.
    const QString path =
        "/rest/v1/v2_products?on_conflict=shop_id,firebase_doc_id&columns=shop_id,firebase_doc_id,name,price_sell";
    const QList<QPair<QByteArray, QByteArray>> merge{{"Prefer", "resolution=merge-duplicates,return=representation"}};
    const QJsonArray rows{
        QJsonObject{{"shop_id", a.shopId}, {"firebase_doc_id", "d1"}, {"name", "شاي"}, {"price_sell", 5}},
        QJsonObject{{"shop_id", a.shopId}, {"firebase_doc_id", "d2"}, {"name", "بن"}, {"price_sell", 7.25}}};
    const BackendResponse first = a.client.post(path, arrayText(rows), merge);
    ASSERT_EQ(first.status, 201) << first.body.constData();
    // The answer is read in the order of the rows sent, so element 0 is d1. Its id and stamp are
    // kept to compare with the second upload.
    const QString firstId = first.json().array().at(0).toObject().value("id").toString();
    const QString firstStamp = first.json().array().at(0).toObject().value("server_updated_at").toString();

    const BackendResponse again =
        a.client.post(path,
                      arrayText(QJsonArray{QJsonObject{
                          {"shop_id", a.shopId}, {"firebase_doc_id", "d1"}, {"name", "شاي أخضر"}, {"price_sell", 6}}}),
                      merge);
    ASSERT_EQ(again.status, 201) << again.body.constData();
    const QJsonObject merged = again.json().array().at(0).toObject();
    // The same id shows that the stored row was updated in place and not replaced by a new one.
    EXPECT_EQ(merged.value("id").toString(), firstId);
    EXPECT_EQ(merged.value("name").toString(), QStringLiteral("شاي أخضر"));
    EXPECT_DOUBLE_EQ(merged.value("price_sell").toDouble(), 6.0);
    // The stamps are compared as text, which follows time as long as both have the same format and
    // offset. Equal stamps pass, as both writes may fall in the same instant.
    EXPECT_GE(merged.value("server_updated_at").toString(), firstStamp);
    // Three rows were sent in two requests, but d1 came twice, so d1 and d2 remain.
    EXPECT_EQ(backend.sql("SELECT count(*) AS n FROM v2_products").value(0).value("n").toString(), "2");

    // Without the merge preference the same key is a conflict.
    const BackendResponse plain = a.client.post(
        "/rest/v1/v2_products", jsonText(QJsonObject{{"shop_id", a.shopId}, {"firebase_doc_id", "d1"}, {"name", "x"}}));
    EXPECT_EQ(plain.status, 409);
    // 23505 is PostgreSQL's code for a unique violation.
    EXPECT_EQ(plain.json().object().value("code").toString(), "23505");
}

TEST_F(RestApiTest, PagedReadsReportTheExactCountAndEmbedChildRows) {
    ShopUser a(backend);
    QJsonArray products;
    // The counts run from 0 to 6, so that a sort by count has one possible order.
    for (int i = 0; i < 7; ++i)
        products.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)},
                                    {"shop_id", a.shopId},
                                    {"name", QStringLiteral("n%1").arg(i)},
                                    {"count", i}});
    ASSERT_EQ(a.client.post("/rest/v1/v2_products", arrayText(products)).status, 201);

    // Range is zero-based and includes both ends. Sorted downwards the counts are 6, 5, 4, 3, 2,
    // 1, 0, so positions 2 to 4 hold p4, p3 and p2, and the 7 after the slash is the count before
    // paging.
    const BackendResponse page =
        a.client.get("/rest/v1/v2_products?select=id&shop_id=eq." + a.shopId + "&order=count.desc.nullslast",
                     {{"Range", "2-4"}, {"Prefer", "count=exact"}});
    EXPECT_EQ(page.header("Content-Range"), "2-4/7");
    EXPECT_EQ(page.json(), doc(R"([{"id":"p4"},{"id":"p3"},{"id":"p2"}])"));
    // Offset 10 lies past the 7 rows. No range can be given then, so a star takes its place, while
    // the total is still reported.
    const BackendResponse beyond =
        a.client.get("/rest/v1/v2_products?select=id&offset=10&limit=5", {{"Prefer", "count=exact"}});
    EXPECT_EQ(beyond.header("Content-Range"), "*/7");
    EXPECT_EQ(beyond.body, "[]");
    // Either condition is enough: p0 has a count below 1 and p6 has the name n6.
    EXPECT_EQ(a.client.get("/rest/v1/v2_products?select=id&or=(count.lt.1,name.eq.n6)&order=id").json(),
              doc(R"([{"id":"p0"},{"id":"p6"}])"));
    // Covers a quoted and an unquoted value in one list, and the star as the wildcard of like. The
    // products were sent without is_deleted, so the match also needs that column to default to
    // false.
    EXPECT_EQ(
        a.client.get("/rest/v1/v2_products?select=id&id=in.(p1,\"p2\")&is_deleted=is.false&name=like.n*&order=id.asc")
            .json(),
        doc(R"([{"id":"p1"},{"id":"p2"}])"));

    ASSERT_EQ(
        a.client
            .post("/rest/v1/v2_invoices",
                  jsonText(QJsonObject{
                      {"id", "inv1"}, {"shop_id", a.shopId}, {"invoice_type", "CASH_AUDIT"}, {"total_amount", 12}}))
            .status,
        201);
    ASSERT_EQ(
        a.client
            .post(
                "/rest/v1/v2_invoice_items",
                arrayText(QJsonArray{
                    QJsonObject{{"shop_id", a.shopId}, {"invoice_id", "inv1"}, {"product_name", "x"}, {"quantity", 2}},
                    QJsonObject{
                        {"shop_id", a.shopId}, {"invoice_id", "inv1"}, {"product_name", "y"}, {"quantity", 1}}}))
            .status,
        201);
    // The Accept value asks for one bare object in place of an array. The items are nested in it
    // under the name of their table, so both rows stored above are expected there.
    const BackendResponse invoice =
        a.client.get("/rest/v1/v2_invoices?select=id,v2_invoice_items(product_name,quantity)&id=eq.inv1",
                     {{"Accept", "application/vnd.pgrst.object+json"}});
    ASSERT_EQ(invoice.status, 200) << invoice.body.constData();
    EXPECT_EQ(invoice.json().object().value("v2_invoice_items").toArray().size(), 2);
}

TEST_F(RestApiTest, ErrorsCarryTheirCodes) {
    ShopUser a(backend);
    // Stored first so that the same category in the cases below is a duplicate.
    ASSERT_EQ(
        a.client.post("/rest/v1/v2_categories", jsonText(QJsonObject{{"shop_id", a.shopId}, {"name", "عام"}})).status,
        201);
    struct Case {
        QByteArray verb;
        QString path;
        QByteArray body;
        int status;
        QString code;
        QString inMessage;
    };
    // Five-character codes such as 42703, an undefined column, are PostgreSQL's own, while those
    // starting with PGRST are PostgREST's. The last case puts a second statement into select,
    // which has to fail as a malformed select list.
    const QList<Case> cases{
        {"GET", "/rest/v1/v2_products?select=nope", {}, 400, "42703", "nope"},
        {"GET", "/rest/v1/v2_products?nope=eq.1", {}, 400, "42703", "nope"},
        {"POST", "/rest/v1/v2_products", jsonText(QJsonObject{{"shop_id", a.shopId}, {"name", "x"}, {"bogus", 1}}), 400,
         "PGRST204", "bogus"},
        {"POST", "/rest/v1/v2_categories", jsonText(QJsonObject{{"shop_id", a.shopId}, {"name", "عام"}}), 409, "23505",
         "v2_categories_shop_id_name_key"},
        {"POST", "/rest/v1/rpc/v2_no_such_procedure", "{}", 404, "PGRST202", "v2_no_such_procedure"},
        {"GET", "/rest/v1/v2_no_such_table", {}, 404, "PGRST205", "v2_no_such_table"},
        {"GET", "/rest/v1/v2_products?id=eq.none", {}, 406, "PGRST116", "JSON object requested"},
        {"GET", "/rest/v1/v2_products?select=id;drop table v2_products", {}, 400, "PGRST100", "select"},
    };
    // Every case asks for a single object. For id=eq.none this is what turns an empty result into
    // a 406, where a plain read would answer with an empty array.
    for (const Case& c : cases) {
        const BackendResponse r =
            a.client.request(c.verb, c.path, c.body, {{"Accept", "application/vnd.pgrst.object+json"}});
        const QJsonObject error = r.json().object();
        EXPECT_EQ(r.status, c.status) << c.path.toStdString() << ' ' << r.body.constData();
        EXPECT_EQ(error.value("code").toString(), c.code) << c.path.toStdString();
        EXPECT_TRUE(error.value("message").toString().contains(c.inMessage)) << r.body.constData();
    }

    // A separate client, so that the wrong key and the token set below do not disturb the session
    // of a.
    BackendTestClient noKey(backend);
    EXPECT_EQ(noKey.get("/rest/v1/v2_products", {{"apikey", "wrong"}}).status, 401);
    noKey.setAccessToken(backend.mintUserJwt(a.userId, {}, -10));
    EXPECT_EQ(noKey.get("/rest/v1/v2_products").json().object().value("code").toString(), "PGRST303");
    // That the query runs at all shows the table is still there, and the 0 shows that the refused
    // product was not stored.
    EXPECT_EQ(backend.sql("SELECT count(*) AS n FROM v2_products").value(0).value("n").toString(), "0");
}

TEST_F(RestApiTest, InjectedFaultsHitOnlyTheArmedRequests) {
    ShopUser a(backend);
    // Armed for one request: the first read gets the 500 and the second is answered normally.
    backend.armFault(QJsonObject{{"mode", "status_500"}, {"path", "/rest/v1/v2_products"}, {"times", 1}});
    EXPECT_EQ(a.client.get("/rest/v1/v2_products").status, 500);
    EXPECT_EQ(a.client.get("/rest/v1/v2_products").status, 200);

    // The network stack resends a request whose connection closed without an answer,
    // so the drops are armed for every attempt of one request.
    backend.armFault(
        QJsonObject{{"mode", "drop_after_commit"}, {"path", "/rest/v1/v2_products"}, {"method", "POST"}, {"times", 5}});
    const BackendResponse dropped = a.client.post(
        "/rest/v1/v2_products", jsonText(QJsonObject{{"id", "kept"}, {"shop_id", a.shopId}, {"name", "x"}}));
    // Status 0 stands for a request that got no HTTP answer. The client cannot tell from it
    // whether the row was stored, which is why the table is read next.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_EQ(backend.sql("SELECT count(*) AS n FROM v2_products WHERE id = 'kept'").value(0).value("n").toString(),
              "1");

    // The dropped request may have used fewer than the 5 armed faults. Any left over would also
    // match the next POST and commit its row.
    backend.clearFaults();
    backend.armFault(
        QJsonObject{{"mode", "drop_before"}, {"path", "/rest/v1/v2_products"}, {"method", "POST"}, {"times", 5}});
    EXPECT_EQ(
        a.client
            .post("/rest/v1/v2_products", jsonText(QJsonObject{{"id", "lost"}, {"shop_id", a.shopId}, {"name", "x"}}))
            .status,
        0);
    // The client sees the same status 0 as before, but this time the request was dropped before
    // its work, so no row may exist.
    EXPECT_EQ(backend.sql("SELECT count(*) AS n FROM v2_products WHERE id = 'lost'").value(0).value("n").toString(),
              "0");
}
