// Gateway round trips over loopback against the same statements sent straight through
// libpq. Needs TAVLEM_TEST_PG (a PostgreSQL server to create a throw-away database on):
//   source scripts/lib/postgres.sh && pg_start_throwaway && build/bench/bench_gateway_roundtrip
#include "gateway_http.h"
#include "support/backend_stand_in.h"

#include <benchmark/benchmark.h>

#include <libpq-fe.h>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {
// Every benchmark below runs this many iterations, so the totals in g_seconds can be divided by
// one another directly.
constexpr int kRequests = 1000;
// The two page statements sent through libpq spell the limit out as 500, so a new value here must
// be carried into both of them; the direct reads demand exactly this many rows.
constexpr int kPageRows = 500;
// Four full pages: the reads cycle through offsets 0, 500, 1000 and 1500. Keep it a multiple of
// kPageRows so that the last page stays full.
constexpr int kSeedRows = 2000;

struct Fixture {
    BackendStandIn standIn;
    GatewayHttp http;
    QByteArray authHeaders;
    QByteArray shopId;
    QByteArray userId;
    PGconn* direct = nullptr;

    // Runs one statement and throws its error text. The message is copied before PQclear because
    // libpq keeps it inside the result.
    static void exec(PGconn* conn, const QByteArray& sql) {
        PGresult* res = PQexec(conn, sql.constData());
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
        const std::string message = PQresultErrorMessage(res);
        PQclear(res);
        if (!ok) throw std::runtime_error(message);
    }

    // The steps depend on each other: the sign-up gives the token and user id, these give the
    // shop, and the seed rows need the shop's id.
    void start() {
        standIn.start();
        http.connect(standIn.baseUrl());
        const QByteArray key = standIn.anonKey();
        int status = 0;
        const QJsonObject session =
            QJsonDocument::fromJson(http.request("POST", "/auth/v1/signup", "apikey: " + key + "\r\n", "{}", &status))
                .object();
        // Ends with a line break so that a request can append further headers, as the upserts do
        // with Prefer.
        authHeaders = "apikey: " + key + "\r\nAuthorization: Bearer " +
                      session.value("access_token").toString().toUtf8() + "\r\nContent-Type: application/json\r\n";
        // Kept beside the token because runAsCaller has to write the same user into its claims by
        // hand.
        userId = session.value("user").toObject().value("id").toString().toUtf8();
        // The reply is a JSON string; taking out the quotes leaves the bare id, which goes into
        // URLs, JSON and SQL as it stands.
        shopId = http.request("POST", "/rest/v1/rpc/v2_ensure_current_shop", authHeaders,
                              "{\"p_firebase_user_id\":\"" + userId + "\"}", &status)
                     .replace("\"", "");

        // PQconnectdb returns an object for a failed connection too. It is already stored in
        // direct when the throw happens, so the destructor still releases it.
        direct = PQconnectdb(standIn.databaseConninfo().constData());
        if (PQstatus(direct) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(direct));
        // Ids run from seed-00001 to seed-02000. The padding to five digits makes their text order
        // the same as their number order, which the reads ordered by id page through.
        exec(
            direct,
            "INSERT INTO v2_products (id, shop_id, name, price_sell, count) SELECT 'seed-' || lpad(i::text, 5, '0'), '" +
                shopId + "', 'product ' || i, i, i FROM generate_series(1, " + QByteArray::number(kSeedRows) + ") i");
    }

    ~Fixture() {
        if (direct) PQfinish(direct);
    }
};

// The benchmarks are plain functions that take only a State, so they reach the fixture through
// this pointer. main owns the object and sets the pointer before anything runs.
Fixture* g_fixture = nullptr;
// gateway upsert, direct upsert, direct upsert as caller, gateway read, direct read, direct read as caller
double g_seconds[6] = {0, 0, 0, 0, 0, 0};
// Gateway over libpq as the caller, medians of the requests taken in turns: upsert, page.
double g_interleavedRatio[2] = {0, 0};

