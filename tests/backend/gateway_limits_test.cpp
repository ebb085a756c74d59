#include "backend_test_client.h"
#include "support/backend_stand_in.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPasswordDigestor>
#include <QTest>

namespace {

// Wraps the inner text in equal numbers of opening and closing pieces, so the result is balanced:
// nested("a(", "id", ")", 2) gives a(a(id)).
QString nested(const QString& open, const QString& inner, const QString& close, int depth) {
    return open.repeated(depth) + inner + close.repeated(depth);
}

// The table name is joined into the SQL unquoted, so pass fixed names, never text from a request.
qint64 count(const BackendStandIn& backend, const QString& table) {
    return backend.sql("SELECT count(*) AS n FROM " + table).value(0).value("n").toLongLong();
}

// The gateway's sessions with a transaction left open.
qint64 openTransactions(const BackendStandIn& backend) {
    // The trailing % also matches "idle in transaction (aborted)", the state of a session whose
    // statement failed and was not rolled back. Limiting the query to the current database keeps
    // sessions of other databases on the same server out of the count.
    return backend
        .sql(
            "SELECT count(*) AS n FROM pg_stat_activity WHERE datname = current_database() "
            "AND state LIKE 'idle in transaction%'")
        .value(0)
        .value("n")
        .toLongLong();
}

// The most conditions the gateway lets one request filter by.
constexpr int kMostFilterTerms = 32;

using GatewayLimitsTest = BackendStandInTest;

// Two ordinary requests follow each refused one, so a crash or a lost database connection shows up
// under the name of the query that caused it.
TEST_F(GatewayLimitsTest, DeepNestingAndLongUrlsAreRefusedAndTheGatewayKeepsServing) {
    ShopUser a(backend);
    // Deep enough to strain a recursive parser, yet short enough to get past the URL limit. The
    // longest of these queries, the "and" one, is about 50,000 characters and must be answered
    // 400, while 30,000 levels of "a(" make about 90,000 and must be answered 414. A larger value
    // here could turn the expected 400s into 414s.
    constexpr int kDeep = 10000;
    struct Case {
        const char* name;
        QString query;
        int status;
    };
    // The last case stays under the cap in each part but not in total: 16 conditions in "or", one
    // on the embedding and 16 in "and" make 33. It is refused only if conditions are summed over
    // the whole request.
    const QList<Case> cases{
        {"or", "or=(" + nested("or(", "id.eq.1", ")", kDeep) + ")", 400},
        {"and", "and=(" + nested("and(", "id.eq.1", ")", kDeep) + ")", 400},
        {"not", "id=" + QString("not.").repeated(kDeep) + "eq.1", 400},
        {"select", "select=" + nested("a(", "id", ")", kDeep), 400},
        {"embedding deeper than the cap", "select=" + nested("v2_invoices(", "id", ")", 17), 400},
        {"URL past the limit", "select=" + nested("a(", "id", ")", 30000), 414},
        {"more conditions than a request may have",
         "or=(" + QStringList(kMostFilterTerms + 1, "name.like.*a*").join(',') + ")", 400},
        {"too many conditions over a logic tree and embeddings",
         "select=id,v2_invoices(id)&or=(" + QStringList(kMostFilterTerms / 2, "name.like.*a*").join(',') +
             ")&v2_invoices.id=in.(a,b)&and=(" + QStringList(kMostFilterTerms / 2, "id.neq.x").join(',') + ")",
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BackendResponse refused = a.client.get("/rest/v1/v2_products?" + c.query);
        EXPECT_EQ(refused.status, c.status) << refused.body.left(300).constData();
        EXPECT_EQ(a.client.get("/health").status, 200);
        EXPECT_EQ(a.client.get("/rest/v1/v2_products?select=id").status, 200);
    }
    // Exactly 32 conditions must still pass. Together with the refused 33 above, this pins the cap
    // from both sides.
    const BackendResponse most =
        a.client.get("/rest/v1/v2_products?or=(" + QStringList(kMostFilterTerms, "name.like.*a*").join(',') + ")");
    EXPECT_EQ(most.status, 200) << most.body.constData();
}

TEST_F(GatewayLimitsTest, ABodyOverTheLimitIsRefusedAndNothingOfItIsStored) {
    ShopUser a(backend);
    QJsonArray rows;
    // 13,312 rows with a name of 1000 characters come to more than 13 million bytes, before the
    // keys and shop ids are added.
    const QString filler(1000, QChar('x'));
    for (int i = 0; i < 13 * 1024; ++i) rows.append(QJsonObject{{"shop_id", a.shopId}, {"name", filler}});
    const BackendResponse refused = a.client.post("/rest/v1/v2_products", jsonArrayText(rows));
    EXPECT_EQ(refused.status, 413) << refused.body.constData();
    // Read from the database rather than through the gateway, so rows stored before the refusal
    // would be seen. The check counts the whole table and relies on the test having put no
    // products there earlier.
    EXPECT_EQ(count(backend, "v2_products"), 0);

    // The same connection pool and the same client keep working.
    EXPECT_EQ(
        a.client.post("/rest/v1/v2_products", jsonText(QJsonObject{{"shop_id", a.shopId}, {"name", "شاي"}})).status,
        201);
    EXPECT_EQ(count(backend, "v2_products"), 1);
}

TEST_F(GatewayLimitsTest, ARequestWaitingInTheDatabaseHoldsUpNoOtherClient) {
    ShopUser a(backend);
    // The delay is tied to the categories path, so the health and shops requests below are not
    // slowed by it.
    backend.armFault(QJsonObject{{"mode", "sleep"}, {"path", "/rest/v1/v2_categories"}, {"sleep_ms", 10000}});
    // The slow request goes through its own network manager because a.client returns a finished
    // response, and the test has to carry on while this one is pending.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(backend.baseUrl() + "/rest/v1/v2_categories"));
    request.setRawHeader("apikey", backend.anonKey());
    request.setRawHeader("Authorization", "Bearer " + a.token);
    QNetworkReply* waiting = manager.get(request);
    // Nothing is proved until the sleep is really running in the database; without this wait the
    // requests below could be answered before the slow one got there. qWaitFor also runs the event
    // loop, which the pending request needs in order to be sent.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return backend
                       .sql(
                           "SELECT count(*) AS n FROM pg_stat_activity WHERE datname = current_database() "
                           "AND query LIKE 'SELECT pg_sleep%' AND state = 'active'")
                       .value(0)
                       .value("n")
                       .toInt() == 1;
        },
        10000));

    EXPECT_EQ(a.client.get("/health").status, 200);
    const BackendResponse select = a.client.get("/rest/v1/v2_shops?select=id");
    EXPECT_EQ(select.status, 200);
    EXPECT_EQ(select.json().array().size(), 1);
    // Still unfinished here means the answers above came while the slow request was pending.
    // Aborting it spares the test the rest of the ten seconds.
    EXPECT_FALSE(waiting->isFinished());
    waiting->abort();
}

