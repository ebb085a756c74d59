/*
 * Runs one websocket shared by the channels. ensureConnected() opens it, the connected handler
 * starts the heartbeat and joins the wanted channels, and onTextMessage() hands incoming messages
 * to the channels of their topic. When the socket drops, onSocketClosed() tells the channels first
 * and then arms the reconnect timer if one of them still wants its subscription. m_closing marks a
 * deliberate close and holds reconnects back until the next ensureConnected().
 */
#include "remote/realtime_client.h"

#include "remote/backend_client.h"
#include "utils/log.h"

using namespace Qt::Literals::StringLiterals;

#include <QJsonDocument>

namespace {
const QString kTag = u"Realtime"_s;
constexpr int kMaxReconnectMs = 10000;
} // namespace

RealtimeClient::RealtimeClient(BackendClient* client) : QObject(client), m_client(client) {
    m_heartbeat.setInterval(m_heartbeatMs);
    m_reconnect.setSingleShot(true);
    connect(&m_heartbeat, &QTimer::timeout, this, &RealtimeClient::sendHeartbeat);
    connect(&m_reconnect, &QTimer::timeout, this, &RealtimeClient::ensureConnected);
    connect(&m_socket, &QWebSocket::connected, this, [this] {
        m_connecting = false;
        // Reset only once a connection opens, so failed attempts in a row keep lengthening the
        // delay.
        m_reconnectAttempts = 0;
        m_pendingHeartbeatRef.clear();
        m_heartbeat.start(m_heartbeatMs);
        for (const auto& channel : std::as_const(m_channels))
            if (channel && channel->m_wanted) channel->rejoin();
        emit connected();
    });
    connect(&m_socket, &QWebSocket::disconnected, this, &RealtimeClient::onSocketClosed);
    connect(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
                // An error on a socket that is still open is left to the disconnected signal.
                if (m_socket.state() != QAbstractSocket::ConnectedState) onSocketClosed();
            });
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onTextMessage);
    // Joined channels carry the newest access token.
    connect(&client->auth(), &BackendAuth::authStateChanged, this,
            [this](AuthChangeEvent event, const std::optional<AuthSession>& session) {
                if (session && (event == AuthChangeEvent::TokenRefreshed || event == AuthChangeEvent::SignedIn))
                    pushAccessToken(session->accessToken);
            });
}

RealtimeClient::~RealtimeClient() {
    m_closing = true;
    // Signals are cut before abort(), or onSocketClosed() could run on a half-destroyed object.
    m_socket.disconnect(this);
    m_socket.abort();
}

RealtimeChannel* RealtimeClient::channel(const QString& name) {
    auto* channel = new RealtimeChannel(this, name);
    // The list holds QPointers, so a channel deleted elsewhere turns into a null entry, which the
    // loops skip.
    m_channels.append(channel);
    return channel;
}

QCoro::Task<void> RealtimeClient::removeChannel(RealtimeChannel* channel) {
    if (!channel) co_return;
    // Comes before the socket may be closed below, so the leave message can still go out.
    channel->unsubscribe();
    m_channels.removeAll(channel);
    // Deferred, so a channel can be removed from a handler of its own signals.
    channel->deleteLater();
    // Null entries would otherwise keep the list non-empty and the socket open.
    m_channels.removeAll(nullptr);
    if (m_channels.isEmpty()) disconnectSocket();
    co_return;
}

QCoro::Task<void> RealtimeClient::removeAllChannels() {
    // A copy, because removeChannel() changes m_channels during the loop.
    const auto all = m_channels;
    for (const auto& channel : all) co_await removeChannel(channel.data());
}

QList<RealtimeChannel*> RealtimeClient::channels() const {
    QList<RealtimeChannel*> list;
    for (const auto& channel : m_channels)
        if (channel) list.append(channel.data());
    return list;
}

bool RealtimeClient::isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

void RealtimeClient::disconnectSocket() {
    // Set before close(), so the close that follows does not schedule a reconnect.
    m_closing = true;
    m_reconnect.stop();
    m_heartbeat.stop();
    if (m_socket.state() != QAbstractSocket::UnconnectedState) m_socket.close();
    m_connecting = false;
}

void RealtimeClient::setTimings(int joinTimeoutMs, int heartbeatMs, int reconnectBaseMs) {
    m_joinTimeoutMs = joinTimeoutMs;
    m_heartbeatMs = heartbeatMs;
    m_reconnectBaseMs = reconnectBaseMs;
    if (m_heartbeat.isActive()) m_heartbeat.start(m_heartbeatMs);
}

