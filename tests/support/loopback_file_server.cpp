/*
 * Answers HTTP requests from a table of canned routes, writing the response by hand so that it can
 * break off or misstate its length. It works through Qt signals, so its thread must keep an event
 * loop running.
 */
#include "support/loopback_file_server.h"

#include <QTcpSocket>

LoopbackFileServer::LoopbackFileServer() {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        }
    });
}

QString LoopbackFileServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

// A request may arrive in pieces, so its bytes gather in a socket property until the blank line
// ending the headers. The "answered" mark keeps later bytes from causing a second reply or count.
void LoopbackFileServer::answer(QTcpSocket* socket) {
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool()) return;
    socket->setProperty("answered", true);
    const QString path = QString::fromLatin1(request.split(' ').value(1));
    ++m_requests[path];
    const auto found = m_routes.constFind(path);
    const Route route = found != m_routes.constEnd() ? *found : Route{QByteArray("not found"), 404};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\nConnection: close\r\n";
    if (route.withLength)
        head += "Content-Length: " + QByteArray::number(route.declaredLength.value_or(route.body.size())) + "\r\n";
    socket->write(head + "\r\n");
    // Capped at the body's size: sendOnly 500 on a 200-byte body sends 200.
    const qint64 sent = std::min<qint64>(route.sendOnly.value_or(route.body.size()), route.body.size());
    socket->write(route.body.constData(), sent);
    if (route.holdOpen) return;
    socket->disconnectFromHost();
}
