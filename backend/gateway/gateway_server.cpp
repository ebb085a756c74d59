#include "gateway_server.h"

#include "http_connection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <stdexcept>

namespace {
// The pool counts as starved once every worker is busy and a request whose caller may
// run it has waited this long for one.
constexpr qint64 kStarvedAfterMs = 1000;

// Every session of the pool: a statement past the time-out is cancelled, and a
// transaction can never be left open for long.
QByteArray sessionSql(int statementTimeoutMs) {
    return "SET statement_timeout = " + QByteArray::number(statementTimeoutMs) +
           "; SET idle_in_transaction_session_timeout = " + QByteArray::number(std::max(statementTimeoutMs, 60000));
}

// A quarter of the workers, at least one.
int quarterOf(int workers) { return std::max(workers / 4, 1); }

std::optional<JwtCodec> idTokenCodec(const QByteArray& key) {
    if (key.isEmpty()) return std::nullopt;
    return JwtCodec(key);
}
} // namespace

GatewayServer::GatewayServer(GatewayConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_auth{JwtCodec(m_config.jwtSecret),
                                                           idTokenCodec(m_config.idTokenKey),
                                                           {},
                                                           m_config.jwtExpirySeconds},
      // A connection for every worker and every thread of costly procedures.
      m_pool(m_config.conninfo, sessionSql(m_config.statementTimeoutMs),
             m_config.workers + quarterOf(m_config.workers)),
      m_router(m_config.publishableKey, m_pool, m_catalogs, m_auth),
      // Costly procedures run on threads of their own, a quarter of the workers' count.
      m_scheduler({m_config.workers,
                   m_config.statementsPerCaller > 0 ? m_config.statementsPerCaller : quarterOf(m_config.workers),
                   quarterOf(m_config.workers)}) {
    m_router.setPageRowCap(m_config.maxRows);
}

GatewayServer::~GatewayServer() {
    m_listener.close();
    // Running requests and access decisions end, and no others start, before what they
    // use and what they answer to goes.
    m_scheduler.stop();
}

void GatewayServer::HubOnItsThread::operator()(RealtimeHub* hub) const {
    // A thread that ends deletes what was left to delete on it.
    hub->deleteLater();
    thread->quit();
    thread->wait();
}

quint16 GatewayServer::start() {
    m_catalogs.reload(*m_pool.acquire());
    if (!m_listener.listen(m_config.host, m_config.port))
        throw std::runtime_error("cannot listen on port " + std::to_string(m_config.port) + ": " +
                                 m_listener.errorString().toStdString());
    const quint16 port = m_listener.serverPort();
    m_auth.issuer = QStringLiteral("http://%1:%2/auth/v1").arg(m_config.host.toString()).arg(port);

    m_realtimeThread.setObjectName(QStringLiteral("realtime"));
    m_realtime.reset(new RealtimeHub(m_pool, m_scheduler, m_catalogs, m_auth.accessTokens, m_config.publishableKey));
    m_realtime->moveToThread(&m_realtimeThread);
    m_realtimeThread.start();
    std::string failure;
    QMetaObject::invokeMethod(
        m_realtime.get(),
        [hub = m_realtime.get(), conninfo = m_config.conninfo, &failure] {
            try {
                hub->start(conninfo);
            } catch (const std::exception& e) {
                failure = e.what();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!failure.empty()) throw std::runtime_error(failure);

    connect(&m_listener, &QTcpServer::newConnection, this, &GatewayServer::acceptConnections);
    return port;
}

void GatewayServer::acceptConnections() {
    while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
        auto* connection = new HttpConnection(socket, m_config.limits, this);
        connect(connection, &QObject::destroyed, &m_freedMemory, &FreedMemory::released);
        connect(connection, &HttpConnection::requestReady, this,
                [this, connection](const HttpCall& call) { dispatch(connection, call); });
        // Queued: the socket moves to the hub's thread only once it has finished
        // announcing the data that asked for the upgrade.
        connect(connection, &HttpConnection::webSocketRequested, this, &GatewayServer::handOverToRealtime,
                Qt::QueuedConnection);
    }
}

void GatewayServer::handOverToRealtime(QTcpSocket* socket) {
    socket->moveToThread(&m_realtimeThread);
    QMetaObject::invokeMethod(
        m_realtime.get(), [hub = m_realtime.get(), socket] { hub->upgrade(socket); }, Qt::QueuedConnection);
}

HttpReply GatewayServer::armFaults(const HttpCall& call) {
    if (call.method == "DELETE") {
        m_faults.clear();
        return HttpReply{204, {}, {}};
    }
    return m_faults.arm(call.body) ? HttpReply{204, {}, {}}
                                   : HttpReply::error({400, "PGRST100", "unknown fault", {}, {}});
}

HttpReply GatewayServer::capPages(const HttpCall& call) {
    if (call.method == "DELETE") {
        m_router.setPageRowCap(m_config.maxRows);
        return HttpReply{204, {}, {}};
    }
    const qint64 rows = QJsonDocument::fromJson(call.body).object().value("rows").toInteger();
    if (rows <= 0) return HttpReply::error({400, "PGRST100", "rows must be positive", {}, {}});
    m_router.setPageRowCap(rows);
    return HttpReply{204, {}, {}};
}

// How the workers fare: "starved" (503) while every one is busy and requests wait
// for one, so that a monitor sees a pool that no longer serves.
HttpReply GatewayServer::health() const {
    const WorkerScheduler::Load load = m_scheduler.load();
    const bool starved = load.busy >= load.workers && load.longestWaitMs >= kStarvedAfterMs;
    const QJsonObject body{{"status", starved ? "starved" : "ok"},
                           {"workers", load.workers},
                           {"busy", load.busy},
                           {"waiting", load.waiting},
                           {"held", load.held},
                           {"costly_busy", load.costlyBusy},
                           {"longest_wait_ms", load.longestWaitMs}};
    return HttpReply::json(starved ? 503 : 200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void GatewayServer::dispatch(HttpConnection* connection, const HttpCall& call) {
    if (call.path == "/health") return connection->respond(health());
    if (m_config.testHooks && call.path == "/__test__/faults") return connection->respond(armFaults(call));
    if (m_config.testHooks && call.path == "/__test__/page_cap") return connection->respond(capPages(call));
    if (m_config.testHooks && call.path == "/__test__/realtime/drop") {
        const int refuseMs = QJsonDocument::fromJson(call.body).object().value("refuse_ms").toInt();
        QMetaObject::invokeMethod(
            m_realtime.get(), [hub = m_realtime.get(), refuseMs] { hub->dropAllSockets(refuseMs); },
            Qt::BlockingQueuedConnection);
        return connection->respond(HttpReply{204, {}, {}});
    }

    const std::optional<FaultInjector::Fault> fault =
        m_config.testHooks ? m_faults.take(call.method, call.path) : std::nullopt;
    QPointer<HttpConnection> target(connection);
    const auto answer = [target](HttpReply reply) {
        if (target) target->respond(reply);
    };
    std::function<HttpReply()> work = [this, call] { return m_router.handle(call); };
    if (fault) {
        switch (fault->mode) {
        case FaultInjector::Mode::DropBefore:
            return connection->abort();
        case FaultInjector::Mode::Fail500:
            return connection->respond(HttpReply::error({500, "XX000", "injected failure", {}, {}}));
        case FaultInjector::Mode::Stall:
            // Held unanswered, then dropped.
            QTimer::singleShot(fault->stallMs, connection, [target] {
                if (target) target->abort();
            });
            return;
        case FaultInjector::Mode::DropAfterCommit:
            return m_scheduler.run<HttpReply>(m_router.turnOf(call), this, work, [target](HttpReply) {
                if (target) target->abort();
            });
        case FaultInjector::Mode::SleepInDatabase:
            work = [this, call, sleepMs = fault->sleepMs] { return m_router.handle(call, sleepMs); };
            break;
        }
    }
    m_scheduler.run<HttpReply>(m_router.turnOf(call), this, work, answer);
}