QUrl RealtimeClient::socketUrl() const {
    QString base = m_client->config().url;
    if (base.startsWith(QLatin1String("https://")))
        base = u"wss://"_s + base.mid(8);
    else if (base.startsWith(QLatin1String("http://")))
        base = u"ws://"_s + base.mid(7);
    // The key is already percent-encoded; fromEncoded() keeps its escapes, so a + stays %2B.
    return QUrl::fromEncoded((base + u"/realtime/v1/websocket?apikey="_s +
                              QString::fromLatin1(QUrl::toPercentEncoding(m_client->config().publishableKey)) +
                              u"&vsn=1.0.0"_s)
                                 .toUtf8());
}

void RealtimeClient::ensureConnected() {
    m_closing = false;
    // Calls while a connection is open or under way do nothing, so several channels may subscribe
    // in a row.
    if (m_connecting || m_socket.state() != QAbstractSocket::UnconnectedState) return;
    m_connecting = true;
    m_socket.open(socketUrl());
}

QString RealtimeClient::push(const QString& topic, const QString& event, const QJsonObject& payload,
                             const QString& joinRef) {
    // One counter serves all channels and advances even when nothing is sent, so no two messages
    // share a ref.
    const QString ref = QString::number(++m_ref);
    // A join names itself as the join reference of the channel.
    const QString channelRef = event == QLatin1String("phx_join") ? ref : joinRef;
    QJsonObject message{{u"topic"_s, topic}, {u"event"_s, event}, {u"payload"_s, payload}, {u"ref"_s, ref}};
    if (!channelRef.isEmpty()) message.insert(u"join_ref"_s, channelRef);
    // Nothing is queued while the socket is down; wanted channels join afresh once it connects.
    if (isConnected())
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    return ref;
}

void RealtimeClient::onTextMessage(const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString topic = message.value(u"topic"_s).toString();
    const QString event = message.value(u"event"_s).toString();
    const QString ref = message.value(u"ref"_s).toString();
    const QJsonObject payload = message.value(u"payload"_s).toObject();
    if (topic == QLatin1String("phoenix")) {
        if (ref == m_pendingHeartbeatRef) m_pendingHeartbeatRef.clear();
        return;
    }
    // A copy, since listeners may add or remove channels while a message is handled. Channels of
    // the same name share a topic and all get the message; the ref tells their join replies apart.
    const auto all = m_channels;
    for (const auto& channel : all)
        if (channel && channel->topic() == topic) channel->handleMessage(event, payload, ref);
}

void RealtimeClient::onSocketClosed() {
    // If m_connecting is still set, the attempt never opened, and this call emits no
    // disconnected().
    const bool wasOpen = !m_connecting;
    m_connecting = false;
    m_heartbeat.stop();
    m_pendingHeartbeatRef.clear();
    const auto all = m_channels;
    for (const auto& channel : all)
        if (channel) channel->handleSocketLost();
    if (wasOpen) emit disconnected();
    // Worked out after the signals above, whose listeners may have unsubscribed.
    bool wanted = false;
    for (const auto& channel : std::as_const(m_channels)) wanted = wanted || (channel && channel->m_wanted);
    if (m_closing || !wanted || m_reconnect.isActive()) return;
    // With the base of 1000 ms the delays are 1000, 2000, 4000 and 8000 ms, then 16000 cut to
    // 10000. Capping the shift at 4 keeps a long run of failures from overflowing it.
    const int delay = std::min(kMaxReconnectMs, m_reconnectBaseMs << std::min(m_reconnectAttempts, 4));
    ++m_reconnectAttempts;
    tlog::warn(kTag, u"Socket closed (%1); reconnecting in %2 ms"_s.arg(m_socket.errorString()).arg(delay));
    m_reconnect.start(delay);
}

void RealtimeClient::sendHeartbeat() {
    // At the default interval, a heartbeat sent at 25 s and still unanswered at 50 s drops the
    // socket.
    if (!m_pendingHeartbeatRef.isEmpty()) {
        // The last heartbeat went unanswered: the connection is dead.
        m_pendingHeartbeatRef.clear();
        m_socket.abort();
        return;
    }
    m_pendingHeartbeatRef = push(u"phoenix"_s, u"heartbeat"_s, {});
}

void RealtimeClient::pushAccessToken(const QString& token) {
    // A channel that is not joined yet is skipped, as its join payload brings its own token.
    for (const auto& channel : std::as_const(m_channels))
        if (channel && channel->m_joined)
            push(channel->topic(), u"access_token"_s, {{u"access_token"_s, token}}, channel->m_joinRef);
}
