#pragma once

#include "remote/backend_auth.h"
#include "remote/backend_config.h"
#include "remote/backend_error.h"
#include "remote/realtime_client.h"
#include "remote/table_query.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <memory>

// The process-wide client of the shop's backend: table queries (from),
// procedures (rpc), authentication (auth) and realtime channels (realtime).
// initialize() once at start-up; instance() afterwards. Tests may build their
// own client with a config of their own.
class BackendClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 30000;

    explicit BackendClient(BackendConfig config, QObject* parent = nullptr);
    ~BackendClient() override;

    // The shared client; throws StateError before initialize().
    static BackendClient& instance();
    static bool isInitialized();
    // Creates (or replaces) the shared client; restores the saved session.
    static BackendClient& initialize(BackendConfig config = BackendConfig::load());
    // Drops the shared client (tests, shutdown).
    static void reset();

    const BackendConfig& config() const { return m_config; }
    BackendAuth& auth() { return *m_auth; }
    RealtimeClient& realtime() { return *m_realtime; }

    TableQuery from(const QString& table) { return TableQuery(this, table); }
    // POST /rest/v1/rpc/<name> with named arguments; the JSON answer as a variant
    // (null when the procedure returns nothing). timeoutMs 0 = the default.
    QCoro::Task<QVariant> rpc(QString name, QVariantMap args = {}, int timeoutMs = 0);

    // Default time-out of a request (ms).
    void setDefaultTimeout(int milliseconds) { m_defaultTimeoutMs = milliseconds; }
    int defaultTimeout() const { return m_defaultTimeoutMs; }

    // A finished HTTP exchange.
    struct HttpResponse {
        int status = 0;
        QByteArray body;
        QHash<QByteArray, QByteArray> headers; // lower-cased names
    };
    // Sends one request to path (under the base URL) with the apikey and the
    // bearer token; on a 401 with a session it refreshes the token and retries
    // once. Throws BackendError on time-out, network failure or status >= 400.
    QCoro::Task<HttpResponse> send(QByteArray method, QString pathAndQuery, QByteArray body,
                                   QList<QPair<QByteArray, QByteArray>> headers, int timeoutMs = 0,
                                   bool authenticated = true);

signals:
    // After every request: whether it reached the server (any HTTP answer) or
    // not (time-out, no connection).
    void requestOutcome(bool reachedServer);

private:
    QCoro::Task<HttpResponse> sendOnce(QByteArray method, QString pathAndQuery, QByteArray body,
                                       QList<QPair<QByteArray, QByteArray>> headers, int timeoutMs, QString bearer);

    BackendConfig m_config;
    // Deletes the replies of the requests still in flight with itself: their calls then end (see ReplyWait).
    QNetworkAccessManager m_network;
    std::unique_ptr<BackendAuth> m_auth;
    std::unique_ptr<RealtimeClient> m_realtime;
    int m_defaultTimeoutMs = kDefaultTimeoutMs;
};

// Turns an error answer of the server into a BackendError (auth answers into AuthError).
BackendError backendErrorFromResponse(int status, const QByteArray& body, bool fromAuth);
