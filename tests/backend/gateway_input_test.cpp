/*
 * Feeds the gateway broken or extreme input and checks the status it answers, that it keeps
 * serving and that the stored data is as expected. Malformed HTTP goes through answerStatus() over
 * a plain socket, because an HTTP client would not send such bytes; well-formed requests with bad
 * values go through a ShopUser's client. After each refused request expectServing() uses the same
 * user for a health call and a database read. The last test is the counterpart: unusual ranges and
 * casts that have to work.
 */
#include "backend_test_client.h"
#include "support/backend_stand_in.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>

namespace {

// Sends the bytes as they are; the status of the answer, or 0 when the connection
// ended (or stayed silent for 10 s) without one.
int answerStatus(const BackendStandIn& backend, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(QUrl(backend.baseUrl()).port()));
    // Kept apart from 0, so that a gateway that cannot be reached is not taken for one that closed
    // the connection without an answer.
    if (!socket.waitForConnected(5000)) return -1;
    socket.write(request);
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(10000)) answer += socket.readAll();
    // In "HTTP/1.1 400 Bad Request" the prefix takes 9 characters, so the three from index 9 are
    // "400". Only the first line is needed, which is why reading stops at the first CRLF.
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// The gateway still answers, and still reads the database.
void expectServing(ShopUser& user) {
    EXPECT_EQ(user.client.get("/health").status, 200);
    EXPECT_EQ(user.client.get("/rest/v1/v2_products?select=id").status, 200);
}

using GatewayInputTest = BackendStandInTest;

