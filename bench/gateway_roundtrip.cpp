// Gateway round trips over loopback against the same statements sent straight through
// libpq. Needs TAVLEM_TEST_PG (a PostgreSQL server to create a throw-away database on):
//   source scripts/lib/postgres.sh && pg_start_throwaway && build/bench/bench_gateway_roundtrip
#include "bench_programs.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <chrono>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>

namespace {
constexpr int kRequests = 1000;
constexpr int kPageRows = 500;
constexpr int kSeedRows = 2000;

// A keep-alive HTTP/1.1 connection read and written with blocking calls, so that the
// numbers measure the gateway and not a client's event loop.
class RawHttp {
public:
    void connect(quint16 port)
    {
        m_socket.connectToHost("127.0.0.1", port);
        if (!m_socket.waitForConnected(5000))
            throw std::runtime_error("cannot connect to the gateway");
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }

    QByteArray request(const QByteArray &verb, const QByteArray &target, const QByteArray &headers, const QByteArray &body,
                       int *status)
    {
        QByteArray message = verb + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                             "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        m_socket.write(message);
        m_socket.flush();
        QByteArray buffer;
        qsizetype headerEnd = -1;
        while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
            if (!m_socket.waitForReadyRead(10000))
                throw std::runtime_error("gateway did not answer");
            buffer += m_socket.readAll();
        }
        const QByteArray head = buffer.left(headerEnd);
        *status = head.mid(9, 3).toInt();
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        QByteArray bodyOut = buffer.mid(headerEnd + 4);
        while (bodyOut.size() < length) {
            if (!m_socket.waitForReadyRead(10000))
                throw std::runtime_error("gateway body cut short");
            bodyOut += m_socket.readAll();
        }
        return bodyOut;
    }

private:
    QTcpSocket m_socket;
};

struct Fixture {
    QByteArray serverConninfo;
    QByteArray dbName = "tavlem_bench_" + QByteArray::number(QCoreApplication::applicationPid());
    QByteArray dbConninfo;
    std::unique_ptr<QProcess> gateway;
    RawHttp http;
    QByteArray authHeaders;
    QByteArray shopId;
    QByteArray userId;
    PGconn *direct = nullptr;

    void exec(PGconn *conn, const QByteArray &sql)
    {
        PGresult *res = PQexec(conn, sql.constData());
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
        const std::string message = PQresultErrorMessage(res);
        PQclear(res);
        if (!ok)
            throw std::runtime_error(message);
    }

    void start()
    {
        serverConninfo = qgetenv("TAVLEM_TEST_PG");
        if (serverConninfo.isEmpty())
            throw std::runtime_error("TAVLEM_TEST_PG is not set");
        PGconn *server = PQconnectdb(serverConninfo.constData());
        if (PQstatus(server) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(server));
        exec(server, "CREATE DATABASE " + dbName);
        PQfinish(server);
        dbConninfo = serverConninfo + " dbname=" + dbName;

        const QByteArray key = "bench-key";
        gateway = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVLEM_JWT_SECRET", "bench-secret-bench-secret-bench-secret-0123");
        env.insert("TAVLEM_BACKEND_KEY", key);
        env.insert("TAVLEM_BACKEND_DB", QString::fromUtf8(dbConninfo));
        gateway->setProcessEnvironment(env);
        gateway->start(gatewayExecutable(), {"--port", "0", "--migrate"});
        QByteArray out;
        while (!out.contains('\n')) {
            if (!gateway->waitForReadyRead(60000))
                throw std::runtime_error("gateway did not start: " + gateway->readAllStandardError().toStdString());
            out += gateway->readAllStandardOutput();
        }
        http.connect(quint16(out.mid(13).trimmed().toUInt()));

        int status = 0;
        const QJsonObject session =
            QJsonDocument::fromJson(http.request("POST", "/auth/v1/signup", "apikey: " + key + "\r\n", "{}", &status)).object();
        authHeaders = "apikey: " + key + "\r\nAuthorization: Bearer " + session.value("access_token").toString().toUtf8() +
                      "\r\nContent-Type: application/json\r\n";
        userId = session.value("user").toObject().value("id").toString().toUtf8();
        shopId = http.request("POST", "/rest/v1/rpc/v2_ensure_current_shop", authHeaders,
                              "{\"p_firebase_user_id\":\"" + userId + "\"}", &status).replace("\"", "");

        direct = PQconnectdb(dbConninfo.constData());
        exec(direct, "INSERT INTO v2_products (id, shop_id, name, price_sell, count) SELECT 'seed-' || lpad(i::text, 5, '0'), '" +
                         shopId + "', 'product ' || i, i, i FROM generate_series(1, " + QByteArray::number(kSeedRows) + ") i");
    }

    void stop()
    {
        if (direct)
            PQfinish(direct);
        if (gateway) {
            gateway->kill();
            gateway->waitForFinished();
        }
        PGconn *server = PQconnectdb(serverConninfo.constData());
        exec(server, "DROP DATABASE IF EXISTS " + dbName + " WITH (FORCE)");
        PQfinish(server);
    }
};

Fixture *g_fixture = nullptr;
double g_seconds[5] = {0, 0, 0, 0, 0}; // gateway upsert, direct upsert, gateway read, direct read, direct read as caller

QByteArray productJson(int i)
{
    return "{\"shop_id\":\"" + g_fixture->shopId + "\",\"firebase_doc_id\":\"doc-" + QByteArray::number(i % 100) +
           "\",\"name\":\"bench " + QByteArray::number(i) + "\",\"price_sell\":" + QByteArray::number(i) + "}";
}

