/*
 * Exercises the client's table queries against a running backend: filters, ordering, ranges,
 * counts, writes, decoding of large answers, error codes, time-outs and token renewal. Each test
 * builds its requests from products(), fills the table with rows of its own through product(), and
 * compares what comes back. SetUp supplies the shop id that those rows carry, so it has to succeed
 * before any insert can be meaningful.
 */
#include "client_stand_in.h"
#include "services/supabase_session_service.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include "support/await_task.h"

namespace {

class TableQueryTest : public ClientStandInTest {
protected:
    void SetUp() override {
        ClientStandInTest::SetUp();
        shopId = awaitTask(SupabaseSessionService::instance().getSavedShopId());
        ASSERT_FALSE(shopId.isEmpty());
    }
    TableQuery products() { return client().from(QStringLiteral("v2_products")); }
    // No barcode is set, so it stays null unless a test adds one. Several checks below rely on
    // that.
    QVariantMap product(const QString& id, const QString& name, double count = 0) const {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("shop_id"), shopId},
                {QStringLiteral("name"), name},
                {QStringLiteral("count"), count}};
    }
    QString shopId;
};

// Each value holds characters that could mean something in a URL or a filter list, or that need
// encoding. The names must stay distinct, because the checks expect one row per name, and
// "x&shop_id=eq.other" must stay at index 3, because the last check expects id p3.
const QStringList kHostile{
    QStringLiteral("it's \"quoted\""), QStringLiteral("a,b,c"),
    QStringLiteral("(paren) and )"),   QStringLiteral("x&shop_id=eq.other"),
    QStringLiteral("مفتاح عربي ١٢٣"),  QStringLiteral("back\\slash"),
    QStringLiteral("dots.and:colons"), QStringLiteral("100% + plus?#hash"),
    QStringLiteral("{brace}*star"),    QStringLiteral("  spaced  "),
};

TEST_F(TableQueryTest, HostileValuesRoundTripThroughEveryFilter) {
    QList<QVariantMap> rows;
    for (int i = 0; i < kHostile.size(); ++i) rows.append(product(QStringLiteral("p%1").arg(i), kHostile[i]));
    awaitTask(products().insert(rows).execute());

    for (int i = 0; i < kHostile.size(); ++i) {
        SCOPED_TRACE(kHostile[i].toStdString());
        const QString& value = kHostile[i];
        // maybeSingle() fails when two rows match, so this also shows that the filter picked out
        // one row alone.
        const auto byEq =
            awaitTask(products().select(QStringLiteral("id,name")).eq(QStringLiteral("name"), value).maybeSingle());
        ASSERT_TRUE(byEq.has_value());
        EXPECT_EQ(byEq->value(QStringLiteral("name")).toString(), value);
        EXPECT_EQ(byEq->value(QStringLiteral("id")).toString(), QStringLiteral("p%1").arg(i));

        // Commas and parentheses are the syntax of the list itself. If "a,b,c" were split into
        // three values, no name would match; "none" matches nothing, so exactly one row is due.
        const auto byIn = awaitTask(products().in(QStringLiteral("name"), {value, QStringLiteral("none")}).rows());
        ASSERT_EQ(byIn.size(), 1);
        EXPECT_EQ(byIn[0].value(QStringLiteral("name")).toString(), value);

        const auto byOr = awaitTask(
            products()
                .orAny({TableQuery::condition(QStringLiteral("name"), QStringLiteral("eq"), value),
                        TableQuery::condition(QStringLiteral("id"), QStringLiteral("eq"), QStringLiteral("p0"))})
                .rows());
        // For i = 0 both conditions describe p0, which gives one row. For any other i the value's
        // own row joins p0, which gives two.
        EXPECT_EQ(byOr.size(), i == 0 ? 1 : 2);

        const auto byNeq = awaitTask(products().neq(QStringLiteral("name"), value).countExact().execute());
        // Ten rows less the one that matches leaves nine. A value garbled on the way would exclude
        // nothing and give ten.
        EXPECT_EQ(byNeq.count.value_or(-1), kHostile.size() - 1);
    }
    // A value can never add a filter of its own.
    const auto all = awaitTask(products().ilike(QStringLiteral("name"), QStringLiteral("%&shop_id=eq.other%")).rows());
    // Only p3 contains this text. If the "&" were not encoded, the pattern would shrink to "%" and
    // the rest would become a second filter on shop_id, so p3 would not be found.
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].value(QStringLiteral("id")).toString(), QStringLiteral("p3"));
}

