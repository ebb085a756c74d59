// The gateway under load and under attack, over loopback:
// - 20 clients, each with a shop of its own, alternating a one-row insert and a page
//   read; 100,000 requests in all, with the gateway's resident memory sampled throughout;
// - the same load in turns with and without one idle realtime socket holding 100
//   channels that see none of it, the same work in every turn;
// - the same load in turns with and without an attack: an anonymous client flooding
//   realtime over as many sockets as one address may open (joins, heartbeats and
//   oversized messages, as fast as it can), and one user running eight slow reads
//   (32 pattern terms over 500,000 products of its shop) again and again, and six users
//   checking their staff passwords, two at once each, again and again; the resident
//   memory before the first flood and after the last one's sockets closed;
// - how fast /health and a plain select answer while another request waits 10 s in the
//   database, and how fast a filter or select nested 10,000 deep is refused;
// - the resident memory after refused oversized and deeply nested requests.
// Turns alternate so that the load of a shared machine falls on both sides alike; each
// reports the machine's load average.
// Needs TAVLEM_TEST_PG (a PostgreSQL server to create a throw-away database on):
//   source scripts/lib/postgres.sh && pg_start_throwaway && build/bench/bench_gateway_load
#include "gateway_http.h"
#include "support/backend_stand_in.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace {
constexpr int kClients = 20;
constexpr int kRequestsPerClient = 5000; // 100,000 in all
constexpr int kRequestsPerTurn = 1000;   // per client, in each turn of a comparison
constexpr int kWarmUpPerClient = 100;

BackendStandIn* g_standIn = nullptr;

struct Session {
    QByteArray headers;
    QByteArray userId;
    QByteArray shopId;
};

// A new anonymous user with its shop, on the given connection.
Session signUp(GatewayHttp& http) {
    int status = 0;
    const QByteArray key = g_standIn->anonKey();
    const QJsonObject session =
        QJsonDocument::fromJson(http.request("POST", "/auth/v1/signup", "apikey: " + key + "\r\n", "{}", &status))
            .object();
    Session out;
    out.headers = "apikey: " + key + "\r\nAuthorization: Bearer " + session.value("access_token").toString().toUtf8() +
                  "\r\nContent-Type: application/json\r\n";
    out.userId = session.value("user").toObject().value("id").toString().toUtf8();
    out.shopId = http.request("POST", "/rest/v1/rpc/v2_ensure_current_shop", out.headers,
                              "{\"p_firebase_user_id\":\"" + out.userId + "\"}", &status)
                     .replace("\"", "");
    return out;
}

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/%1/status").arg(g_standIn->gatewayProcessId()));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The machine's one-minute load average: other work on a shared machine shows here.
double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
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
LoadResult runLoad(int requestsPerClient) {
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
                if (i == kWarmUpPerClient) warmedUp.arrive_and_wait();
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
                if (status != 201 && status != 200) failed = true;
                if (i >= kWarmUpPerClient) mine.push_back(double(timer.nsecsElapsed()) / 1e6);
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
    for (std::thread& client : clients) client.join();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    done = true;
    sampler.join();
    if (failed) throw std::runtime_error("a request under load failed");
    result.rssEndMb = residentMegabytes();
    result.requestsPerSecond = double(latencies.size()) / seconds;
    result.p50Ms = percentile(latencies, 0.50);
    result.p99Ms = percentile(latencies, 0.99);
    return result;
}

void report(benchmark::State& state, const LoadResult& r) {
    state.counters["requests_per_second"] = r.requestsPerSecond;
    state.counters["p50_ms"] = r.p50Ms;
    state.counters["p99_ms"] = r.p99Ms;
    state.counters["rss_start_mb"] = r.rssStartMb;
    state.counters["rss_peak_mb"] = r.rssPeakMb;
    state.counters["rss_end_mb"] = r.rssEndMb;
}

void BM_TwentyClientsOnTheirOwnShops(benchmark::State& state) {
    for (auto _ : state) report(state, runLoad(kRequestsPerClient));
    state.counters["load_average"] = loadAverage();
}

