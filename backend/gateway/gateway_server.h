#pragma once

#include "auth_service.h"
#include "fault_injector.h"
#include "gateway_config.h"
#include "pg_pool.h"
#include "realtime_hub.h"
#include "request_router.h"
#include "schema_catalog.h"

#include <QTcpServer>
#include <QThreadPool>
#include <QWebSocketServer>
#include <memory>

class HttpConnection;

// The network front: accepts connections, answers /health and the test hooks itself,
// runs every other request on a worker thread, and hands websocket upgrades to the
// realtime hub. Slow requests therefore hold up only their own connection.
class GatewayServer : public QObject {
    Q_OBJECT
public:
    explicit GatewayServer(GatewayConfig config, QObject *parent = nullptr);
    ~GatewayServer() override;

    // Connects, loads the catalogue, starts the realtime feed and listens; returns the port.
    // Throws std::runtime_error.
    quint16 start();

private:
    void acceptConnections();
    void dispatch(HttpConnection *connection, const HttpCall &call);
    HttpReply armFaults(const HttpCall &call);

    GatewayConfig m_config;
    AuthSettings m_auth;
    PgPool m_pool;
    SchemaCatalogCache m_catalogs;
    RequestRouter m_router;
    FaultInjector m_faults;
    QTcpServer m_listener;
    QWebSocketServer m_webSockets;
    std::unique_ptr<RealtimeHub> m_realtime;
    // Last, so that it is destroyed first: running requests finish before what they use goes.
    QThreadPool m_workers;
};