// A filter such as customers.id belongs to an embedding, so it has no meaning when the select does
// not name that embedding. If it were dropped silently, the DELETE and the PATCH would run without
// a filter and reach both products.
TEST_F(GatewayLimitsTest, DottedFiltersMustNameASelectedEmbedding) {
    ShopUser a(backend);
    ASSERT_EQ(
        a.client
            .post("/rest/v1/v2_customers", jsonText(QJsonObject{{"id", "c1"}, {"shop_id", a.shopId}, {"name", "منى"}}))
            .status,
        201);
    ASSERT_EQ(
        a.client
            .post("/rest/v1/v2_products", jsonArrayText(QJsonArray{QJsonObject{{"shop_id", a.shopId}, {"name", "x"}},
                                                                   QJsonObject{{"shop_id", a.shopId}, {"name", "y"}}}))
            .status,
        201);
    struct Case {
        QByteArray verb;
        QString path;
    };
    for (const Case& c : {Case{"DELETE", "/rest/v1/v2_products?customers.id=eq.c1"},
                          Case{"PATCH", "/rest/v1/v2_products?customers.id=eq.c1"},
                          Case{"GET", "/rest/v1/v2_products?select=id&v2_invoices.id=eq.x"}}) {
        SCOPED_TRACE(c.path.toStdString());
        const BackendResponse r =
            a.client.request(c.verb, c.path, c.verb == "PATCH" ? QByteArray(R"({"name":"z"})") : QByteArray());
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.json().object().value("code").toString(), "PGRST108");
    }
    // Looking for the old names catches either kind of damage: a deleted row is gone, and a
    // patched one would be called z.
    EXPECT_EQ(backend.sql("SELECT count(*) AS n FROM v2_products WHERE name IN ('x', 'y')").value(0).value("n").toInt(),
              2);

    // A selected embedding still filters the embedded rows only.
    ASSERT_EQ(a.client
                  .post("/rest/v1/v2_invoices",
                        jsonText(QJsonObject{{"id", "i1"}, {"shop_id", a.shopId}, {"invoice_type", "CASH_AUDIT"}}))
                  .status,
              201);
    ASSERT_EQ(a.client
                  .post("/rest/v1/v2_invoice_items",
                        jsonArrayText(QJsonArray{
                            QJsonObject{{"shop_id", a.shopId}, {"invoice_id", "i1"}, {"product_name", "p"}},
                            QJsonObject{{"shop_id", a.shopId}, {"invoice_id", "i1"}, {"product_name", "q"}}}))
                  .status,
              201);
    const BackendResponse embedded = a.client.get(
        "/rest/v1/v2_invoices?select=id,v2_invoice_items(product_name)&v2_invoice_items.product_name=eq.q");
    ASSERT_EQ(embedded.status, 200) << embedded.body.constData();
    // The invoice has lines p and q, and eq.q leaves one of them in the embedded array.
    EXPECT_EQ(embedded.json().array().at(0).toObject().value("v2_invoice_items").toArray().size(), 1);
}

