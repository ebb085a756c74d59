/*
 * Reads HTTP/1.x requests from one socket, one at a time, and writes the answers. readAvailable
 * drives a state machine: Head parses the request line and header fields, Body or Chunks collects
 * the body, Discard reads past a refused one, and Answering waits for respond. On a kept
 * connection respond returns to Head and schedules a read for bytes already buffered. Refusals
 * after which the next request cannot be found close the connection. A websocket upgrade gives the
 * socket away and leaves m_socket null.
 */
#include "http_connection.h"

#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace {
// Request line words and line ends around the target and the header fields.
constexpr qsizetype kFraming = 1024;
// Bytes that may wait unread without a line end where a chunk size or trailer line is due.
constexpr qsizetype kMaxChunkLine = 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Entity";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Refusals made by the connection itself use the HTTP status as their error code, so a 413 has the
// code "413".
HttpReply refusal(int status, const QString& message) {
    return HttpReply::error({status, QByteArray::number(status), message, {}, {}});
}

// Lines of a request end with CR LF; a lone LF is refused rather than guessed at.
bool hasBareLineFeed(const QByteArray& head, qsizetype length) {
    // The search stops at length, because the peeked bytes can reach into the body, where a lone
    // LF is allowed.
    for (qsizetype i = head.indexOf('\n'); i >= 0 && i < length; i = head.indexOf('\n', i + 1))
        if (i == 0 || head[i - 1] != '\r') return true;
    return false;
}

// The handshake's key is 16 random bytes in Base64.
bool isWebSocketKey(const QByteArray& key) {
    // Strict decoding, as the default skips stray characters instead of failing.
    const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 16;
}
} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, const HttpLimits& limits, QObject* parent)
    : QObject(parent), m_socket(socket), m_limits(limits) {
    // The socket is deleted with this object unless readHead releases it for an upgrade.
    m_socket->setParent(this);
    // Answers go out in several writes; without this Nagle's algorithm holds them back.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readAvailable);
    // The connection deletes itself when the socket closes, so whoever answers later must hold a
    // guarded pointer.
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
}

// Runs steps until one reports that it cannot go on. The test of m_socket ends the loop after an
// upgrade. While a request is being answered, further bytes stay in the socket, which keeps
// requests sent ahead in order.
void HttpConnection::readAvailable() {
    bool progressed = true;
    while (progressed && m_socket) {
        switch (m_state) {
        case State::Head:
            progressed = readHead();
            break;
        case State::Body:
            progressed = readBody();
            break;
        case State::Chunks:
            progressed = readChunks();
            break;
        case State::Discard:
            progressed = discardBody();
            break;
        case State::Answering:
            progressed = false;
            break;
        }
    }
}