// Runs the load in kTurns pairs, first without and then with `during` running, the same
// work in every turn; reports the medians of each side and the ratio of their rates.
void runTurns(benchmark::State& state, const std::function<void(const std::function<void()>&)>& during) {
    constexpr int kTurns = 3;
    std::vector<double> plainRates, plainP99s, rates, p99s, loads;
    double rssPeakMb = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
        loads.push_back(loadAverage());
        const LoadResult plain = runLoad(kRequestsPerTurn);
        plainRates.push_back(plain.requestsPerSecond);
        plainP99s.push_back(plain.p99Ms);
        during([&] {
            const LoadResult r = runLoad(kRequestsPerTurn);
            rates.push_back(r.requestsPerSecond);
            p99s.push_back(r.p99Ms);
            rssPeakMb = std::max(rssPeakMb, r.rssPeakMb);
        });
        loads.push_back(loadAverage());
    }
    state.counters["plain_requests_per_second"] = percentile(plainRates, 0.5);
    state.counters["plain_p99_ms"] = percentile(plainP99s, 0.5);
    state.counters["requests_per_second"] = percentile(rates, 0.5);
    state.counters["p99_ms"] = percentile(p99s, 0.5);
    state.counters["rate_against_plain"] = percentile(rates, 0.5) / percentile(plainRates, 0.5);
    state.counters["load_average"] = percentile(loads, 0.5);
    // The gateway's resident memory at its highest during the compared turns, and after them.
    state.counters["rss_peak_mb"] = rssPeakMb;
    state.counters["rss_end_mb"] = residentMegabytes();
}

QUrl realtimeUrl() {
    QString url = g_standIn->baseUrl();
    url.replace("http://", "ws://");
    return QUrl(url + "/realtime/v1/websocket?vsn=1.0.0&apikey=" + QString::fromUtf8(g_standIn->anonKey()));
}

QString joinMessage(const QString& topic, const QString& token, const QJsonArray& changes) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"topic", topic},
                                  {"event", "phx_join"},
                                  {"ref", topic},
                                  {"payload", QJsonObject{{"access_token", token},
                                                          {"config", QJsonObject{{"postgres_changes", changes}}}}}})
            .toJson(QJsonDocument::Compact));
}

// An outsider's socket with 100 channels on every product change: all of them are
// filtered out, none reaches it.
void BM_TwentyClientsWithAnIdleRealtimeSocket(benchmark::State& state) {
    GatewayHttp http;
    http.connect(g_standIn->baseUrl());
    const Session outsider = signUp(http);
    QWebSocket socket;
    int replies = 0;
    int changes = 0;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QString event = QJsonDocument::fromJson(text.toUtf8()).object().value("event").toString();
        replies += event == "phx_reply";
        changes += event == "postgres_changes";
    });
    socket.open(realtimeUrl());
    QElapsedTimer waited;
    waited.start();
    while (socket.state() != QAbstractSocket::ConnectedState && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QByteArray token = outsider.headers.mid(outsider.headers.indexOf("Bearer ") + 7).split('\r').value(0);
    const QJsonArray everyProduct{QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "v2_products"}}};
    for (int i = 0; i < 100; ++i)
        socket.sendTextMessage(
            joinMessage(QStringLiteral("realtime:idle-%1").arg(i), QString::fromUtf8(token), everyProduct));
    while (replies < 100 && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (replies < 100) {
        state.SkipWithError("the realtime channels were not joined");
        return;
    }
    for (auto _ : state) runTurns(state, [](const std::function<void()>& load) { load(); });
    QCoreApplication::processEvents();
    state.counters["changes_delivered"] = changes;
}

