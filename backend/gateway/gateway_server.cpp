#include "gateway_server.h"

#include "http_connection.h"
#include "off_thread.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <stdexcept>

namespace {
// Every session of the pool: a statement past the time-out is cancelled, and a
// transaction can never be left open for long.
QByteArray sessionSql(int statementTimeoutMs)
{
    return "SET statement_timeout = " + QByteArray::number(statementTimeoutMs) +
           "; SET idle_in_transaction_session_timeout = " + QByteArray::number(std::max(statementTimeoutMs, 60000));
}

std::optional<JwtCodec> idTokenCodec(const QByteArray &key)
{
    if (key.isEmpty())
        return std::nullopt;
    return JwtCodec(key);
}
} // namespace

GatewayServer::GatewayServer(GatewayConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)),
      m_auth{JwtCodec(m_config.jwtSecret), idTokenCodec(m_config.idTokenKey), {}, m_config.jwtExpirySeconds},
      m_pool(m_config.conninfo, sessionSql(m_config.statementTimeoutMs), m_config.workers),
      m_router(m_config.publishableKey, m_pool, m_catalogs, m_auth),
      m_webSockets(QStringLiteral("tavlem-backend"), QWebSocketServer::NonSecureMode)
{
    m_workers.setMaxThreadCount(std::max(m_config.workers, 1));
    m_workers.setExpiryTimeout(-1);
}

GatewayServer::~GatewayServer()
{
    m_listener.close();
    m_workers.waitForDone();
}

quint16 GatewayServer::start()
{
    m_catalogs.reload(*m_pool.acquire());
    if (!m_listener.listen(m_config.host, m_config.port))
        throw std::runtime_error("cannot listen on port " + std::to_string(m_config.port) + ": " +
                                 m_listener.errorString().toStdString());
    const quint16 port = m_listener.serverPort();
    m_auth.issuer = QStringLiteral("http://%1:%2/auth/v1").arg(m_config.host.toString()).arg(port);
    m_realtime = std::make_unique<RealtimeHub>(m_pool, m_workers, m_catalogs, m_auth.accessTokens,
                                               m_config.publishableKey);
    m_realtime->start(m_config.conninfo);
    connect(&m_listener, &QTcpServer::newConnection, this, &GatewayServer::acceptConnections);
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        while (m_webSockets.hasPendingConnections())
            m_realtime->accept(std::unique_ptr<QWebSocket>(m_webSockets.nextPendingConnection()));
    });
    return port;
}

void GatewayServer::acceptConnections()
{
    while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
        auto *connection = new HttpConnection(socket, m_config.limits, this);
        connect(connection, &HttpConnection::requestReady, this,
                [this, connection](const HttpCall &call) { dispatch(connection, call); });
        connect(connection, &HttpConnection::webSocketRequested, this,
                [this](QTcpSocket *upgraded) { m_webSockets.handleConnection(upgraded); });
    }
}

HttpReply GatewayServer::armFaults(const HttpCall &call)
{
    if (call.method == "DELETE") {
        m_faults.clear();
        return HttpReply{204, {}, {}};
    }
    return m_faults.arm(call.body) ? HttpReply{204, {}, {}}
                                   : HttpReply::error({400, "PGRST100", "unknown fault", {}, {}});
}

void GatewayServer::dispatch(HttpConnection *connection, const HttpCall &call)
{
    if (call.path == "/health")
        return connection->respond(HttpReply::json(200, R"({"status":"ok"})"));
    if (m_config.testHooks && call.path == "/__test__/faults")
        return connection->respond(armFaults(call));

    const std::optional<FaultInjector::Fault> fault =
        m_config.testHooks ? m_faults.take(call.method, call.path) : std::nullopt;
    QPointer<HttpConnection> target(connection);
    const auto answer = [target](HttpReply reply) {
        if (target)
            target->respond(reply);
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
                if (target)
                    target->abort();
            });
            return;
        case FaultInjector::Mode::DropAfterCommit:
            return runOffThread<HttpReply>(m_workers, this, work, [target](HttpReply) {
                if (target)
                    target->abort();
            });
        case FaultInjector::Mode::SleepInDatabase:
            work = [this, call, sleepMs = fault->sleepMs] { return m_router.handle(call, sleepMs); };
            break;
        }
    }
    runOffThread<HttpReply>(m_workers, this, work, answer);
}