TEST_F(GatewayLimitsTest, AnInnerEmbeddingNarrowsReadsAndWritesAndNeverWidensThem) {
    ShopUser a(backend);
    for (const char* invoice : {"X", "Y"}) {
        // Cash audits: the one kind whose lines a client may remove.
        ASSERT_EQ(
            a.client
                .post("/rest/v1/v2_invoices",
                      jsonText({{"id", invoice}, {"shop_id", a.shopId}, {"note", "-"}, {"invoice_type", "CASH_AUDIT"}}))
                .status,
            201);
        ASSERT_EQ(a.client
                      .post("/rest/v1/v2_invoice_items",
                            jsonText({{"id", QString(invoice) + "-line"},
                                      {"shop_id", a.shopId},
                                      {"invoice_id", invoice},
                                      {"product_name", invoice == QString("X") ? "wanted" : "other"}}))
                      .status,
                  201);
    }
    // The left join keeps an invoice that has lost its lines, and string_agg then yields null.
    // That is why the DELETE case expects an empty QVariant for the lines of X.
    const auto state = [&] {
        return backend.sql(
            "SELECT i.id, i.note, string_agg(l.id, ',') AS lines FROM v2_invoices i "
            "LEFT JOIN v2_invoice_items l ON l.invoice_id = i.id GROUP BY i.id, i.note ORDER BY i.id");
    };
    // The id filter admits both invoices, so it is the inner embedding that has to narrow the
    // result to X. If the embedding were ignored on a write, the PATCH would change Y too.
    const QString byLine =
        "/rest/v1/v2_invoices?select=id,v2_invoice_items!inner(product_name)"
        "&v2_invoice_items.product_name=eq.wanted&id=in.(X,Y)";
    // The filter uses the alias "invoice" given in the select, not the table name.
    const QString byInvoice =
        "/rest/v1/v2_invoice_items?select=id,invoice:v2_invoices!inner(id)&invoice.note=eq.changed";
    struct Case {
        QByteArray verb;
        QString path;
        QByteArray body;
        QString answered;         // ids of the rows answered
        QList<QVariantMap> after; // none: unchanged
    };
    // Order matters: the cases share the same two invoices, and byInvoice looks for the note
    // "changed", which the PATCH case writes. Run earlier, the byInvoice cases would match
    // nothing. In the second case eq.wanted and neq.wanted apply to the same column together, so
    // no line can satisfy both and no invoice is answered.
    const QList<Case> cases{
        {"GET", byLine, {}, "X", {}},
        {"GET", byLine + "&v2_invoice_items.product_name=neq.wanted", {}, "", {}},
        {"PATCH",
         byLine,
         R"({"note":"changed"})",
         "X",
         {{{"id", "X"}, {"note", "changed"}, {"lines", "X-line"}}, {{"id", "Y"}, {"note", "-"}, {"lines", "Y-line"}}}},
        // Many rows to one: only the lines of the invoice the filter names.
        {"GET", byInvoice, {}, "X-line", {}},
        {"DELETE",
         byInvoice,
         {},
         "X-line",
         {{{"id", "X"}, {"note", "changed"}, {"lines", QVariant()}},
          {{"id", "Y"}, {"note", "-"}, {"lines", "Y-line"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.verb + ' ' + c.path).toStdString());
        // Where no change is expected, the state has to be taken before the request is sent; taken
        // afterwards, it would be compared with itself.
        const QList<QVariantMap> expected = c.after.isEmpty() ? state() : c.after;
        // Asking for the representation makes PATCH and DELETE answer 200 with the rows they
        // touched, so their ids can be checked in the same way as those of a GET.
        const BackendResponse r = a.client.request(c.verb, c.path, c.body, {{"Prefer", "return=representation"}});
        ASSERT_EQ(r.status, 200) << r.body.constData();
        QStringList ids;
        for (const QJsonValue& row : r.json().array()) ids.append(row.toObject().value("id").toString());
        EXPECT_EQ(ids.join(','), c.answered);
        EXPECT_EQ(state(), expected);
    }
}

TEST_F(GatewayLimitsTest, ALineCannotTellWhetherAnotherShopsInvoiceExists) {
    ShopUser a(backend), b(backend);
    ASSERT_EQ(a.client
                  .post("/rest/v1/v2_invoices",
                        jsonText(QJsonObject{{"id", "inv-a"}, {"shop_id", a.shopId}, {"invoice_type", "CASH_AUDIT"}}))
                  .status,
              201);
    // Shop b adds the line under its own shop id, so the invoice id is what varies between the two
    // calls.
    const auto line = [&](const QString& invoice) {
        return b.client.post(
            "/rest/v1/v2_invoice_items",
            jsonText(QJsonObject{{"shop_id", b.shopId}, {"invoice_id", invoice}, {"product_name", "x"}}));
    };
    // One id exists in shop a and the other nowhere. Equal status and code leave shop b no way to
    // find out which invoice ids are taken.
    const BackendResponse existing = line("inv-a");
    const BackendResponse missing = line("no-such-invoice");
    EXPECT_EQ(existing.status, missing.status);
    EXPECT_EQ(existing.status, 403);
    EXPECT_EQ(existing.json().object().value("code"), missing.json().object().value("code"));
    EXPECT_EQ(count(backend, "v2_invoice_items"), 0);
}

TEST_F(GatewayLimitsTest, ProtocolDetails) {
    ShopUser a(backend);
    // A separate anonymous session, whose access token is altered below and whose refresh token is
    // used at the end of the test.
    BackendTestClient signedUp(backend);
    const QJsonObject session = signedUp.signUpAnonymously();
    const QByteArray genuine = session.value("access_token").toString().toUtf8();
    QByteArray tampered = genuine;
    // Changes the fifth character after the first dot, which lies in the token's payload, so the
    // signature no longer fits. Picking B when the character is already A makes sure that it
    // really changes.
    tampered[tampered.indexOf('.') + 5] = tampered[tampered.indexOf('.') + 5] == 'A' ? 'B' : 'A';
    // The claims are plausible and the expiry is ten minutes ahead, which leaves the wrong signing
    // key as the reason for refusal.
    const QByteArray forged = BackendStandIn::signHs256(
        {{"sub", a.userId}, {"role", "authenticated"}, {"exp", double(QDateTime::currentSecsSinceEpoch() + 600)}},
        "not-the-secret-not-the-secret-not-the-secret");

    struct TokenCase {
        const char* name;
        QByteArray token;
        QString code;
    };
    // All three are answered 401, and the code tells them apart: PGRST301 for a signature that
    // does not fit, PGRST303 for a token whose time has passed.
    for (const TokenCase& c : {TokenCase{"forged", forged, "PGRST301"}, TokenCase{"tampered", tampered, "PGRST301"},
                               TokenCase{"expired", backend.mintUserJwt(a.userId, {}, -10), "PGRST303"}}) {
        SCOPED_TRACE(c.name);
        BackendTestClient client(backend);
        client.setAccessToken(c.token);
        const BackendResponse r = client.get("/rest/v1/v2_products");
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.json().object().value("code").toString(), c.code);
    }

    // The key may ride in the query string; it is never a filter or an argument.
    const QString key = QString::fromUtf8(backend.anonKey());
    EXPECT_EQ(a.client.get("/rest/v1/v2_products?select=id&apikey=" + key).status, 200);
    EXPECT_EQ(a.client.get("/rest/v1/rpc/v2_accessible_shop_ids?apikey=" + key).json().array().size(), 1);

    // One range ends before it starts and two are not numbers. They must be refused, not ignored,
    // since ignoring them would answer rows nobody asked for.
    for (const QByteArray& range : {QByteArray("5-2"), QByteArray("items=abc"), QByteArray("x-y-z")}) {
        SCOPED_TRACE(range.constData());
        const BackendResponse r = a.client.get("/rest/v1/v2_products", {{"Range", range}});
        EXPECT_EQ(r.status, 416);
        EXPECT_EQ(r.json().object().value("code").toString(), "PGRST103");
    }

    // Only the application's own procedures are callable.
    for (const char* extension : {"gen_salt", "digest", "crypt"}) {
        // These are pgcrypto functions, which a gateway that passed on every name could reach
        // wherever the extension is installed.
        SCOPED_TRACE(extension);
        EXPECT_EQ(a.client.post(QString("/rest/v1/rpc/") + extension, R"({"":"bf"})").status, 404);
    }

    // The token service ignores an expired bearer where it needs none, and answers
    // in its own format where it does.
    BackendTestClient expired(backend);
    expired.setAccessToken(backend.mintUserJwt(a.userId, {}, -10));
    // The expired bearer names user a, while the refresh token in the body belongs to the
    // anonymous session above. The renewal succeeds on the refresh token.
    const BackendResponse renewed =
        expired.post("/auth/v1/token?grant_type=refresh_token",
                     jsonText(QJsonObject{{"refresh_token", session.value("refresh_token")}}));
    EXPECT_EQ(renewed.status, 200) << renewed.body.constData();
    const BackendResponse user = expired.get("/auth/v1/user");
    EXPECT_EQ(user.status, 401);
    // The field error_code marks the token service's own format; the REST answers above carry
    // their error under "code".
    EXPECT_TRUE(user.json().object().contains("error_code")) << user.body.constData();
}

// A gateway whose statements may run a third of a second.
class GatewayTimeoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            backend.start({"--statement-timeout", "300"});
        } catch (const std::exception& e) {
            FAIL() << "backend stand-in could not start: " << e.what();
        }
    }
    // Googletest builds a new fixture object for each test, so this option does not reach the
    // tests that run on default settings.
    BackendStandIn backend;
};