// Only peeks until the header is complete, so each call starts over from the same first byte and
// an upgrade leaves the handshake unread for its new owner. True means that a body state has been
// set and the loop should go on.
bool HttpConnection::readHead() {
    // Empty lines between requests are allowed.
    while (m_socket->bytesAvailable() >= 2 && m_socket->peek(2) == "\r\n") m_socket->skip(2);
    // Bounds what is examined for one header: limits of 8000 and 16000 bytes give a window of
    // 25024.
    const qsizetype window = m_limits.maxTargetBytes + m_limits.maxHeaderBytes + kFraming;
    const QByteArray head = m_socket->peek(std::min<qint64>(m_socket->bytesAvailable(), window));
    const qsizetype end = head.indexOf("\r\n\r\n");
    const qsizetype lineEnd = head.indexOf("\r\n");
    if (hasBareLineFeed(head, end < 0 ? head.size() : end + 4)) {
        write(refusal(400, QStringLiteral("Malformed request: a line ends without a carriage return")), true);
        m_state = State::Answering;
        return false;
    }
    // Either the rest is still on its way or the window is full. In a full window, a request line
    // that is unfinished or too long is blamed on the URL, and anything else on the header.
    if (end < 0) {
        if (head.size() < window) return false;
        // No end of the header within what may be kept: framing is lost, so the
        // connection closes after the refusal.
        if (lineEnd < 0 || lineEnd > m_limits.maxTargetBytes + kFraming)
            write(refusal(414, QStringLiteral("Request URL is longer than %1 bytes").arg(m_limits.maxTargetBytes)),
                  true);
        else
            write(refusal(431, QStringLiteral("Request header is larger than %1 bytes").arg(m_limits.maxHeaderBytes)),
                  true);
        m_state = State::Answering;
        return false;
    }

    const QList<QByteArray> requestLine = head.left(lineEnd).split(' ');
    // The split is at single spaces, so a doubled space gives a fourth part and is refused. So is
    // a target that is not a plain path, such as a full URL or an asterisk.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || !requestLine[1].startsWith('/')) {
        write(refusal(400, QStringLiteral("Malformed request line")), true);
        m_state = State::Answering;
        return false;
    }
    m_call = HttpCall();
    m_call.method = requestLine[0];
    QHash<QByteArray, QByteArray>& headers = m_call.headers;
    // Without header fields both positions coincide: in "GET / HTTP/1.1" followed by the empty
    // line each is 14. Splitting at LF leaves a CR on the lines, which trimming removes.
    const QList<QByteArray> fields =
        end > lineEnd ? head.mid(lineEnd + 2, end - lineEnd - 2).split('\n') : QList<QByteArray>();
    for (const QByteArray& line : fields) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            write(refusal(400, QStringLiteral("Malformed header field")), true);
            m_state = State::Answering;
            return false;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated fields are joined by a comma. Two Content-Length fields of 5 become "5, 5",
        // which is no number and gets the 400 below.
        headers.insert(name, headers.contains(name) ? headers.value(name) + ", " + value : value);
    }
    const QByteArray connection = headers.value("connection").toLower();
    // HTTP/1.1 keeps the connection unless told to close; other 1.x versions close it unless asked
    // to keep it.
    m_keepAlive = requestLine[2] == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");

    if (headers.value("upgrade").toLower().contains("websocket")) {
        // The websocket server would drop such a handshake without an answer.
        if (!isWebSocketKey(headers.value("sec-websocket-key"))) {
            write(refusal(400, QStringLiteral("A websocket handshake needs a Sec-WebSocket-Key of 16 bytes in Base64")),
                  true);
            m_state = State::Answering;
            return false;
        }
        // The websocket server reads the handshake itself.
        QTcpSocket* socket = m_socket;
        // Signals go first, so that the socket's later life no longer reaches this object. The
        // parent goes next, because an object with a parent cannot move to another thread. With
        // m_socket null, respond and abort do nothing.
        socket->disconnect(this);
        socket->setParent(nullptr);
        m_socket = nullptr;
        emit webSocketRequested(socket);
        // Deferred, because readAvailable is still running and tests m_socket after this returns.
        deleteLater();
        return false;
    }
    m_socket->skip(end + 4);

    // Size refusals are only noted here: the header is complete, so a body of known length can be
    // read past and the connection kept.
    const QByteArray& target = requestLine[1];
    if (target.size() > m_limits.maxTargetBytes)
        m_refusal = refusal(414, QStringLiteral("Request URL is longer than %1 bytes").arg(m_limits.maxTargetBytes));
    else if (end - lineEnd > m_limits.maxHeaderBytes)
        m_refusal = refusal(431, QStringLiteral("Request header is larger than %1 bytes").arg(m_limits.maxHeaderBytes));
    else {
        const QUrl url = QUrl::fromEncoded(target);
        m_call.path = url.path();
        m_call.query = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    }

    if (headers.contains("transfer-encoding")) {
        // Any other coding leaves the body's end unknown, so the connection closes.
        const QByteArray coding = headers.value("transfer-encoding").trimmed().toLower();
        if (coding != "chunked") {
            write(
                refusal(501, QStringLiteral("Transfer-Encoding %1 is not supported").arg(QString::fromLatin1(coding))),
                true);
            m_state = State::Answering;
            return false;
        }
        // discardBody can only count down a known length, so a refused chunked request is answered
        // at once and closed.
        if (m_refusal) {
            write(*m_refusal, true);
            m_state = State::Answering;
            return false;
        }
        // In the Chunks state, 0 means that a size line is due and -1 that only the trailer is
        // left. While m_chunkData is set, it counts the bytes still due, line end included.
        m_remaining = 0;
        m_chunkData = false;
        m_state = State::Chunks;
        return true;
    }
    bool ok = true;
    m_remaining = headers.contains("content-length") ? headers.value("content-length").toLongLong(&ok) : 0;
    if (!ok || m_remaining < 0) {
        write(refusal(400, QStringLiteral("Malformed Content-Length")), true);
        m_state = State::Answering;
        return false;
    }
    // An earlier refusal for the URL or header is kept rather than replaced.
    if (!m_refusal && m_remaining > m_limits.maxBodyBytes)
        m_refusal = refusal(413, QStringLiteral("Request body is larger than %1 bytes").arg(m_limits.maxBodyBytes));
    // A refused body is read past without being kept, so the answer reaches a client
    // that sends all of it before it reads.
    m_state = m_refusal ? State::Discard : State::Body;
    return true;
}

