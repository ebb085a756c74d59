#pragma once

#include "http_types.h"

#include <QObject>
#include <optional>

class QTcpSocket;

// Sizes a request may have; larger ones are refused before they are kept in memory.
struct HttpLimits {
    qsizetype maxTargetBytes = 64 * 1024; // path and query (414 above)
    qsizetype maxHeaderBytes = 32 * 1024; // header fields (431 above)
    // body (413 above); a print job of 8 MiB travels as Base64 of about 11.2 MB
    qsizetype maxBodyBytes = 12 * 1024 * 1024;
};

// One HTTP/1.1 client connection: reads one request at a time within the limits,
// hands it out, and reads the next only after it was answered, so answers keep the
// order of the requests. A websocket upgrade is handed over with the socket unread.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, const HttpLimits& limits, QObject* parent = nullptr);

    // Answers the request last handed out by requestReady, then reads the next.
    void respond(const HttpReply& reply);
    // Drops the connection without an answer.
    void abort();

signals:
    void requestReady(const HttpCall& call);
    void webSocketRequested(QTcpSocket* socket);

private:
    enum class State { Head, Body, Chunks, Discard, Answering };

    void readAvailable();
    bool readHead();
    bool readBody();
    bool readChunks();
    bool discardBody();
    void refuse(int status, const QString& message, bool close);
    void hand();
    void write(const HttpReply& reply, bool close);

    QTcpSocket* m_socket;
    HttpLimits m_limits;
    State m_state = State::Head;
    HttpCall m_call;
    bool m_keepAlive = true;
    qint64 m_remaining = 0;             // body bytes still to read or to discard
    bool m_chunkData = false;           // inside a chunk (m_remaining bytes plus its CRLF)
    std::optional<HttpReply> m_refusal; // sent once a refused body has been read past
};
