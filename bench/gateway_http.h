#pragma once

// A keep-alive HTTP/1.1 connection to the gateway, read and written with blocking
// calls, so that the numbers measure the gateway and not a client's event loop. Usable
// from any thread that creates it.
#include <QByteArray>
#include <QTcpSocket>
#include <QUrl>
#include <stdexcept>

class GatewayHttp {
public:
    void connect(const QString& baseUrl) {
        m_socket.connectToHost("127.0.0.1", quint16(QUrl(baseUrl).port()));
        if (!m_socket.waitForConnected(5000)) throw std::runtime_error("cannot connect to the gateway");
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }

    // Sends one request and returns the body of its answer; *status is the answer's status.
    QByteArray request(const QByteArray& verb, const QByteArray& target, const QByteArray& headers,
                       const QByteArray& body, int* status) {
        const QByteArray message = verb + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                                   "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        m_socket.write(message);
        m_socket.flush();
        QByteArray buffer;
        qsizetype headerEnd = -1;
        while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
            if (!m_socket.waitForReadyRead(30000)) throw std::runtime_error("gateway did not answer");
            buffer += m_socket.readAll();
        }
        const QByteArray head = buffer.left(headerEnd);
        *status = head.mid(9, 3).toInt();
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        QByteArray bodyOut = buffer.mid(headerEnd + 4);
        while (bodyOut.size() < length) {
            if (!m_socket.waitForReadyRead(30000)) throw std::runtime_error("gateway body cut short");
            bodyOut += m_socket.readAll();
        }
        return bodyOut;
    }

private:
    QTcpSocket m_socket;
};