// The document id repeats every 100 requests, so a run touches 100 rows: the first round may
// insert, and later ones update. Request 250, for example, writes name "bench 250" and price 250
// to doc-50.
QByteArray productJson(int i) {
    return "{\"shop_id\":\"" + g_fixture->shopId + "\",\"firebase_doc_id\":\"doc-" + QByteArray::number(i % 100) +
           "\",\"name\":\"bench " + QByteArray::number(i) + "\",\"price_sell\":" + QByteArray::number(i) + "}";
}

// Takes a JSON array as its one parameter, which is why callers wrap productJson in brackets.
// Without a RETURNING clause it answers with a command status and a row count, not with rows.
const QByteArray kUpsertSql =
    "INSERT INTO public.\"v2_products\" AS _t0 (\"shop_id\", \"firebase_doc_id\", \"name\", \"price_sell\") "
    "SELECT \"shop_id\", \"firebase_doc_id\", \"name\", \"price_sell\" "
    "FROM json_populate_recordset(NULL::public.\"v2_products\", $1::json) "
    "ON CONFLICT (\"shop_id\", \"firebase_doc_id\") DO UPDATE SET \"shop_id\" = EXCLUDED.\"shop_id\", "
    "\"firebase_doc_id\" = EXCLUDED.\"firebase_doc_id\", \"name\" = EXCLUDED.\"name\", \"price_sell\" = EXCLUDED.\"price_sell\"";

// Ends open: the caller appends the offset as digits, so each page has its own statement text and
// only the shop is a parameter.
const QByteArray kPageSql =
    "SELECT _t0.* FROM public.\"v2_products\" AS _t0 WHERE _t0.\"shop_id\" = $1::text "
    "ORDER BY _t0.\"id\" ASC LIMIT 500 OFFSET ";

