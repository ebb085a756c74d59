#pragma once

#include "remote/realtime_channel.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

class BackendClient;

// The realtime websocket (/realtime/v1/websocket): Phoenix channel messages,
// a heartbeat every 25 s, and reconnects with back-off after a lost socket
// (joined channels join again on their own). A new access token is pushed to
// every joined channel.
class RealtimeClient : public QObject {
    Q_OBJECT
public:
    explicit RealtimeClient(BackendClient* client);
    ~RealtimeClient() override;

    // A new channel; the same name gives a new channel object each time.
    RealtimeChannel* channel(const QString& name);
    // Leaves and deletes the channel.
    QCoro::Task<void> removeChannel(RealtimeChannel* channel);
    QCoro::Task<void> removeAllChannels();
    QList<RealtimeChannel*> channels() const;

    bool isConnected() const;
    void disconnectSocket();
    // Join time-out and heartbeat interval (tests shorten them).
    void setTimings(int joinTimeoutMs, int heartbeatMs, int reconnectBaseMs);

signals:
    void connected();
    void disconnected();

private:
    friend class RealtimeChannel;
    void ensureConnected();
    QString push(const QString& topic, const QString& event, const QJsonObject& payload, const QString& joinRef = {});
    void onTextMessage(const QString& text);
    void onSocketClosed();
    void sendHeartbeat();
    void pushAccessToken(const QString& token);
    QUrl socketUrl() const;

    BackendClient* m_client;
    QWebSocket m_socket;
    QList<QPointer<RealtimeChannel>> m_channels;
    QTimer m_heartbeat;
    QTimer m_reconnect;
    QString m_pendingHeartbeatRef;
    qint64 m_ref = 0;
    int m_reconnectAttempts = 0;
    int m_joinTimeoutMs = 10000;
    int m_heartbeatMs = 25000;
    int m_reconnectBaseMs = 1000;
    bool m_connecting = false;
    bool m_closing = false;
};
