#include "gateway_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <stdexcept>

namespace {
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    default: return "OTHER";
    }
}

HttpReply unauthorized(const QByteArray &code, const QString &message)
{
    return HttpReply::error({401, code, message, {}, {}});
}
} // namespace

GatewayServer::GatewayServer(GatewayConfig config, QObject *parent)
    : QAbstractHttpServer(parent), m_config(std::move(config)), m_accessTokens(m_config.jwtSecret),
      m_rest(m_db, m_catalog)
{
}

quint16 GatewayServer::start()
{
    m_db.open(m_config.conninfo);
    m_catalog.load(m_db);
    std::optional<JwtCodec> idTokens;
    if (!m_config.idTokenKey.isEmpty())
        idTokens.emplace(m_config.idTokenKey);
    const quint16 port = listen(m_config.host, m_config.port);
    if (port == 0)
        throw std::runtime_error("cannot listen on port " + std::to_string(m_config.port));
    const QString issuer = QStringLiteral("http://%1:%2/auth/v1").arg(m_config.host.toString()).arg(port);
    m_auth = std::make_unique<AuthService>(m_db, m_accessTokens, idTokens, issuer, m_config.jwtExpirySeconds);
    m_realtime = std::make_unique<RealtimeHub>(m_db, m_catalog, m_accessTokens, m_config.publishableKey);
    m_realtime->start(m_config.conninfo);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections())
            m_realtime->accept(nextPendingWebSocketConnection());
    });
    return port;
}

std::optional<HttpReply> GatewayServer::resolveIdentity(const HttpCall &call, RequestIdentity &identity) const
{
    QByteArray apiKey = call.headers.value("apikey");
    if (apiKey.isEmpty())
        apiKey = call.queryValue("apikey").toUtf8();
    if (apiKey != m_config.publishableKey)
        return HttpReply::json(401, R"({"message":"Invalid API key","hint":"Double check your API key."})");

    const QByteArray authorization = call.headers.value("authorization");
    const QByteArray token = authorization.toLower().startsWith("bearer ") ? authorization.mid(7).trimmed() : QByteArray();
    if (token.isEmpty() || token == m_config.publishableKey)
        return std::nullopt;
    const auto claims = m_accessTokens.verify(token);
    if (!claims) {
        const QJsonObject unverified =
            QJsonDocument::fromJson(QByteArray::fromBase64(token.split('.').value(1), QByteArray::Base64UrlEncoding)).object();
        if (unverified.contains("exp"))
            return unauthorized("PGRST303", "JWT expired");
        return unauthorized("PGRST301", "JWT could not be decoded");
    }
    const QString role = claims->value("role").toString();
    if (role != "anon" && role != "authenticated")
        return unauthorized("PGRST301", "role \"" + role + "\" is not allowed");
    identity.role = role.toUtf8();
    identity.claims = QJsonDocument(*claims).toJson(QJsonDocument::Compact);
    identity.userId = claims->value("sub").toString();
    return std::nullopt;
}

HttpReply GatewayServer::route(const HttpCall &call)
{
    const QString path = call.path;
    if (m_config.testHooks && path == "/__test__/faults") {
        if (call.method == "DELETE") {
            m_faults.clear();
            return HttpReply{204, {}, {}};
        }
        return m_faults.arm(call.body) ? HttpReply{204, {}, {}}
                                       : HttpReply::error({400, "PGRST100", "unknown fault", {}, {}});
    }
    if (m_config.testHooks && path == "/__test__/page_cap") {
        if (call.method == "DELETE") {
            m_rest.setPageRowCap(std::nullopt);
            return HttpReply{204, {}, {}};
        }
        const qint64 rows = QJsonDocument::fromJson(call.body).object().value("rows").toInteger();
        if (rows <= 0)
            return HttpReply::error({400, "PGRST100", "rows must be positive", {}, {}});
        m_rest.setPageRowCap(rows);
        return HttpReply{204, {}, {}};
    }
    if (m_config.testHooks && path == "/__test__/realtime/drop") {
        m_realtime->dropAllSockets(QJsonDocument::fromJson(call.body).object().value("refuse_ms").toInt());
        return HttpReply{204, {}, {}};
    }
    if (path == "/health")
        return HttpReply::json(200, R"({"status":"ok"})");

    RequestIdentity identity;
    if (auto refused = resolveIdentity(call, identity))
        return *refused;

    if (path.startsWith("/auth/v1/"))
        return m_auth->handle(call, path.mid(QStringLiteral("/auth/v1/").size()));
    if (path.startsWith("/rest/v1/rpc/"))
        return m_rest.handleRpc(call, path.mid(QStringLiteral("/rest/v1/rpc/").size()), identity);
    if (path.startsWith("/rest/v1/")) {
        const QString table = path.mid(QStringLiteral("/rest/v1/").size());
        if (!table.isEmpty() && !table.contains('/'))
            return m_rest.handleTable(call, table, identity);
    }
    return HttpReply::error({404, "PGRST125", "Invalid path specified in request URL", {}, {}});
}

static bool isWebSocketUpgrade(const QHttpServerRequest &request)
{
    return request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

bool GatewayServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Claimed without an answer: the server then hands the socket to newWebSocketConnection.
    if (isWebSocketUpgrade(request))
        return true;
    // Replies go out in several writes; without this Nagle's algorithm holds them back.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    HttpCall call;
    call.method = methodName(request.method());
    call.path = request.url().path();
    call.query = QUrlQuery(request.url()).queryItems(QUrl::FullyDecoded);
    for (const auto &[name, value] : request.headers())
        call.headers.insert(name.toLower(), value);
    call.body = request.body();

    std::optional<FaultInjector::Fault> fault;
    if (m_config.testHooks && !call.path.startsWith("/__test__"))
        fault = m_faults.take(call.method, call.path);
    if (fault) {
        switch (fault->mode) {
        case FaultInjector::Mode::DropBefore:
            socket->abort();
            return true;
        case FaultInjector::Mode::Fail500:
            write(request, socket, HttpReply::error({500, "XX000", "injected failure", {}, {}}));
            return true;
        case FaultInjector::Mode::Stall: {
            // Hold the request unanswered, then drop it.
            QPointer<QTcpSocket> held(socket);
            QTimer::singleShot(fault->stallMs, this, [held] {
                if (held)
                    held->abort();
            });
            return true;
        }
        case FaultInjector::Mode::DropAfterCommit:
            route(call);
            socket->abort();
            return true;
        }
    }
    write(request, socket, route(call));
    return true;
}

void GatewayServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (isWebSocketUpgrade(request))
        return;
    write(request, socket, HttpReply::error({404, "PGRST125", "Invalid path specified in request URL", {}, {}}));
}

void GatewayServer::write(const QHttpServerRequest &request, QTcpSocket *socket, const HttpReply &reply)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    bool hasType = false;
    for (const auto &[name, value] : reply.headers) {
        hasType = hasType || name.compare("content-type", Qt::CaseInsensitive) == 0;
        responder.writeHeader(name, value);
    }
    if (!hasType && !reply.body.isEmpty())
        responder.writeHeader("Content-Type", "application/json; charset=utf-8");
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    if (request.method() != QHttpServerRequest::Method::Head)
        responder.writeBody(reply.body);
    else
        responder.writeBody(QByteArray());
}
