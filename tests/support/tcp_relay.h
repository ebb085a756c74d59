#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback TCP relay to a local port, for a device whose connection a test
// cuts and restores. While cut, open connections are dropped and new ones are
// closed as soon as they arrive, as when the network is gone.
class TcpRelay : public QObject {
    Q_OBJECT
public:
    explicit TcpRelay(quint16 targetPort, QObject* parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }
    void cut();
    void restore() { m_cut = false; }

private:
    void onConnection();

    quint16 m_target;
    QTcpServer m_server;
    bool m_cut = false;
    QList<QPointer<QTcpSocket>> m_sockets;
};