TEST_F(GatewayTimeoutTest, AStatementPastTheTimeOutFailsAndLeavesNoTransactionOpen) {
    ShopUser a(backend);
    // The sleep of 5000 ms is far longer than the 300 ms limit, so the database has to cancel it.
    // PostgreSQL reports a cancelled statement as 57014.
    backend.armFault(QJsonObject{{"mode", "sleep"}, {"path", "/rest/v1/v2_products"}, {"sleep_ms", 5000}});
    const BackendResponse cancelled = a.client.get("/rest/v1/v2_products");
    EXPECT_EQ(cancelled.status, 503) << cancelled.body.constData();
    EXPECT_EQ(cancelled.json().object().value("code").toString(), "57014");
    // A connection put back without a rollback would appear here as idle in transaction.
    EXPECT_EQ(openTransactions(backend), 0);
    // The same path now answers in time, which shows that the armed delay was used up by the first
    // request and that the gateway recovered from the cancellation.
    EXPECT_EQ(a.client.get("/rest/v1/v2_products").status, 200);
}

// `count` products of the shop, "p0001" ... in id order.
void seedNumberedProducts(const BackendStandIn& backend, const QString& shopId, int count) {
    // Padding to four digits makes text order equal to number order, so p0010 follows p0009. Keep
    // the count at 9999 or below: lpad cuts longer text, so 10000 would become p1000 and repeat an
    // id. The rows go in by SQL, which keeps the gateway's body limit out of the way.
    backend.sql(
        "INSERT INTO v2_products (id, shop_id, name) SELECT 'p' || lpad(g::text, 4, '0'), $1, 'P' || g "
        "FROM generate_series(1, $2::int) g",
        {shopId, count});
}

