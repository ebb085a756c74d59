// The gateway under load and under attack, over loopback:
// - 20 clients, each with a shop of its own, alternating a one-row insert and a page
//   read; 100,000 requests in all, with the gateway's resident memory sampled throughout;
// - the same load while one idle realtime socket holds 100 channels that see none of it;
// - how fast /health and a plain select answer while another request waits 10 s in the
//   database, and how fast a filter or select nested 10,000 deep is refused;
// - the resident memory after refused oversized and deeply nested requests.
// Needs TAVLEM_TEST_PG (a PostgreSQL server to create a throw-away database on):
//   source scripts/lib/postgres.sh && pg_start_throwaway && build/bench/bench_gateway_load
#include "gateway_http.h"
#include "support/backend_stand_in.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr int kClients = 20;
constexpr int kRequestsPerClient = 5000; // 100,000 in all
constexpr int kWarmUpPerClient = 100;

BackendStandIn *g_standIn = nullptr;
double g_plainRate = 0;

struct Session {
    QByteArray headers;
    QByteArray userId;
    QByteArray shopId;
};

// A new anonymous user with its shop, on the given connection.
Session signUp(GatewayHttp &http)
{
    int status = 0;
    const QByteArray key = g_standIn->anonKey();
    const QJsonObject session =
        QJsonDocument::fromJson(http.request("POST", "/auth/v1/signup", "apikey: " + key + "\r\n", "{}", &status)).object();
    Session out;
    out.headers = "apikey: " + key + "\r\nAuthorization: Bearer " + session.value("access_token").toString().toUtf8() +
                  "\r\nContent-Type: application/json\r\n";
    out.userId = session.value("user").toObject().value("id").toString().toUtf8();
    out.shopId = http.request("POST", "/rest/v1/rpc/v2_ensure_current_shop", out.headers,
                              "{\"p_firebase_user_id\":\"" + out.userId + "\"}", &status).replace("\"", "");
    return out;
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/%1/status").arg(g_standIn->gatewayProcessId()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

struct LoadResult {
    double requestsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double rssStartMb = 0;
    double rssPeakMb = 0;
    double rssEndMb = 0;
};

// kClients threads, each on its own connection and shop: insert, read, insert, read...
LoadResult runLoad(int requestsPerClient)
{
    std::latch signedUp(kClients + 1);
    std::latch warmedUp(kClients + 1);
    std::mutex merge;
    std::vector<double> latencies;
    std::atomic<bool> failed = false;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            GatewayHttp http;
            http.connect(g_standIn->baseUrl());
            const Session session = signUp(http);
            const QByteArray page = "/rest/v1/v2_products?select=id,name,price_sell&shop_id=eq." + session.shopId +
                                    "&order=created_at.desc&limit=20";
            signedUp.count_down();
            std::vector<double> mine;
            mine.reserve(size_t(requestsPerClient));
            for (int i = 0; i < kWarmUpPerClient + requestsPerClient; ++i) {
                if (i == kWarmUpPerClient)
                    warmedUp.arrive_and_wait();
                QElapsedTimer timer;
                timer.start();
                int status = 0;
                if (i % 2 == 0)
                    http.request("POST", "/rest/v1/v2_products", session.headers + "Prefer: return=minimal\r\n",
                                 "{\"shop_id\":\"" + session.shopId + "\",\"name\":\"p " + QByteArray::number(c) + '-' +
                                     QByteArray::number(i) + "\",\"price_sell\":" + QByteArray::number(i) + "}",
                                 &status);
                else
                    http.request("GET", page, session.headers, {}, &status);
                if (status != 201 && status != 200)
                    failed = true;
                if (i >= kWarmUpPerClient)
                    mine.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
            std::lock_guard lock(merge);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    signedUp.arrive_and_wait();
    warmedUp.arrive_and_wait();
    LoadResult result;
    result.rssStartMb = residentMegabytes();
    QElapsedTimer wall;
    wall.start();
    std::atomic<bool> done = false;
    std::thread sampler([&] {
        while (!done) {
            result.rssPeakMb = std::max(result.rssPeakMb, residentMegabytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    for (std::thread &client : clients)
        client.join();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    done = true;
    sampler.join();
    if (failed)
        throw std::runtime_error("a request under load failed");
    result.rssEndMb = residentMegabytes();
    result.requestsPerSecond = double(latencies.size()) / seconds;
    result.p50Ms = percentile(latencies, 0.50);
    result.p99Ms = percentile(latencies, 0.99);
    return result;
}

void report(benchmark::State &state, const LoadResult &r)
{
    state.counters["requests_per_second"] = r.requestsPerSecond;
    state.counters["p50_ms"] = r.p50Ms;
    state.counters["p99_ms"] = r.p99Ms;
    state.counters["rss_start_mb"] = r.rssStartMb;
    state.counters["rss_peak_mb"] = r.rssPeakMb;
    state.counters["rss_end_mb"] = r.rssEndMb;
}

void BM_TwentyClientsOnTheirOwnShops(benchmark::State &state)
{
    for (auto _ : state) {
        const LoadResult r = runLoad(kRequestsPerClient);
        g_plainRate = r.requestsPerSecond;
        report(state, r);
    }
}

// An outsider's socket with 100 channels on every product change: all of them are
// filtered out, none reaches it.
void BM_TwentyClientsWithAnIdleRealtimeSocket(benchmark::State &state)
{
    GatewayHttp http;
    http.connect(g_standIn->baseUrl());
    const Session outsider = signUp(http);
    QWebSocket socket;
    int replies = 0;
    int changes = 0;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString &text) {
        const QString event = QJsonDocument::fromJson(text.toUtf8()).object().value("event").toString();
        replies += event == "phx_reply";
        changes += event == "postgres_changes";
    });
    QString url = g_standIn->baseUrl();
    url.replace("http://", "ws://");
    socket.open(QUrl(url + "/realtime/v1/websocket?vsn=1.0.0&apikey=" + QString::fromUtf8(g_standIn->anonKey())));
    QElapsedTimer waited;
    waited.start();
    while (socket.state() != QAbstractSocket::ConnectedState && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QByteArray token = outsider.headers.mid(outsider.headers.indexOf("Bearer ") + 7).split('\r').value(0);
    for (int i = 0; i < 100; ++i) {
        const QJsonObject change{{"event", "*"}, {"schema", "public"}, {"table", "v2_products"}};
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{
            {"topic", QStringLiteral("realtime:idle-%1").arg(i)}, {"event", "phx_join"}, {"ref", QString::number(i)},
            {"payload", QJsonObject{{"access_token", QString::fromUtf8(token)},
                                    {"config", QJsonObject{{"postgres_changes", QJsonArray{change}}}}}}}).toJson(QJsonDocument::Compact)));
    }
    while (replies < 100 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (replies < 100) {
        state.SkipWithError("the realtime channels were not joined");
        return;
    }
    for (auto _ : state) {
        const LoadResult r = runLoad(kRequestsPerClient / 5);
        report(state, r);
        if (g_plainRate > 0)
            state.counters["rate_against_no_socket"] = r.requestsPerSecond / g_plainRate;
    }
    QCoreApplication::processEvents();
    state.counters["changes_delivered"] = changes;
}

void BM_AnswersWhileARequestWaitsInTheDatabase(benchmark::State &state)
{
    GatewayHttp http;
    http.connect(g_standIn->baseUrl());
    const Session session = signUp(http);
    for (auto _ : state) {
        g_standIn->armFault(QJsonObject{{"mode", "sleep"}, {"path", "/rest/v1/v2_categories"}, {"sleep_ms", 10000}});
        std::atomic<bool> sleeperAnswered = false;
        std::thread sleeper([&] {
            GatewayHttp own;
            own.connect(g_standIn->baseUrl());
            int status = 0;
            own.request("GET", "/rest/v1/v2_categories", session.headers, {}, &status);
            sleeperAnswered = true;
        });
        QElapsedTimer waited;
        waited.start();
        while (g_standIn->sql("SELECT count(*) AS n FROM pg_stat_activity WHERE query LIKE 'SELECT pg_sleep%' "
                              "AND state = 'active'").value(0).value("n").toInt() == 0 && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<double> health, select;
        for (int i = 0; i < 20; ++i) {
            int status = 0;
            QElapsedTimer timer;
            timer.start();
            http.request("GET", "/health", session.headers, {}, &status);
            health.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            http.request("GET", "/rest/v1/v2_shops?select=id,shop_name", session.headers, {}, &status);
            select.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        state.counters["health_median_ms"] = percentile(health, 0.5);
        state.counters["health_max_ms"] = percentile(health, 1.0);
        state.counters["select_median_ms"] = percentile(select, 0.5);
        state.counters["select_max_ms"] = percentile(select, 1.0);
        // 0: every answer above came while the other request still waited.
        state.counters["sleeper_answered_meanwhile"] = sleeperAnswered.load();
        sleeper.join();
    }
}

void BM_RefusingNestingTenThousandDeep(benchmark::State &state)
{
    GatewayHttp http;
    http.connect(g_standIn->baseUrl());
    const Session session = signUp(http);
    constexpr int kDeep = 10000;
    const QList<QByteArray> queries{
        "or=(" + QByteArray("or(").repeated(kDeep) + "id.eq.1" + QByteArray(")").repeated(kDeep) + ")",
        "and=(" + QByteArray("and(").repeated(kDeep) + "id.eq.1" + QByteArray(")").repeated(kDeep) + ")",
        "id=" + QByteArray("not.").repeated(kDeep) + "eq.1",
        "select=" + QByteArray("a(").repeated(kDeep) + "id" + QByteArray(")").repeated(kDeep),
    };
    std::vector<double> latencies;
    for (auto _ : state) {
        for (const QByteArray &query : queries) {
            int status = 0;
            QElapsedTimer timer;
            timer.start();
            http.request("GET", "/rest/v1/v2_products?" + query, session.headers, {}, &status);
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (status != 400)
                throw std::runtime_error("nesting was not refused: " + std::to_string(status));
        }
    }
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["max_ms"] = percentile(latencies, 1.0);
}

// What refused requests leave behind: the resident memory before and after 20 bodies
// of 12 MiB and 100 deeply nested selects.
void BM_MemoryAfterRefusedRequests(benchmark::State &state)
{
    GatewayHttp http;
    http.connect(g_standIn->baseUrl());
    const Session session = signUp(http);
    const QByteArray body = "[" + QByteArray(12 * 1024 * 1024, ' ') + "]";
    const QByteArray nested = "/rest/v1/v2_products?select=" + QByteArray("a(").repeated(10000) + "id" +
                              QByteArray(")").repeated(10000);
    state.counters["rss_before_mb"] = residentMegabytes();
    for (auto _ : state) {
        int status = 0;
        for (int i = 0; i < 20; ++i) {
            http.request("POST", "/rest/v1/v2_products", session.headers, body, &status);
            if (status != 413)
                throw std::runtime_error("an oversized body was not refused: " + std::to_string(status));
        }
        for (int i = 0; i < 100; ++i)
            http.request("GET", nested, session.headers, {}, &status);
    }
    state.counters["rss_after_mb"] = residentMegabytes();
}

BENCHMARK(BM_TwentyClientsOnTheirOwnShops)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TwentyClientsWithAnIdleRealtimeSocket)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_AnswersWhileARequestWaitsInTheDatabase)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RefusingNestingTenThousandDeep)->Iterations(25)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryAfterRefusedRequests)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BackendStandIn standIn;
    g_standIn = &standIn;
    try {
        standIn.start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_gateway_load: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
