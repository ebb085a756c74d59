#pragma once

#include <QTcpServer>
#include <QTcpSocket>

// A loopback port that accepts connections and never answers: any request the
// application awaits on it hangs. Counts the connections it received.
class SilentBackend : public QTcpServer {
public:
    SilentBackend() {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                socket->setParent(this);
                ++m_connections;
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    int connections() const { return m_connections; }

private:
    int m_connections = 0;
};

// A loopback port with nobody listening.
inline QString closedBackendUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}
