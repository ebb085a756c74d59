#include "realtime_probe.h"

#include "support/backend_stand_in.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

RealtimeProbe::RealtimeProbe(const BackendStandIn& backend) {
    // Connected before open, so no early message is missed. Text that is not a JSON object is
    // queued as an empty object, which matches no named event.
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
        m_messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QString url = backend.baseUrl();
    url.replace("http://", "ws://");
    m_socket.open(QUrl(url + "/realtime/v1/websocket?vsn=1.0.0&apikey=" + QString::fromUtf8(backend.anonKey())));
}

bool RealtimeProbe::waitConnected() {
    return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 10000);
}

bool RealtimeProbe::waitClosed() {
    return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, 10000);
}

void RealtimeProbe::send(const QJsonObject& message) {
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

QJsonObject RealtimeProbe::next(const QString& event, const QString& ref) {
    QJsonObject found;
    // An empty result tells the caller that nothing came in time.
    (void)QTest::qWaitFor(
        [&] {
            for (int i = 0; i < m_messages.size(); ++i) {
                const QJsonObject m = m_messages[i];
                // An empty ref matches any reference. The oldest match is taken, and messages
                // passed over stay queued for a later next or pending.
                if (m.value("event").toString() == event && (ref.isEmpty() || m.value("ref").toString() == ref)) {
                    found = m;
                    m_messages.removeAt(i);
                    return true;
                }
            }
            // Nothing more comes over a closed socket.
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    return found;
}

QList<QJsonObject> RealtimeProbe::pending(const QString& event) const {
    QList<QJsonObject> out;
    for (const QJsonObject& m : m_messages)
        if (m.value("event").toString() == event) out.append(m);
    return out;
}

QJsonObject RealtimeProbe::join(const QString& topic, const QByteArray& token, const QString& table,
                                const QString& filter) {
    const QJsonObject change{{"event", "*"}, {"schema", "public"}, {"table", table}, {"filter", filter}};
    send({{"topic", topic},
          {"event", "phx_join"},
          {"ref", "1"},
          {"join_ref", "1"},
          {"payload", QJsonObject{{"access_token", QString::fromUtf8(token)},
                                  {"config", QJsonObject{{"postgres_changes", QJsonArray{change}}}}}}});
    // The reply is found by the ref sent above, so a second join on the same probe waits for that
    // same "1".
    return next("phx_reply", "1");
}

bool RealtimeProbe::heartbeat(const QString& ref) {
    send({{"topic", "phoenix"}, {"event", "heartbeat"}, {"ref", ref}, {"payload", QJsonObject()}});
    // A matched reply has at least its event field, so an empty object can only mean that none
    // came.
    return !next("phx_reply", ref).isEmpty();
}