TEST_F(GatewayLimitsTest, AReadAnswersAtMostAThousandRowsAndSaysWhereItEnds) {
    ShopUser a(backend);
    seedNumberedProducts(backend, a.shopId, 1200);
    const BackendResponse read = a.client.get("/rest/v1/v2_products?select=id&order=id");
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.json().array().size(), 1000);
    // Positions start at 0 and include both ends, so 0-999 is a thousand rows. The star stands for
    // a total that was not counted, although 1200 rows exist.
    EXPECT_EQ(read.header("Content-Range"), "0-999/*");
}

// A gateway that answers at most 50 rows a read.
class GatewayRowCapTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            backend.start({"--max-rows", "50"});
        } catch (const std::exception& e) {
            FAIL() << "backend stand-in could not start: " << e.what();
        }
    }
    BackendStandIn backend;
};

TEST_F(GatewayRowCapTest, AReadOverMoreRowsThanTheCapAnswersTheCapWithItsRange) {
    ShopUser a(backend);
    seedNumberedProducts(backend, a.shopId, 120);
    struct Case {
        const char* name;
        // Appended after the select and order parameters, so it is either empty or starts with an
        // ampersand.
        QString query;
        QList<QPair<QByteArray, QByteArray>> headers;
        // The answer is 206 when a total was asked for and the rows are fewer than it, as with 50
        // of 120. Without a count a shortened answer is still 200, so a client has to read the
        // range to notice the cut.
        int status;
        QString first; // the first row's id, none for an empty answer
        int rows;
        QByteArray contentRange;
    };
    // Positions start at 0 and ids at 1: an offset of 60 skips p0060 and begins at p0061, and 50
    // rows from there end at 109. The range 100-299 asks for 200 rows, the cap allows 50 and the
    // table has 20 left, so it ends at 119. An offset of 120 lies just past the last row and gives
    // an empty answer, not an error.
    const QList<Case> cases{
        {"no limit", "", {}, 200, "p0001", 50, "0-49/*"},
        {"a limit over the cap", "&limit=500", {}, 200, "p0001", 50, "0-49/*"},
        {"a limit under the cap", "&limit=10", {}, 200, "p0001", 10, "0-9/*"},
        {"an offset", "&offset=60", {}, 200, "p0061", 50, "60-109/*"},
        {"a range over the cap", "", {{"Range", "100-299"}}, 200, "p0101", 20, "100-119/*"},
        {"an open range", "", {{"Range", "10-"}}, 200, "p0011", 50, "10-59/*"},
        {"counted", "", {{"Prefer", "count=exact"}}, 206, "p0001", 50, "0-49/120"},
        {"past the end", "&offset=120", {}, 200, "", 0, "*/*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BackendResponse read = a.client.get("/rest/v1/v2_products?select=id&order=id" + c.query, c.headers);
        EXPECT_EQ(read.status, c.status) << read.body.left(300).constData();
        const QJsonArray rows = read.json().array();
        EXPECT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows.isEmpty() ? QString() : rows.first().toObject().value("id").toString(), c.first);
        EXPECT_EQ(read.header("Content-Range"), c.contentRange);
    }
}