TEST_F(TableQueryTest, OrderRangeCountWritesAndReturnedRows) {
    QList<QVariantMap> rows;
    // The count of each row equals the number in its id, so the expected rows below can be read
    // off directly: r3 has count 3.
    for (int i = 1; i <= 5; ++i) rows.append(product(QStringLiteral("r%1").arg(i), QStringLiteral("n%1").arg(i), i));
    awaitTask(products().insert(rows).execute());

    // Both ends of the range are included and start at zero, so range(1, 2) skips r1 and returns
    // r2 and r3. The exact count ignores the range and stays at 5.
    const auto page = awaitTask(products()
                                    .select(QStringLiteral("id"))
                                    .order(QStringLiteral("count"), true)
                                    .range(1, 2)
                                    .countExact()
                                    .execute());
    ASSERT_EQ(page.rows.size(), 2);
    EXPECT_EQ(page.rows[0].value(QStringLiteral("id")).toString(), QStringLiteral("r2"));
    EXPECT_EQ(page.rows[1].value(QStringLiteral("id")).toString(), QStringLiteral("r3"));
    EXPECT_EQ(page.count.value_or(-1), 5);

    // Without the second argument the order is descending, so the first row is r5 with the highest
    // count.
    const auto newest = awaitTask(products().order(QStringLiteral("count")).limit(1).single());
    EXPECT_EQ(newest.value(QStringLiteral("id")).toString(), QStringLiteral("r5"));
    // Above 2 and up to 4 leaves the counts 3 and 4: the two filters are combined with "and".
    EXPECT_EQ(awaitTask(products().gt(QStringLiteral("count"), 2).lte(QStringLiteral("count"), 4).rows()).size(), 2);
    // A null QVariant asks for rows whose column is null, which is true of all five since
    // product() sets no barcode.
    EXPECT_EQ(awaitTask(products().is(QStringLiteral("barcode"), QVariant()).rows()).size(), 5);

    // Upsert on the primary key merges existing rows and adds new ones.
    const auto upserted =
        awaitTask(products()
                      .upsert(QList<QVariantMap>{product(QStringLiteral("r1"), QStringLiteral("renamed"), 10),
                                                 product(QStringLiteral("r6"), QStringLiteral("new"))},
                              QStringLiteral("id"))
                      .returning(QStringLiteral("id,name,count"))
                      .rows());
    // r1 already existed and r6 is new. Both come back, so merged and added rows are returned
    // alike.
    ASSERT_EQ(upserted.size(), 2);
    // Read again from the server, because the returned rows were only counted, not compared.
    EXPECT_EQ(awaitTask(products().eq(QStringLiteral("id"), QStringLiteral("r1")).single())
                  .value(QStringLiteral("name"))
                  .toString(),
              QStringLiteral("renamed"));

    const auto updated = awaitTask(products()
                                       .update({{QStringLiteral("barcode"), QStringLiteral("123")}})
                                       .eq(QStringLiteral("id"), QStringLiteral("r2"))
                                       .returning()
                                       .rows());
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated[0].value(QStringLiteral("barcode")).toString(), QStringLiteral("123"));

    awaitTask(products().remove().in(QStringLiteral("id"), {QStringLiteral("r5"), QStringLiteral("r6")}).execute());
    // The upsert brought the table to six rows, and removing r5 and r6 leaves four. A limit of 0
    // fetches the count without any rows.
    EXPECT_EQ(awaitTask(products().countExact().limit(0).execute()).count.value_or(-1), 4);
}