// Reads no further than the stated length, so a following request stays in the socket. A request
// without a body is handed over at once.
bool HttpConnection::readBody() {
    if (m_remaining > 0) {
        const QByteArray data = m_socket->read(std::min(m_socket->bytesAvailable(), m_remaining));
        m_call.body += data;
        m_remaining -= data.size();
    }
    if (m_remaining > 0) return false;
    hand();
    return false;
}

// Consumes as many chunks as have arrived. For "5", "hello" and their line ends, m_remaining
// starts at 7, falls to 2 after the data and to 0 after the line end.
bool HttpConnection::readChunks() {
    while (true) {
        if (m_chunkData) {
            // The chunk's data, then its line end.
            const qint64 data = std::min(m_socket->bytesAvailable(), m_remaining - 2);
            // This is 0 when just the line end is due and -1 when only its second byte is, so
            // neither reads data.
            if (data > 0) {
                m_call.body += m_socket->read(data);
                m_remaining -= data;
            }
            if (m_remaining <= 2) {
                m_remaining -= m_socket->skip(std::min<qint64>(m_socket->bytesAvailable(), m_remaining));
                if (m_remaining == 0) m_chunkData = false;
            }
            if (m_chunkData) return false;
            continue;
        }
        if (!m_socket->canReadLine()) {
            if (m_socket->bytesAvailable() > kMaxChunkLine) {
                write(refusal(400, QStringLiteral("Malformed chunk")), true);
                m_state = State::Answering;
            }
            return false;
        }
        const QByteArray line = m_socket->readLine(kMaxChunkLine).trimmed();
        if (m_remaining < 0) {
            // The trailer after the last chunk ends with an empty line.
            if (line.isEmpty()) {
                hand();
                return false;
            }
            continue;
        }
        bool ok = false;
        // The size is hexadecimal, and an extension after a semicolon is dropped: "1a;x=y" means
        // 26 bytes.
        const qint64 size = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).toLongLong(&ok, 16);
        if (!ok || size < 0) {
            write(refusal(400, QStringLiteral("Malformed chunk")), true);
            m_state = State::Answering;
            return false;
        }
        if (size == 0) {
            m_remaining = -1;
            continue;
        }
        // Checked on the announced size, before the chunk's data is kept.
        if (m_call.body.size() + size > m_limits.maxBodyBytes) {
            write(refusal(413, QStringLiteral("Request body is larger than %1 bytes").arg(m_limits.maxBodyBytes)),
                  true);
            m_state = State::Answering;
            return false;
        }
        m_remaining = size + 2;
        m_chunkData = true;
    }
}

// Answers the refusal once the body has gone by. No handler is involved, so this returns to Head
// itself, and true lets the loop read the next request.
bool HttpConnection::discardBody() {
    if (m_remaining > 0) m_remaining -= m_socket->skip(std::min(m_socket->bytesAvailable(), m_remaining));
    if (m_remaining > 0) return false;
    const HttpReply reply = *m_refusal;
    m_refusal.reset();
    m_call = HttpCall();
    write(reply, !m_keepAlive);
    m_state = m_keepAlive ? State::Head : State::Answering;
    return m_keepAlive;
}

void HttpConnection::hand() {
    // Set before the signal, because a receiver may answer inside it and respond ignores calls in
    // other states. The signal passes m_call itself, which respond clears, so a receiver that
    // answers later needs a copy.
    m_state = State::Answering;
    emit requestReady(m_call);
}

void HttpConnection::respond(const HttpReply& reply) {
    if (!m_socket || m_state != State::Answering) return;
    write(reply, !m_keepAlive);
    if (!m_keepAlive) return;
    m_call = HttpCall();
    m_state = State::Head;
    // Later, not from here: an answer given at once must not read the next request
    // inside this call, however many requests the client sent ahead.
    QMetaObject::invokeMethod(this, &HttpConnection::readAvailable, Qt::QueuedConnection);
}

// Drops the connection without an answer; the disconnected signal then deletes this object.
void HttpConnection::abort() {
    if (m_socket) m_socket->abort();
}

void HttpConnection::write(const HttpReply& reply, bool close) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasType = false;
    for (const auto& [name, value] : reply.headers) {
        hasType = hasType || name.compare("content-type", Qt::CaseInsensitive) == 0;
        out += name + ": " + value + "\r\n";
    }
    // Bodies count as JSON unless the reply names its own type.
    if (!hasType && !reply.body.isEmpty()) out += "Content-Type: application/json; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    m_socket->write(out);
    // A HEAD answer states the length of the body but leaves it out.
    if (m_call.method != "HEAD") m_socket->write(reply.body);
    // Now rather than on the next turn of the event loop.
    m_socket->flush();
    // Unlike abort, this closes only after the pending bytes have been written.
    if (close) m_socket->disconnectFromHost();
}
