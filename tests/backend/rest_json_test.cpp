/*
 * Stores rows whose values are awkward to write as JSON, reads them through the REST endpoint and
 * compares the text with what PostgreSQL's JSON functions give for the same selection. The rows go
 * in by direct SQL, since a JSON request body has no numbers for NaN or infinity. The shop is made
 * through the client first, because its id is needed in the rows and its session decides what the
 * client may read.
 */
#include "backend_test_client.h"
#include "support/backend_stand_in.h"

#include <QJsonObject>

namespace {

using RestJsonTest = BackendStandInTest;

// Pages of plain columns are written as JSON by the gateway itself; every answer must
// be, byte for byte, what the database's own json_agg gives for the same rows.
TEST_F(RestJsonTest, PagesMatchTheDatabasesOwnJsonByteForByte) {
    BackendTestClient client(backend);
    const QString userId = client.signUpAnonymously().value("user").toObject().value("id").toString();
    // The procedure answers with the id as a JSON string. Without its quotes it can be used as the
    // SQL parameter $1.
    const QString shopId =
        QString::fromUtf8(
            client.post("/rest/v1/rpc/v2_ensure_current_shop", "{\"p_firebase_user_id\":\"" + userId.toUtf8() + "\"}")
                .body)
            .remove('"');
    ASSERT_FALSE(shopId.isEmpty());
    // The reference queries below run in sessions of their own: give them the gateway's time zone.
    backend.sql("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET timezone TO ''UTC''', current_database()); END $$");
    // p1 mixes escapes, a control character, Arabic text, NaN, infinity and a null. p2 has an
    // empty barcode, which must stay different from null, and a date BC. p5 puts its escapes
    // behind the first 16 characters, while the name of p6 is exactly 16 long and its barcode is 8
    // long with the newline last. Offsets have to be converted: 10:00+03:30 in p4 is 06:30 in UTC.
    backend.sql(
        R"(INSERT INTO v2_products (id, shop_id, name, price_sell, price_buy, count, barcode, created_at, is_active) VALUES
        ('p1', $1, E'quote " back \\ nl \n tab \t ctl \x01 عربي', 'NaN', '-Infinity', 1.5e300, NULL, '2026-01-02 03:04:05.123456+00', false),
        ('p2', $1, 'x', 0.1, -2.25, 0, '', '0044-03-15 12:00:00+00 BC', true),
        ('p3', $1, 'y', 1e-7, 123456789012, 3, 'b', 'infinity', true),
        ('p4', $1, 'z', 7, 0, -1, 'c', '2026-06-01 10:00:00+03:30', true),
        ('p5', $1, E'sixteen letters. then a "quote", a \\ and a \x1f', 2, 1, 1, 'exactly8', '2026-06-01 10:00:00-03', true),
        ('p6', $1, 'sixteen letters.', 3, 1, 1, E'eight b\n', '2026-06-02 00:00:00+00', true))",
        {shopId});
    // One array element contains quotes and the permissions nest an array, a decimal and a null,
    // so quoting inside nested values is compared too.
    backend.sql(
        "INSERT INTO v2_shared_device_accounts (shop_id, username, username_normalized, password_salt, password_hash, "
        "display_name, allowed_device_ids, permissions) VALUES ($1, 'Sam', 'sam', 's', 'h', 'سامي', "
        "ARRAY['d1', 'd \"2\"'], '{\"sale\": [1, 2.50, \"x\"], \"n\": null}')",
        {shopId});

    struct Case {
        QString request;   // path and query of the gateway request
        QString reference; // the same rows selected in SQL
    };
    // Where several rows come back, both sides sort by id, since a different row order would
    // already change the text.
    const QList<Case> cases{
        {"/rest/v1/v2_products?select=*&order=id.asc", "SELECT * FROM v2_products ORDER BY id"},
        {"/rest/v1/v2_products?select=id,name,price_sell,created_at&order=id.desc&limit=2",
         "SELECT id, name, price_sell, created_at FROM v2_products ORDER BY id DESC LIMIT 2"},
        {"/rest/v1/v2_products?select=id,total:count::text&id=eq.p3",
         "SELECT id, count::text AS total FROM v2_products WHERE id = 'p3'"},
        {"/rest/v1/v2_products?select=*&id=eq.none", "SELECT * FROM v2_products WHERE id = 'none'"},
        // An array column leaves the JSON to the database.
        {"/rest/v1/v2_shared_device_accounts?select=*", "SELECT * FROM v2_shared_device_accounts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        const BackendResponse answer = client.get(c.request);
        ASSERT_EQ(answer.status, 200) << answer.body.constData();
        // json_agg gives null when there are no rows, as for id = 'none'. The coalesce turns that
        // into the empty array a REST read answers with.
        const QString expected =
            backend.sql("SELECT coalesce(json_agg(_r), '[]'::json)::text AS j FROM (" + c.reference + ") _r")
                .value(0)
                .value("j")
                .toString();
        // Compared as text and not as parsed JSON, so spacing, key order and the form of numbers
        // count as well.
        EXPECT_EQ(QString::fromUtf8(answer.body), expected);
    }

    const BackendResponse one =
        client.get("/rest/v1/v2_products?select=*&id=eq.p1", {{"Accept", "application/vnd.pgrst.object+json"}});
    ASSERT_EQ(one.status, 200);
    // A single object has no array around it, so the reference is row_to_json of the row.
    EXPECT_EQ(QString::fromUtf8(one.body),
              backend.sql("SELECT row_to_json(p)::text AS j FROM v2_products p WHERE id = 'p1'")
                  .value(0)
                  .value("j")
                  .toString());
}

} // namespace