// Large answers are decoded on a worker thread, small ones in place: both give the same rows.
TEST_F(TableQueryTest, LargeAndSmallAnswersGiveTheSameRows) {
    QList<QVariantMap> rows;
    for (int i = 0; i < 400; ++i) {
        // The number is padded to three digits so that sorting by text equals sorting by number:
        // w009 comes before w010. The quotes and Arabic letters make escaping and multi-byte text
        // part of the comparison.
        QVariantMap row = product(QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0')),
                                  QStringLiteral("صنف \"%1\" ").arg(i).repeated(4), i * 1.25);
        // Odd rows get a barcode, such as "621" for i = 1, and even rows a null, so both kinds
        // pass through each way of decoding.
        row.insert(QStringLiteral("barcode"), i % 2 ? QVariant(QStringLiteral("62%1").arg(i)) : QVariant());
        rows.append(row);
    }
    // The letter takes two bytes in UTF-8, so this name alone is about 80 KB and a single row
    // becomes a large answer. The id "x-huge" sorts after every "w", which makes it the last row.
    const QString longName = QStringLiteral("ن").repeated(40000);
    rows.append(product(QStringLiteral("x-huge"), longName, 7));
    awaitTask(products().insert(rows).execute());
    const QString columns = QStringLiteral("id,name,count,barcode");
    // The fixed order is essential: without it the pages could overlap or miss rows, and the
    // comparison with the whole answer would mean nothing.
    const auto select = [&] { return products().select(columns).order(QStringLiteral("id"), true); };

    const auto whole = awaitTask(select().rows()); // one answer of about 150 KB
    QList<QVariantMap> paged;                      // answers of 3 rows
    // The loop runs from 0 to 396 in steps of three, which makes 133 requests for w000 to w398.
    // w399 and x-huge are left out, so the pages hold 399 rows and not 401.
    for (int from = 0; from < 399; from += 3) paged << awaitTask(select().range(from, from + 2).rows());
    ASSERT_EQ(whole.size(), rows.size());
    ASSERT_EQ(paged.size(), 399);
    EXPECT_EQ(whole.mid(0, 399), paged);

    struct Case {
        qsizetype at;
        QString name;
        double count;
        QVariant barcode;
    };
    // Agreement between the two answers would not reveal an error common to both, so three rows
    // are also checked against known values. Index 400 is x-huge, after the 400 rows numbered 0 to
    // 399.
    const QList<Case> cases{{0, QStringLiteral("صنف \"0\" ").repeated(4), 0, QVariant()},
                            {1, QStringLiteral("صنف \"1\" ").repeated(4), 1.25, QStringLiteral("621")},
                            {400, longName, 7, QVariant()}};
    // This is a large answer for one row, and it must equal the same row taken from the large
    // list.
    const QVariantMap single =
        awaitTask(products().select(columns).eq(QStringLiteral("id"), QStringLiteral("x-huge")).single());
    EXPECT_EQ(single, whole.last());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const QVariantMap& row = whole.at(c.at);
        EXPECT_EQ(row.value(QStringLiteral("name")).toString(), c.name);
        EXPECT_EQ(row.value(QStringLiteral("count")).toDouble(), c.count);
        // Null is compared separately because toString() turns a null into an empty string and
        // would hide the difference.
        EXPECT_EQ(row.value(QStringLiteral("barcode")).isNull(), c.barcode.isNull());
        if (!c.barcode.isNull()) {
            EXPECT_EQ(row.value(QStringLiteral("barcode")).toString(), c.barcode.toString());
        }
    }
}

TEST_F(TableQueryTest, ServerErrorsSurfaceWithTheirCodes) {
    // Several cases build on this row, and they run in order on the same table. The refused
    // duplicate does not change it, so its name is still "x" when the maybeSingle case looks for
    // that name.
    awaitTask(products().insert(product(QStringLiteral("dup"), QStringLiteral("x"))).execute());
    struct Case {
        const char* name;
        std::function<void()> run;
        QString code;
    };
    const QList<Case> cases{
        {"duplicate key",
         [this] { awaitTask(products().insert(product(QStringLiteral("dup"), QStringLiteral("y"))).execute()); },
         QStringLiteral("23505")},
        {"unknown column in a filter", [this] { awaitTask(products().eq(QStringLiteral("no_such"), 1).rows()); },
         QStringLiteral("42703")},
        {"unknown column written",
         [this] {
             // The same unknown column gives 42703 from the database when it is used in a filter,
             // but PGRST204 from PostgREST when it is written, so code that handles this error
             // must know both.
             awaitTask(products()
                           .insert(QVariantMap{{QStringLiteral("shop_id"), shopId},
                                               {QStringLiteral("name"), QStringLiteral("z")},
                                               {QStringLiteral("no_such"), 1}})
                           .execute());
         },
         QStringLiteral("PGRST204")},
        {"single without a row",
         [this] { awaitTask(products().eq(QStringLiteral("id"), QStringLiteral("none")).single()); },
         QStringLiteral("PGRST116")},
        {"maybeSingle with two rows",
         [this] {
             // Adds a second row named "x" beside "dup". maybeSingle() accepts none or one, so two
             // rows give the same code as single() without any.
             awaitTask(products().insert(product(QStringLiteral("dup2"), QStringLiteral("x"))).execute());
             awaitTask(products().eq(QStringLiteral("name"), QStringLiteral("x")).maybeSingle());
         },
         QStringLiteral("PGRST116")},
        {"unknown procedure",
         [this] {
             awaitTask(client().rpc(QStringLiteral("v2_no_such_procedure"), {{QStringLiteral("p_x"), 1}}));
         },
         QStringLiteral("PGRST202")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.code(), c.code) << e.message().toStdString();
            EXPECT_GE(e.httpStatus(), 400);
        }
    }
}