// What the gateway sends for a request, sent through libpq: in one pipelined round
// trip, the caller's role and claims, the statement under the row policies, and the
// commit. Returns the statement's row count.
int runAsCaller(const QByteArray& sql, const QByteArray& param) {
    PGconn* conn = g_fixture->direct;
    // Held in a local because setup keeps only a raw pointer into it, which must stay valid until
    // the parameters are sent.
    const QByteArray claims = "{\"sub\":\"" + g_fixture->userId + "\",\"role\":\"authenticated\"}";
    const char* setup[] = {"authenticated", claims.constData()};
    const char* values[] = {param.constData()};
    // From here statements are queued without waiting for their answers. PQexec is not allowed in
    // this mode, so even BEGIN and COMMIT go through PQsendQueryParams.
    PQenterPipelineMode(conn);
    PQsendQueryParams(conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
    // The third argument, true, limits both settings to this transaction. After the commit the
    // connection has its own role again, which the plain direct benchmarks sharing it rely on.
    PQsendQueryParams(conn, "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true)", 2,
                      nullptr, setup, nullptr, nullptr, 0);
    PQsendQueryParams(conn, sql.constData(), 1, nullptr, values, nullptr, nullptr, 0);
    PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
    // Ends the batch and flushes it. If a statement fails, the server skips the rest up to this
    // point and their results come back as aborted.
    PQpipelineSync(conn);
    int rows = -1;
    bool ok = true;
    // Results arrive in the order sent: 0 BEGIN, 1 the settings, 2 the measured statement, 3
    // COMMIT. A failure only clears ok and the loop goes on, because unread results would keep the
    // connection in pipeline mode.
    for (int statement = 0; statement < 4; ++statement) {
        PGresult* res = PQgetResult(conn);
        ok = ok && (PQresultStatus(res) == PGRES_TUPLES_OK || PQresultStatus(res) == PGRES_COMMAND_OK);
        // A page reports its rows as tuples, 500 for a full one; an upsert has no tuples and
        // reports its count as text, "1" for one product.
        if (statement == 2)
            rows = PQresultStatus(res) == PGRES_TUPLES_OK ? PQntuples(res) : QByteArray(PQcmdTuples(res)).toInt();
        PQclear(res);
        PQclear(PQgetResult(conn)); // the end of this statement's results
    }
    PQclear(PQgetResult(conn)); // the synchronisation point
    PQexitPipelineMode(conn);
    // Thrown only after pipeline mode has been left, so the connection is not abandoned halfway
    // through a batch.
    if (!ok) throw std::runtime_error("statement as the caller failed");
    return rows;
}

// Passes fn the request number, counting from 0 in each run, and stores the wall time of the whole
// loop in slot for main to compare. A repeated run overwrites the slot.
template <typename Fn>
void timed(benchmark::State& state, double* slot, Fn&& fn) {
    int i = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) fn(i++);
    *slot = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // A rate counter is divided by the elapsed time: 1000 requests in 2 seconds show as 500.
    state.counters["requests_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GatewayUpsert(benchmark::State& state) {
    timed(state, &g_seconds[0], [](int i) {
        int status = 0;
        g_fixture->http.request("POST", "/rest/v1/v2_products?on_conflict=shop_id,firebase_doc_id",
                                g_fixture->authHeaders + "Prefer: resolution=merge-duplicates,return=minimal\r\n",
                                productJson(i), &status);
        if (status != 201) throw std::runtime_error("upsert failed: " + std::to_string(status));
    });
}

void BM_DirectUpsert(benchmark::State& state) {
    // The lower bound: the connection's own role, no claims and no explicit transaction around the
    // statement.
    timed(state, &g_seconds[1], [](int i) {
        const QByteArray json = "[" + productJson(i) + "]";
        const char* values[] = {json.constData()};
        PGresult* res =
            PQexecParams(g_fixture->direct, kUpsertSql.constData(), 1, nullptr, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
        if (!ok) throw std::runtime_error("direct upsert failed");
    });
}

void BM_DirectUpsertAsCaller(benchmark::State& state) {
    timed(state, &g_seconds[2], [](int i) {
        // An insert and an update on conflict both count as one row, so 1 is right in either case.
        if (runAsCaller(kUpsertSql, "[" + productJson(i) + "]") != 1)
            throw std::runtime_error("upsert as the caller wrote nothing");
    });
}

void BM_GatewayPagedRead(benchmark::State& state) {
    timed(state, &g_seconds[3], [](int i) {
        int status = 0;
        // Walks the four pages in turn: request 6 gives 6 % 4 = 2, so offset 1000.
        const QByteArray offset = QByteArray::number((i % (kSeedRows / kPageRows)) * kPageRows);
        const QByteArray body =
            g_fixture->http.request("GET",
                                    "/rest/v1/v2_products?select=*&shop_id=eq." + g_fixture->shopId +
                                        "&order=id.asc&offset=" + offset + "&limit=" + QByteArray::number(kPageRows),
                                    g_fixture->authHeaders, {}, &status);
        // The size check catches a successful answer with few or no rows, such as an empty array,
        // which would make the read look fast.
        if (status != 200 || body.size() < 1000) throw std::runtime_error("read failed");
    });
}

void BM_DirectPagedRead(benchmark::State& state) {
    timed(state, &g_seconds[4], [](int i) {
        const QByteArray offset = QByteArray::number((i % (kSeedRows / kPageRows)) * kPageRows);
        const char* values[] = {g_fixture->shopId.constData(), offset.constData()};
        PGresult* res = PQexecParams(
            g_fixture->direct, "SELECT * FROM v2_products WHERE shop_id = $1 ORDER BY id LIMIT 500 OFFSET $2::bigint",
            2, nullptr, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == kPageRows;
        PQclear(res);
        if (!ok) throw std::runtime_error("direct read failed");
    });
}

void BM_DirectPagedReadAsCaller(benchmark::State& state) {
    timed(state, &g_seconds[5], [](int i) {
        const QByteArray offset = QByteArray::number((i % (kSeedRows / kPageRows)) * kPageRows);
        // A page the row policies emptied would measure nothing.
        if (runAsCaller(kPageSql + offset, g_fixture->shopId) != kPageRows)
            throw std::runtime_error("direct read as the caller failed");
    });
}

// Takes a copy, so sorting leaves the caller's samples alone. An even count gives the upper of the
// two middle values: index 500 of 1000 samples. No samples give 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The same requests through the gateway and through libpq as the caller, taken in
// turns so that the load of a shared machine weighs on both alike; medians of each.
void BM_InterleavedAgainstLibpqAsCaller(benchmark::State& state) {
    std::vector<double> gatewayUpsert, directUpsert, gatewayPage, directPage;
    int i = 0;
    // Appends the duration of one call in microseconds. The four calls of an iteration are timed
    // separately, so the benchmark's own time per iteration is their sum.
    const auto time = [](std::vector<double>& into, auto&& fn) {
        const auto begin = std::chrono::steady_clock::now();
        fn();
        into.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    };
    for (auto _ : state) {
        const QByteArray offset = QByteArray::number((i % (kSeedRows / kPageRows)) * kPageRows);
        int status = 0;
        time(gatewayUpsert, [&] {
            g_fixture->http.request("POST", "/rest/v1/v2_products?on_conflict=shop_id,firebase_doc_id",
                                    g_fixture->authHeaders + "Prefer: resolution=merge-duplicates,return=minimal\r\n",
                                    productJson(i), &status);
        });
        // Sends the same product as the gateway call just before it, so both sides write the same
        // row.
        time(directUpsert, [&] { runAsCaller(kUpsertSql, "[" + productJson(i) + "]"); });
        time(gatewayPage, [&] {
            g_fixture->http.request("GET",
                                    "/rest/v1/v2_products?select=*&shop_id=eq." + g_fixture->shopId +
                                        "&order=id.asc&offset=" + offset + "&limit=" + QByteArray::number(kPageRows),
                                    g_fixture->authHeaders, {}, &status);
        });
        time(directPage, [&] { runAsCaller(kPageSql + offset, g_fixture->shopId); });
        ++i;
    }
    state.counters["gateway_upsert_us"] = median(gatewayUpsert);
    state.counters["libpq_upsert_us"] = median(directUpsert);
    state.counters["upsert_ratio"] = median(gatewayUpsert) / median(directUpsert);
    state.counters["gateway_page_us"] = median(gatewayPage);
    state.counters["libpq_page_us"] = median(directPage);
    state.counters["page_ratio"] = median(gatewayPage) / median(directPage);
    // Copied out because main prints the summary after this run's State is gone. Medians of 600
    // and 400 microseconds would give 1.5.
    g_interleavedRatio[0] = median(gatewayUpsert) / median(directUpsert);
    g_interleavedRatio[1] = median(gatewayPage) / median(directPage);
}

// Real time is used because the work is largely spent waiting on the server, which this thread's
// CPU time would leave out.
BENCHMARK(BM_GatewayUpsert)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectUpsert)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectUpsertAsCaller)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GatewayPagedRead)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectPagedRead)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectPagedReadAsCaller)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_InterleavedAgainstLibpqAsCaller)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Removes the flags it recognises from argc and argv.
    benchmark::Initialize(&argc, argv);
    Fixture fixture;
    g_fixture = &fixture;
    try {
        fixture.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_gateway_roundtrip: %s\n", e.what());
        return 1;
    }
    // Fills g_seconds and g_interleavedRatio. A benchmark that a filter leaves out keeps its
    // zeros, which the checks below look at before printing.
    benchmark::RunSpecifiedBenchmarks();
    // The medians taken in turns are the measure: the runs one after another weigh a
    // shared machine's changing load on one side only.
    if (g_interleavedRatio[0] > 0)
        std::printf(
            "gateway/libpq as the caller, medians taken in turns: upsert %.2fx, 500-row page %.2fx (target at "
            "most 1.5x)\n",
            g_interleavedRatio[0], g_interleavedRatio[1]);
    if (g_seconds[2] > 0 && g_seconds[5] > 0)
        std::printf(
            "one run after the other: against the same statements as the caller: upsert %.2fx, page %.2fx; "
            "against plain statements: upsert %.2fx, page %.2fx\n",
            g_seconds[0] / g_seconds[2], g_seconds[3] / g_seconds[5], g_seconds[0] / g_seconds[1],
            g_seconds[3] / g_seconds[4]);
    return 0;
}