TEST_F(GatewayInputTest, MalformedRequestsAreAnsweredAndTheGatewayKeepsServing) {
    ShopUser a(backend);
    const QByteArray key = "apikey: " + backend.anonKey() + "\r\n";
    // Left without the closing blank line, so that each case can add its key header, or none, and
    // end the request itself.
    const QByteArray upgrade = "GET /realtime/v1/websocket?apikey=" + backend.anonKey() +
                               " HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                               "Sec-WebSocket-Version: 13\r\n";
    struct Case {
        const char* name;
        QByteArray request;
        int status;
    };
    // Broken syntax and bad websocket keys are expected to give 400, a transfer coding the gateway
    // does not implement 501. The stacked coding has a correctly chunked body, so the coding is
    // the only ground for refusing it.
    const QList<Case> cases{
        {"lines ending in a bare LF", "GET /health HTTP/1.1\nHost: x\n\n", 400},
        {"one header line ending in a bare LF", "GET /health HTTP/1.1\r\nHost: x\nAccept: */*\r\n\r\n", 400},
        {"an unknown transfer coding",
         "POST /rest/v1/v2_products HTTP/1.1\r\nHost: x\r\n" + key + "Transfer-Encoding: gzip\r\n\r\nxyz", 501},
        {"a coding stacked on chunked",
         "POST /rest/v1/v2_products HTTP/1.1\r\nHost: x\r\n" + key +
             "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\nxyz\r\n0\r\n\r\n",
         501},
        {"a websocket upgrade without a key", upgrade + "\r\n", 400},
        {"a websocket upgrade with a short key", upgrade + "Sec-WebSocket-Key: c2hvcnQ=\r\n\r\n", 400},
        {"a websocket upgrade with a key that is no Base64",
         upgrade + "Sec-WebSocket-Key: !!!!!!!!!!!!!!!!!!!!!!!!\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answerStatus(backend, c.request), c.status);
        expectServing(a);
    }
    // Two of the cases post to this table, and neither body may have been stored as a row.
    EXPECT_EQ(backend.sql("SELECT count(*) AS n FROM v2_products").value(0).value("n").toInt(), 0);
}

TEST_F(GatewayInputTest, ValuesTheDatabaseWouldMisreadAreRefusedAndChangeNothing) {
    ShopUser a(backend);
    // The two ids are chosen for the NUL filter below: cut at the NUL, its value would be p1, and
    // with the NUL dropped p1-other. Either misreading would delete one of these rows.
    ASSERT_EQ(
        a.client
            .post("/rest/v1/v2_products",
                  jsonArrayText({QJsonObject{{"id", "p1"}, {"shop_id", a.shopId}, {"name", "x"}, {"count", 3.6}},
                                 QJsonObject{{"id", "p1-other"}, {"shop_id", a.shopId}, {"name", "y"}, {"count", 1}}}))
            .status,
        201);
    // Numbers are read as text and rows in id order, so two snapshots compare exactly.
    const auto products = [&] {
        return backend.sql("SELECT id, count::text AS count, price_sell::text AS price FROM v2_products ORDER BY id");
    };
    const QList<QVariantMap> before = products();

    struct Case {
        const char* name;
        QByteArray verb;
        QString path;
        QByteArray body;
    };
    const QString product = "/rest/v1/v2_products";
    const QString reorder = "/rest/v1/rpc/v2_set_statistics_reorder";
    // Lays the given values over an otherwise valid row, so that the value under test is the only
    // reason to refuse it.
    const auto row = [&](const QJsonObject& values) {
        QJsonObject out{{"id", "p2"}, {"shop_id", a.shopId}, {"name", "z"}};
        for (auto it = values.begin(); it != values.end(); ++it) out.insert(it.key(), it.value());
        return jsonText(out);
    };
    // PostgreSQL itself reads NaN and the infinities as numbers, in any letter case and with
    // spaces around them, so the gateway has to stop them. In the post of two rows p3 is valid,
    // yet it must not be stored when p4 is refused.
    const QList<Case> cases{
        {"a NUL in a filter value", "DELETE", product + "?id=eq.p1%00-other", {}},
        {"a NUL inside an in list", "DELETE", product + "?id=in.(p1%00x)", {}},
        {"a NUL in a procedure's text", "POST", reorder,
         jsonText({{"p_shop_id", a.shopId}, {"p_product_key", QString("p1") + QChar(0) + "x"}, {"p_level", 2}})},
        {"NaN as a count", "POST", product, row({{"count", "NaN"}})},
        {"Infinity as a price", "POST", product, row({{"price_sell", "Infinity"}})},
        {"-inf as a price", "POST", product, row({{"price_sell", " -inf "}})},
        {"NaN in one row of several", "POST", product,
         jsonArrayText({QJsonObject{{"id", "p3"}, {"shop_id", a.shopId}, {"name", "ok"}, {"count", 1}},
                        QJsonObject{{"id", "p4"}, {"shop_id", a.shopId}, {"name", "bad"}, {"count", "nan"}}})},
        {"Infinity in an update", "PATCH", product + "?id=eq.p1", R"({"count":"Infinity"})"},
        {"NaN as a procedure's number", "POST", reorder,
         jsonText({{"p_shop_id", a.shopId}, {"p_product_key", "p1"}, {"p_level", "NaN"}})},
        {"a cast to no known type", "GET", product + "?select=id::int4 from pg_authid", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BackendResponse refused = a.client.request(c.verb, c.path, c.body);
        EXPECT_EQ(refused.status, 400) << refused.body.constData();
        EXPECT_EQ(products(), before);
        expectServing(a);
    }
    // The snapshots cover products only, so what the reorder calls might have written is counted
    // here.
    EXPECT_EQ(backend.sql("SELECT count(*) AS n FROM v2_statistics_product_settings").value(0).value("n").toInt(), 0);
}

TEST_F(GatewayInputTest, RangesAndCastsAnswerWhatTheyAskFor) {
    ShopUser a(backend);
    QJsonArray rows;
    for (int i = 0; i < 5; ++i)
        rows.append(QJsonObject{
            {"id", QStringLiteral("p%1").arg(i)}, {"shop_id", a.shopId}, {"name", "x"}, {"count", i + 0.6}});
    ASSERT_EQ(a.client.post("/rest/v1/v2_products", jsonArrayText(rows)).status, 201);

    struct RangeCase {
        QByteArray range;
        int rows;
        QByteArray contentRange;
    };
    // The upper end is the largest signed 64-bit number, so a length taken as last - first + 1
    // would overflow for the first range. Starting at 3, five rows leave the rows 3 and 4. A start
    // beyond the last row is still a 200, with an empty array and no bounds in Content-Range.
    for (const RangeCase& c :
         {RangeCase{"items=0-9223372036854775807", 5, "0-4/*"}, RangeCase{"items=3-9223372036854775807", 2, "3-4/*"},
          RangeCase{"items=9223372036854775806-9223372036854775807", 0, "*/*"}}) {
        SCOPED_TRACE(c.range.constData());
        const BackendResponse page = a.client.get("/rest/v1/v2_products?select=id&order=id", {{"Range", c.range}});
        ASSERT_EQ(page.status, 200) << page.body.constData();
        EXPECT_EQ(page.json().array().size(), c.rows);
        EXPECT_EQ(page.header("Content-Range"), c.contentRange);
    }

    // Casts by their everyday names, each the same as PostgreSQL's own.
    const BackendResponse cast = a.client.get(
        "/rest/v1/v2_products?select=id,n:count::int,c:count::text,f:count::float8,d:count::double precision"
        "&id=eq.p2");
    ASSERT_EQ(cast.status, 200) << cast.body.constData();
    // Row p2 holds 2 + 0.6 = 2.6. The cast to int rounds it to 3 and does not cut it to 2, while
    // text and both spellings of the float type keep 2.6.
    EXPECT_EQ(cast.json().array().at(0).toObject(),
              (QJsonObject{{"id", "p2"}, {"n", 3}, {"c", "2.6"}, {"f", 2.6}, {"d", 2.6}}));
}

} // namespace