TEST_F(TableQueryTest, ARequestThatStallsEndsAtItsTimeOut) {
    // The server would hold the answer for 20 seconds while the request allows 300 ms, so the
    // error has to come from the client's own limit.
    backend.armFault(QJsonObject{{QStringLiteral("mode"), QStringLiteral("stall")},
                                 {QStringLiteral("path"), QStringLiteral("/rest/v1/v2_products")},
                                 {QStringLiteral("stall_ms"), 20000}});
    try {
        awaitTask(products().timeout(300).rows());
        ADD_FAILURE() << "no time-out";
    } catch (const BackendError& e) {
        EXPECT_TRUE(e.isTimeout()) << e.message().toStdString();
    }
}

TEST_F(TableQueryTest, AnExpiredAccessTokenIsRenewed) {
    const QString userId = client().auth().currentUser()->id;
    const QString firstRefresh = client().auth().currentSession()->refreshToken;

    // (a) the session says it has expired: renewed before the request.
    // (b) the session claims time left but the server finds the token expired: renewed on the 401.
    for (const bool knownExpired : {true, false}) {
        SCOPED_TRACE(knownExpired ? "known expired" : "401");
        // The session is changed in its file because that is where a restarted client picks it up.
        // On the second pass the file already holds the session renewed in the first one.
        QFile file(BackendAuth::sessionFilePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        // The token expired two minutes ago in both passes; only expires_at differs, two minutes
        // past or an hour ahead. The refresh token is left as saved, since the renewal needs it.
        saved.insert(QStringLiteral("access_token"), QString::fromUtf8(backend.mintUserJwt(userId, {}, -120)));
        saved.insert(QStringLiteral("expires_at"),
                     double(QDateTime::currentSecsSinceEpoch() + (knownExpired ? -120 : 3600)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(saved).toJson());
        file.close();

        restartClient();
        // Created after the restart, so that it watches the client now in use, and before the
        // request, so that it catches the renewal.
        QSignalSpy refreshed(&client().auth(), &BackendAuth::authStateChanged);
        const auto rows = awaitTask(products().eq(QStringLiteral("shop_id"), shopId).rows());
        // The test adds no products, so an empty list is the right answer. A request that failed
        // on the expired token would throw instead.
        EXPECT_TRUE(rows.isEmpty());
        ASSERT_TRUE(client().auth().currentSession().has_value());
        // Compared with the refresh token read from the file in this pass: a renewal replaces the
        // refresh token as well as the access token.
        EXPECT_NE(client().auth().currentSession()->refreshToken,
                  saved.value(QStringLiteral("refresh_token")).toString());
        EXPECT_EQ(client().auth().currentUser()->id, userId);
        ASSERT_FALSE(refreshed.isEmpty());
        EXPECT_EQ(refreshed.first().first().value<AuthChangeEvent>(), AuthChangeEvent::TokenRefreshed);

        // The kept token serves the next request without another renewal.
        const QString renewedToken = client().auth().currentSession()->accessToken;
        awaitTask(products().eq(QStringLiteral("shop_id"), shopId).rows());
        EXPECT_EQ(client().auth().currentSession()->accessToken, renewedToken);
        // Still one event after two requests, which means that the renewal happened once and was
        // then reused.
        EXPECT_EQ(refreshed.size(), 1);
    }
    EXPECT_NE(client().auth().currentSession()->refreshToken, firstRefresh);
    // Renewal must keep the same user. A client that signed in afresh instead would leave a second
    // user behind.
    EXPECT_EQ(userCount(), 1);
}

} // namespace
