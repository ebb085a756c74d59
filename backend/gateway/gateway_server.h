#pragma once

#include "auth_service.h"
#include "fault_injector.h"
#include "gateway_config.h"
#include "jwt_codec.h"
#include "pg_connection.h"
#include "realtime_hub.h"
#include "rest_service.h"
#include "schema_catalog.h"

#include <QAbstractHttpServer>
#include <memory>

// The HTTP front: routes /rest/v1, /auth/v1 and the realtime websocket, checks the
// publishable key and turns the bearer token into the identity a request runs as.
class GatewayServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit GatewayServer(GatewayConfig config, QObject *parent = nullptr);

    // Connects, loads the catalogue, starts the realtime feed and listens; returns the port.
    // Throws std::runtime_error.
    quint16 start();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    HttpReply route(const HttpCall &call);
    std::optional<HttpReply> resolveIdentity(const HttpCall &call, RequestIdentity &identity) const;
    void write(const QHttpServerRequest &request, QTcpSocket *socket, const HttpReply &reply);

    GatewayConfig m_config;
    JwtCodec m_accessTokens;
    PgConnection m_db;
    SchemaCatalog m_catalog;
    RestService m_rest;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<RealtimeHub> m_realtime;
    FaultInjector m_faults;
};