template <typename Fn>
void timed(benchmark::State &state, double *slot, Fn &&fn)
{
    int i = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state)
        fn(i++);
    *slot = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["requests_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GatewayUpsert(benchmark::State &state)
{
    timed(state, &g_seconds[0], [](int i) {
        int status = 0;
        g_fixture->http.request("POST", "/rest/v1/v2_products?on_conflict=shop_id,firebase_doc_id",
                                g_fixture->authHeaders + "Prefer: resolution=merge-duplicates,return=minimal\r\n",
                                productJson(i), &status);
        if (status != 201)
            throw std::runtime_error("upsert failed: " + std::to_string(status));
    });
}

void BM_DirectUpsert(benchmark::State &state)
{
    timed(state, &g_seconds[1], [](int i) {
        const QByteArray json = "[" + productJson(i) + "]";
        const char *values[] = {json.constData()};
        PGresult *res = PQexecParams(g_fixture->direct,
                                     "INSERT INTO v2_products (shop_id, firebase_doc_id, name, price_sell) "
                                     "SELECT shop_id, firebase_doc_id, name, price_sell FROM json_populate_recordset(NULL::v2_products, $1::json) "
                                     "ON CONFLICT (shop_id, firebase_doc_id) DO UPDATE SET name = EXCLUDED.name, price_sell = EXCLUDED.price_sell",
                                     1, nullptr, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
        if (!ok)
            throw std::runtime_error("direct upsert failed");
    });
}

void BM_GatewayPagedRead(benchmark::State &state)
{
    timed(state, &g_seconds[2], [](int i) {
        int status = 0;
        const QByteArray offset = QByteArray::number((i % (kSeedRows / kPageRows)) * kPageRows);
        const QByteArray body = g_fixture->http.request(
            "GET", "/rest/v1/v2_products?select=*&shop_id=eq." + g_fixture->shopId + "&order=id.asc&offset=" + offset +
                       "&limit=" + QByteArray::number(kPageRows),
            g_fixture->authHeaders, {}, &status);
        if (status != 200 || body.size() < 1000)
            throw std::runtime_error("read failed");
    });
}

void BM_DirectPagedRead(benchmark::State &state)
{
    timed(state, &g_seconds[3], [](int i) {
        const QByteArray offset = QByteArray::number((i % (kSeedRows / kPageRows)) * kPageRows);
        const char *values[] = {g_fixture->shopId.constData(), offset.constData()};
        PGresult *res = PQexecParams(g_fixture->direct,
                                     "SELECT * FROM v2_products WHERE shop_id = $1 ORDER BY id LIMIT 500 OFFSET $2::bigint",
                                     2, nullptr, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == kPageRows;
        PQclear(res);
        if (!ok)
            throw std::runtime_error("direct read failed");
    });
}

// What the gateway sends for a page, sent through libpq: in one pipelined round trip,
// the caller's role and claims, the select under the row policies, and the commit.
void BM_DirectPagedReadAsCaller(benchmark::State &state)
{
    timed(state, &g_seconds[4], [](int i) {
        PGconn *conn = g_fixture->direct;
        const QByteArray offset = QByteArray::number((i % (kSeedRows / kPageRows)) * kPageRows);
        const QByteArray claims = "{\"sub\":\"" + g_fixture->userId + "\",\"role\":\"authenticated\"}";
        const QByteArray select = "SELECT _t0.* FROM public.\"v2_products\" AS _t0 WHERE _t0.\"shop_id\" = $1::text "
                                  "ORDER BY _t0.\"id\" ASC LIMIT 500 OFFSET " + offset;
        const char *setup[] = {"authenticated", claims.constData()};
        const char *values[] = {g_fixture->shopId.constData()};
        PQenterPipelineMode(conn);
        PQsendQueryParams(conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
        PQsendQueryParams(conn, "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true)", 2,
                          nullptr, setup, nullptr, nullptr, 0);
        PQsendQueryParams(conn, select.constData(), 1, nullptr, values, nullptr, nullptr, 0);
        PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
        PQpipelineSync(conn);
        int rows = -1;
        bool ok = true;
        for (int statement = 0; statement < 4; ++statement) {
            PGresult *res = PQgetResult(conn);
            ok = ok && (PQresultStatus(res) == PGRES_TUPLES_OK || PQresultStatus(res) == PGRES_COMMAND_OK);
            if (statement == 2)
                rows = PQntuples(res);
            PQclear(res);
            PQclear(PQgetResult(conn)); // the end of this statement's results
        }
        PQclear(PQgetResult(conn)); // the synchronisation point
        PQexitPipelineMode(conn);
        // A page the row policies emptied would measure nothing.
        if (!ok || rows != kPageRows)
            throw std::runtime_error("direct read as the caller failed");
    });
}

BENCHMARK(BM_GatewayUpsert)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectUpsert)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GatewayPagedRead)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectPagedRead)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectPagedReadAsCaller)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Fixture fixture;
    g_fixture = &fixture;
    try {
        fixture.start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_gateway_roundtrip: %s\n", e.what());
        fixture.stop();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    fixture.stop();
    if (g_seconds[1] > 0 && g_seconds[3] > 0 && g_seconds[4] > 0)
        std::printf("gateway/libpq time ratio: upsert %.2fx, paged read %.2fx against plain rows, %.2fx against the "
                    "same statements as the caller (target at most 2x)\n",
                    g_seconds[0] / g_seconds[1], g_seconds[2] / g_seconds[3], g_seconds[2] / g_seconds[4]);
    return 0;
}
