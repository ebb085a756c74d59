#pragma once

#include "auth_service.h"
#include "fault_injector.h"
#include "freed_memory.h"
#include "gateway_config.h"
#include "pg_pool.h"
#include "realtime_hub.h"
#include "request_router.h"
#include "schema_catalog.h"
#include "worker_scheduler.h"

#include <QTcpServer>
#include <QThread>
#include <memory>

class HttpConnection;

// The network front: accepts connections, answers /health and the test hooks itself,
// runs every other request on a worker thread in its caller's turn, and hands websocket
// upgrades to the realtime hub on its own thread. Slow requests therefore hold up only
// their own connection, one caller's only its own later requests, and realtime traffic
// none of the HTTP requests.
class GatewayServer : public QObject {
    Q_OBJECT
public:
    explicit GatewayServer(GatewayConfig config, QObject* parent = nullptr);
    ~GatewayServer() override;

    // Connects, loads the catalogue, starts the realtime feed and listens; returns the port.
    // Throws std::runtime_error.
    quint16 start();

private:
    void acceptConnections();
    void handOverToRealtime(QTcpSocket* socket);
    void dispatch(HttpConnection* connection, const HttpCall& call);
    HttpReply armFaults(const HttpCall& call);
    HttpReply capPages(const HttpCall& call);
    HttpReply health() const;

    GatewayConfig m_config;
    AuthSettings m_auth;
    PgPool m_pool;
    SchemaCatalogCache m_catalogs;
    RequestRouter m_router;
    FaultInjector m_faults;
    QTcpServer m_listener;
    WorkerScheduler m_scheduler;
    FreedMemory m_freedMemory{this};
    // The hub is deleted on its thread, which then ends.
    struct HubOnItsThread {
        QThread* thread;
        void operator()(RealtimeHub* hub) const;
    };
    QThread m_realtimeThread;
    std::unique_ptr<RealtimeHub, HubOnItsThread> m_realtime{nullptr, HubOnItsThread{&m_realtimeThread}};
};