// The gateway's resident memory once it has served one websocket (the libraries a
// websocket needs are loaded with the first one) and has been quiet since.
double residentMegabytesOnceWebSocketsServed() {
    {
        QWebSocket first;
        first.open(realtimeUrl());
        QElapsedTimer waited;
        waited.start();
        while (first.state() != QAbstractSocket::ConnectedState && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return residentMegabytes();
}

// An anonymous client on a thread of its own, flooding the realtime endpoint over as
// many sockets as one address may open (and ten more): each joins channels of 50
// subscriptions up to what a socket may hold, then sends heartbeats and joins again
// as fast as it can; every round one socket sends an oversized message and is replaced.
class RealtimeFlood {
public:
    RealtimeFlood() {
        m_thread = std::thread([this] { flood(); });
    }
    ~RealtimeFlood() {
        m_stop = true;
        m_thread.join();
    }
    qint64 messagesSent() const { return m_sent; }
    int socketsOpen() const { return m_open; }

private:
    void flood() {
        constexpr int kSockets = 60;
        // A thread of the standard library gets its Qt event dispatcher with its first loop.
        QEventLoop events;
        QJsonArray fifty;
        for (const char* table : {"v2_products", "v2_invoices", "v2_customers", "v2_categories", "v2_shops"})
            for (int i = 0; i < 10; ++i)
                fifty.append(QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", table}});
        const QString key = QString::fromUtf8(g_standIn->anonKey());
        const QString heartbeat = R"({"topic":"phoenix","event":"heartbeat","ref":"hb","payload":{}})";
        const QString oversized = QString(R"({"topic":"phoenix","event":"heartbeat","ref":"x","payload":{"pad":"%1"}})")
                                      .arg(QString(70 * 1024, QChar('x')));
        std::vector<std::unique_ptr<QWebSocket>> sockets(kSockets);
        const auto reopen = [&](int i) {
            sockets[i] = std::make_unique<QWebSocket>();
            sockets[i]->open(realtimeUrl());
        };
        for (int i = 0; i < kSockets; ++i) reopen(i);
        for (quint64 round = 0; !m_stop; ++round) {
            int open = 0;
            for (int i = 0; i < kSockets; ++i) {
                QWebSocket& socket = *sockets[i];
                if (socket.state() == QAbstractSocket::UnconnectedState) {
                    reopen(i);
                    continue;
                }
                if (socket.state() != QAbstractSocket::ConnectedState) continue;
                ++open;
                for (int c = 0; c < 4; ++c)
                    socket.sendTextMessage(joinMessage(QStringLiteral("realtime:flood-%1").arg(c), key, fifty));
                for (int h = 0; h < 20; ++h) socket.sendTextMessage(heartbeat);
                m_sent += 24;
            }
            if (QWebSocket& victim = *sockets[round % kSockets]; victim.state() == QAbstractSocket::ConnectedState) {
                victim.sendTextMessage(oversized);
                ++m_sent;
            }
            m_open = open;
            events.processEvents(QEventLoop::AllEvents, 5);
        }
    }

    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_sent = 0;
    std::atomic<int> m_open = 0;
};

// The gateway's resident memory before a realtime flood of 20 s alone (once it has
// served one websocket), at its highest during it, and once every socket of it has
// closed and the gateway has been quiet.
void BM_MemoryAfterARealtimeFlood(benchmark::State& state) {
    const double before = residentMegabytesOnceWebSocketsServed();
    double peak = before;
    qint64 messages = 0;
    for (auto _ : state) {
        RealtimeFlood flood;
        QElapsedTimer flooding;
        flooding.start();
        while (flooding.elapsed() < 20000) {
            peak = std::max(peak, residentMegabytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        messages = flood.messagesSent();
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double after = residentMegabytes();
    state.counters["flood_messages"] = double(messages);
    state.counters["rss_before_mb"] = before;
    state.counters["rss_peak_mb"] = peak;
    state.counters["rss_after_mb"] = after;
    state.counters["rss_after_against_before"] = after / before;
}

// One user's eight reads at once, each testing 32 patterns that match nothing against
// every one of 500,000 products of its shop, again and again until stopped.
class EightSlowReads {
public:
    explicit EightSlowReads(const Session& user) {
        QStringList terms;
        for (int i = 0; i < 32; ++i) terms.append(QStringLiteral("name.like.*zz%1*").arg(i));
        const QByteArray target = "/rest/v1/v2_products?select=id&limit=10&or=(" + terms.join(',').toUtf8() + ")";
        for (int i = 0; i < 8; ++i) {
            m_threads.emplace_back([this, user, target] {
                GatewayHttp http;
                http.connect(g_standIn->baseUrl());
                while (!m_stop) {
                    int status = 0;
                    QElapsedTimer timer;
                    timer.start();
                    http.request("GET", target, user.headers, {}, &status);
                    std::lock_guard lock(m_mutex);
                    m_readMs.push_back(double(timer.elapsed()));
                    m_failed += status != 200;
                }
            });
        }
    }
    ~EightSlowReads() {
        m_stop = true;
        for (std::thread& thread : m_threads) thread.join();
    }
    // Reads done so far, the median time a read took (waiting its turn included), and
    // how many were cut off by the statement time-out.
    std::tuple<size_t, double, int> done() const {
        std::lock_guard lock(m_mutex);
        return {m_readMs.size(), percentile(m_readMs, 0.5), m_failed};
    }

private:
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    std::vector<double> m_readMs;
    int m_failed = 0;
};

// Six users, each with a shop and a staff account derived with the most rounds the
// server accepts, each checking the right password twice at once, again and again
// until stopped (the right password never locks the account).
class PasswordCheckBurst {
public:
    static constexpr int kUsers = 6;
    static constexpr int kRounds = 200000;

    PasswordCheckBurst() {
        const QByteArray salt("sixteen-byte-slt");
        const QByteArray key =
            QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "secret1", salt, kRounds, 32);
        GatewayHttp http;
        http.connect(g_standIn->baseUrl());
        for (int i = 0; i < kUsers; ++i) {
            Session user = signUp(http);
            const QByteArray account = user.shopId + "-staff";
            int status = 0;
            http.request("POST", "/rest/v1/v2_shared_device_accounts", user.headers,
                         QJsonDocument(QJsonObject{{"id", QString::fromUtf8(account)},
                                                   {"shop_id", QString::fromUtf8(user.shopId)},
                                                   {"display_name", "staff"},
                                                   {"username", "staff"},
                                                   {"username_normalized", "staff"},
                                                   {"password_salt", QString::fromLatin1(salt.toBase64())},
                                                   {"password_hash", QString::fromLatin1(key.toBase64())},
                                                   {"password_iterations", kRounds}})
                             .toJson(QJsonDocument::Compact),
                         &status);
            if (status != 201) throw std::runtime_error("the staff account was refused: " + std::to_string(status));
            m_checks.push_back({user.headers, "{\"p_shop_id\":\"" + user.shopId + "\",\"p_account_id\":\"" + account +
                                                  "\",\"p_password\":\"secret1\"}"});
        }
    }
    ~PasswordCheckBurst() { stop(); }

    void start() {
        m_stop = false;
        for (const Check& check : m_checks)
            for (int i = 0; i < 2; ++i)
                m_threads.emplace_back([this, check] {
                    GatewayHttp http;
                    http.connect(g_standIn->baseUrl());
                    while (!m_stop) {
                        int status = 0;
                        const QByteArray answer = http.request("POST", "/rest/v1/rpc/v2_check_shared_device_password",
                                                               check.headers, check.body, &status);
                        if (status != 200 || answer != "true") ++m_refused;
                        ++m_done;
                    }
                });
    }
    void stop() {
        m_stop = true;
        for (std::thread& thread : m_threads) thread.join();
        m_threads.clear();
    }
    qint64 done() const { return m_done; }
    qint64 refused() const { return m_refused; }

private:
    struct Check {
        QByteArray headers;
        QByteArray body;
    };
    std::vector<Check> m_checks;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_done = 0;
    std::atomic<qint64> m_refused = 0;
};

// The 20 clients in turns with and without the three attacks running at once; the
// gateway's resident memory before the first flood and once the last one's sockets
// have closed.
void BM_TwentyClientsUnderAttack(benchmark::State& state) {
    GatewayHttp http;
    http.connect(g_standIn->baseUrl());
    const Session heavy = signUp(http);
    PasswordCheckBurst checks;
    // Straight into the table, with its triggers off: the realtime feed is not what is measured here.
    g_standIn->sql(
        "DO $$ BEGIN PERFORM set_config('session_replication_role', 'replica', true); "
        "INSERT INTO v2_products (id, shop_id, name) SELECT shop || '-' || g, shop, md5(g::text) "
        "FROM generate_series(1, 500000) g, (SELECT '" +
        QString::fromUtf8(heavy.shopId) + "'::text AS shop) s; END $$");
    g_standIn->sql("ANALYZE v2_products");
    qint64 floodMessages = 0;
    int floodSockets = 0;
    size_t slowReads = 0;
    double slowReadMs = 0;
    int slowReadsCut = 0;
    double rssBeforeFloodMb = 0;
    double rssAfterFloodMb = 0;
    for (auto _ : state) {
        runTurns(state, [&](const std::function<void()>& load) {
            if (rssBeforeFloodMb == 0) rssBeforeFloodMb = residentMegabytesOnceWebSocketsServed();
            {
                RealtimeFlood flood;
                EightSlowReads reads(heavy);
                checks.start();
                load();
                checks.stop();
                floodMessages += flood.messagesSent();
                floodSockets = std::max(floodSockets, flood.socketsOpen());
                std::tie(slowReads, slowReadMs, slowReadsCut) = reads.done();
            }
            // Every flood socket is closed; the gateway gives back what they held once quiet.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            rssAfterFloodMb = residentMegabytes();
        });
    }
    state.counters["password_checks"] = double(checks.done());
    state.counters["password_checks_refused"] = double(checks.refused());
    state.counters["rss_before_flood_mb"] = rssBeforeFloodMb;
    state.counters["rss_after_flood_mb"] = rssAfterFloodMb;
    state.counters["rss_after_against_before"] = rssAfterFloodMb / rssBeforeFloodMb;
    state.counters["flood_messages"] = double(floodMessages);
    state.counters["flood_sockets_open"] = floodSockets;
    state.counters["slow_reads_last_turn"] = double(slowReads);
    state.counters["slow_read_median_ms"] = slowReadMs;
    state.counters["slow_reads_timed_out"] = slowReadsCut;
}

void BM_AnswersWhileARequestWaitsInTheDatabase(benchmark::State& state) {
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
        while (g_standIn
                       ->sql("SELECT count(*) AS n FROM pg_stat_activity WHERE query LIKE 'SELECT pg_sleep%' "
                             "AND state = 'active'")
                       .value(0)
                       .value("n")
                       .toInt() == 0 &&
               waited.elapsed() < 10000)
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

void BM_RefusingNestingTenThousandDeep(benchmark::State& state) {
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
        for (const QByteArray& query : queries) {
            int status = 0;
            QElapsedTimer timer;
            timer.start();
            http.request("GET", "/rest/v1/v2_products?" + query, session.headers, {}, &status);
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (status != 400) throw std::runtime_error("nesting was not refused: " + std::to_string(status));
        }
    }
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["max_ms"] = percentile(latencies, 1.0);
}

// What refused requests leave behind: the resident memory before and after 20 bodies
// of 12 MiB and 100 deeply nested selects.
void BM_MemoryAfterRefusedRequests(benchmark::State& state) {
    GatewayHttp http;
    http.connect(g_standIn->baseUrl());
    const Session session = signUp(http);
    const QByteArray body = "[" + QByteArray(12 * 1024 * 1024, ' ') + "]";
    const QByteArray nested =
        "/rest/v1/v2_products?select=" + QByteArray("a(").repeated(10000) + "id" + QByteArray(")").repeated(10000);
    state.counters["rss_before_mb"] = residentMegabytes();
    for (auto _ : state) {
        int status = 0;
        for (int i = 0; i < 20; ++i) {
            http.request("POST", "/rest/v1/v2_products", session.headers, body, &status);
            if (status != 413) throw std::runtime_error("an oversized body was not refused: " + std::to_string(status));
        }
        for (int i = 0; i < 100; ++i) http.request("GET", nested, session.headers, {}, &status);
    }
    state.counters["rss_after_mb"] = residentMegabytes();
}

BENCHMARK(BM_TwentyClientsOnTheirOwnShops)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TwentyClientsWithAnIdleRealtimeSocket)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MemoryAfterARealtimeFlood)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TwentyClientsUnderAttack)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_AnswersWhileARequestWaitsInTheDatabase)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RefusingNestingTenThousandDeep)->Iterations(25)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryAfterRefusedRequests)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BackendStandIn standIn;
    g_standIn = &standIn;
    try {
        standIn.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_gateway_load: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