TEST_F(GatewayLimitsTest, AStaffAccountWithRoundsOutOfTheAcceptedRangeIsRefused) {
    ShopUser owner(backend);
    // The id also serves as display name and username, so accounts with different ids do not clash
    // on a name. The salt and hash stay fixed because the loop varies the rounds.
    const auto account = [&](const QString& id, qint64 rounds) {
        return jsonText({{"id", id},
                         {"shop_id", owner.shopId},
                         {"display_name", id},
                         {"username", id},
                         {"username_normalized", id},
                         {"password_salt", "c2a7wSWrtg3ygNJuJQOexZ=="},
                         {"password_hash", "MDVwSqX3Smd4QFVyR4UkKvOzCfO5EHW1BKtgQvIoDXV="},
                         {"password_iterations", rounds}});
    };
    // Adds the rows of the public table and of the private secrets table: an accepted account
    // gives 1 + 1 = 2, a refused one 0. A 1 would mean that half an account was stored.
    const auto stored = [&](const QString& id) {
        return backend
            .sql(
                "SELECT (SELECT count(*) FROM v2_shared_device_accounts WHERE id = $1) + "
                "(SELECT count(*) FROM private.v2_shared_device_account_secrets WHERE account_id = $1) AS n",
                {id})
            .value(0)
            .value("n")
            .toInt();
    };
    const QString refusal = "password_iterations must be between 120000 and 200000";
    struct Case {
        qint64 rounds;
        bool accepted;
    };
    // The values sit on both sides of each bound, 119999 with 120000 and 200000 with 200001. The
    // two accepted accounts, acc-120000 and acc-200000, are used again below, so keep them in the
    // list.
    for (const Case& c : {Case{1000, false}, Case{119999, false}, Case{120000, true}, Case{200000, true},
                          Case{200001, false}, Case{1000000, false}}) {
        SCOPED_TRACE(c.rounds);
        const QString id = "acc-" + QString::number(c.rounds);
        const BackendResponse created = owner.client.post("/rest/v1/v2_shared_device_accounts", account(id, c.rounds));
        EXPECT_EQ(created.status, c.accepted ? 201 : 400) << created.body.constData();
        EXPECT_EQ(stored(id), c.accepted ? 2 : 0);
        if (!c.accepted) {
            EXPECT_TRUE(created.json().object().value("message").toString().startsWith(refusal));
        }
    }

    // An account's count cannot be raised past the range later either.
    const BackendResponse raised = owner.client.request("PATCH", "/rest/v1/v2_shared_device_accounts?id=eq.acc-120000",
                                                        jsonText({{"password_iterations", 1000000}}));
    EXPECT_EQ(raised.status, 400) << raised.body.constData();
    EXPECT_EQ(backend.sql("SELECT password_iterations FROM v2_shared_device_accounts WHERE id = 'acc-120000'")
                  .value(0)
                  .value("password_iterations"),
              "120000");

    // An account stored with more rounds before the range held stays editable, and
    // its right password is refused rather than derived.
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "secret1", "sixteen-byte-slt", 1000000, 32);
    // Under the replica role ordinary triggers do not fire, so the UPDATE can store a count
    // outside the range. SET LOCAL lasts for the current transaction, so the role and the UPDATE
    // must stay in one block, and later statements get their triggers back.
    backend.sql(
        "DO $$ BEGIN SET LOCAL session_replication_role = replica; "
        "UPDATE v2_shared_device_accounts SET password_iterations = 1000000 WHERE id = 'acc-200000'; END $$");
    // This hash is derived from the right password with the full million rounds, so a "false" from
    // the check below cannot be put down to a wrong password.
    backend.sql(
        "UPDATE private.v2_shared_device_account_secrets SET password_hash = $1 WHERE account_id = 'acc-200000'",
        {QString(key.toBase64())});
    const BackendResponse renamed = owner.client.request("PATCH", "/rest/v1/v2_shared_device_accounts?id=eq.acc-200000",
                                                         jsonText({{"display_name", "سامي"}}));
    // The edit leaves the rounds alone, so the out-of-range count already in the row must not
    // block it. With no representation asked for, a successful PATCH answers 204.
    EXPECT_EQ(renamed.status, 204) << renamed.body.constData();
    const BackendResponse check = owner.client.post(
        "/rest/v1/rpc/v2_check_shared_device_password",
        jsonText({{"p_shop_id", owner.shopId}, {"p_account_id", "acc-200000"}, {"p_password", "secret1"}}));
    // The refusal comes as an ordinary "false" with status 200, not as an error.
    EXPECT_EQ(check.status, 200);
    EXPECT_EQ(check.body, "false");
}

} // namespace
