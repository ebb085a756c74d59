#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>

#include <optional>

// A plain HTTP/1.1 file server on a loopback port: each path answers with its
// route. A route may lie about its length, stop early (closing or holding the
// connection open) or leave the length out; unknown paths answer 404.
class LoopbackFileServer : public QTcpServer {
public:
    struct Route {
        QByteArray body;
        int status = 200;
        bool withLength = true;
        std::optional<qint64> declaredLength; // the Content-Length sent, when not the body's
        std::optional<qint64> sendOnly;       // bytes of the body sent before stopping
        bool holdOpen = false;                // after sendOnly: keep the connection open
    };

    LoopbackFileServer();

    void setRoute(const QString& path, Route route) { m_routes.insert(path, std::move(route)); }
    QString url(const QString& path) const;
    int requests(const QString& path) const { return m_requests.value(path); }

private:
    void answer(class QTcpSocket* socket);

    QHash<QString, Route> m_routes;
    QHash<QString, int> m_requests;
};
