#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWebSocket>

class BackendStandIn;

// A realtime websocket that keeps every message it receives.
class RealtimeProbe {
public:
    explicit RealtimeProbe(const BackendStandIn& backend);

    bool waitConnected();
    // Waits until the server closed the socket; its close code and reason then tell why.
    bool waitClosed();
    QWebSocketProtocol::CloseCode closeCode() const { return m_socket.closeCode(); }
    QString closeReason() const { return m_socket.closeReason(); }
    void send(const QJsonObject& message);
    // Waits for a message with this event (and reference, when given); removes and returns it.
    // Empty when none came in time or the socket closed first.
    QJsonObject next(const QString& event, const QString& ref = {});
    QList<QJsonObject> pending(const QString& event) const;
    // Joins topic with one postgres_changes subscription; returns the join's reply.
    QJsonObject join(const QString& topic, const QByteArray& token, const QString& table, const QString& filter);
    // Round trip after which everything the server sent earlier has arrived.
    bool heartbeat(const QString& ref);

private:
    QWebSocket m_socket;
    QList<QJsonObject> m_messages;
};
