/*
 * Joins each client accepted while not cut to its own connection to the target port and copies
 * bytes both ways, driven by socket signals. The sockets delete themselves after disconnecting,
 * and the list of weak pointers lets a cut reach those still alive.
 */
#include "support/tcp_relay.h"

#include <QHostAddress>
#include <stdexcept>

TcpRelay::TcpRelay(quint16 targetPort, QObject* parent) : QObject(parent), m_target(targetPort) {
    if (!m_server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("relay cannot listen");
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::onConnection);
}

void TcpRelay::cut() {
    m_cut = true;
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets))
        if (socket) socket->abort();
    m_sockets.clear();
}

void TcpRelay::onConnection() {
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        client->setParent(this);
        // The listener stays open during a cut, so port() keeps its number and clients can return
        // after restore().
        if (m_cut) {
            client->abort();
            client->deleteLater();
            continue;
        }
        auto* upstream = new QTcpSocket(this);
        m_sockets << client << upstream;
        // Called once per direction; a disconnect on either side closes the other after its
        // pending writes.
        const auto pipe = [](QTcpSocket* from, QTcpSocket* to) {
            connect(from, &QTcpSocket::readyRead, to, [from, to] {
                if (to->state() == QAbstractSocket::ConnectedState) to->write(from->readAll());
            });
            connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
        };
        pipe(client, upstream);
        pipe(upstream, client);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(upstream, &QTcpSocket::disconnected, upstream, &QObject::deleteLater);
        // Bytes the client sends before the upstream connects wait in its buffer.
        connect(upstream, &QTcpSocket::connected, client, [client, upstream] {
            if (client->bytesAvailable() > 0) upstream->write(client->readAll());
        });
        upstream->connectToHost(QHostAddress::LocalHost, m_target);
    }
}
