/*
 * Keeps one channel's subscription state and turns socket messages into signals. subscribe()
 * records the wish in m_wanted and joins at once or has the socket connect, whose connected
 * handler then calls rejoin(). The answer to the join comes back through handleMessage(), matched
 * by m_joinRef, and sets m_joined. A lost socket clears m_joined but leaves m_wanted set, so the
 * client joins the channel again after reconnecting.
 */
#include "remote/realtime_channel.h"

#include "remote/backend_client.h"
#include "remote/realtime_client.h"

using namespace Qt::Literals::StringLiterals;

#include <QJsonArray>
#include <QPointer>
#include <QTimer>

RealtimeChannel::RealtimeChannel(RealtimeClient* socket, QString name)
    : QObject(socket), m_socket(socket), m_name(std::move(name)), m_joinTimer(new QTimer(this)) {
    m_joinTimer->setSingleShot(true);
    // m_wanted and m_joinRef stay as they are, so an "ok" that arrives after the time-out still
    // marks the channel as joined.
    connect(m_joinTimer, &QTimer::timeout, this, [this] {
        m_joined = false;
        emit statusChanged(RealtimeStatus::TimedOut, u"The join was not answered in time"_s);
    });
}

RealtimeChannel& RealtimeChannel::onPostgresChanges(const QString& event, const QString& schema, const QString& table,
                                                    const QString& filter) {
    QJsonObject binding{{u"event"_s, event}, {u"schema"_s, schema}, {u"table"_s, table}};
    if (!filter.isEmpty()) binding.insert(u"filter"_s, filter);
    // Bindings are read when a join payload is built, so one added after the join waits for the
    // next join.
    m_bindings.append(binding);
    return *this;
}

QJsonObject RealtimeChannel::joinPayload(const QString& accessToken) const {
    QJsonArray changes;
    for (const auto& binding : m_bindings) changes.append(binding);
    const QJsonObject config{{u"broadcast"_s, QJsonObject{{u"ack"_s, false}, {u"self"_s, false}}},
                             {u"presence"_s, QJsonObject{{u"key"_s, QString()}}},
                             {u"postgres_changes"_s, changes},
                             {u"private"_s, false}};
    return {{u"config"_s, config}, {u"access_token"_s, accessToken}};
}

void RealtimeChannel::subscribe() {
    m_wanted = true;
    if (m_socket->isConnected())
        rejoin();
    else
        m_socket->ensureConnected();
}

void RealtimeChannel::rejoin() {
    m_joined = false;
    // Started before the token is fetched, so a slow renewal counts against the join time-out too.
    m_joinTimer->start(m_socket->m_joinTimeoutMs);
    // The join carries a valid access token, renewed first when it is about to expire.
    [](QPointer<RealtimeChannel> self) -> QCoro::Task<void> {
        QString token;
        try {
            token = co_await self->m_socket->m_client->auth().validAccessToken();
        } catch (const std::exception& e) {
            if (self) {
                self->m_joinTimer->stop();
                emit self->statusChanged(RealtimeStatus::ChannelError, errorText(e));
            }
            co_return;
        }
        // The channel may have been deleted or unsubscribed during the wait. self is a parameter,
        // so it lives in the coroutine's frame and can be tested here.
        if (!self || !self->m_wanted) co_return;
        self->m_joinRef.clear();
        self->m_joinRef = self->m_socket->push(self->topic(), u"phx_join"_s, self->joinPayload(token));
    }(this);
}

void RealtimeChannel::unsubscribe() {
    m_joinTimer->stop();
    // Read before the flags are cleared, so a second call, or one after phx_close, does not emit
    // Closed again.
    const bool wasActive = m_wanted;
    if (m_wanted && m_socket->isConnected()) m_socket->push(topic(), u"phx_leave"_s, {}, m_joinRef);
    m_wanted = false;
    m_joined = false;
    if (wasActive) emit statusChanged(RealtimeStatus::Closed, {});
}

void RealtimeChannel::handleMessage(const QString& event, const QJsonObject& payload, const QString& ref) {
    if (!m_wanted) return;
    if (event == QLatin1String("phx_reply")) {
        // The empty test matters while no join has been sent: a message without a ref would
        // otherwise equal the empty m_joinRef and pass as its answer.
        if (ref != m_joinRef || m_joinRef.isEmpty()) return;
        m_joinTimer->stop();
        if (payload.value(u"status"_s).toString() == QLatin1String("ok")) {
            m_joined = true;
            emit statusChanged(RealtimeStatus::Subscribed, {});
        } else {
            m_joined = false;
            const QJsonObject response = payload.value(u"response"_s).toObject();
            QString reason = response.value(u"reason"_s).toString();
            if (reason.isEmpty()) reason = response.value(u"message"_s).toString();
            emit statusChanged(RealtimeStatus::ChannelError, reason);
        }
    } else if (event == QLatin1String("postgres_changes")) {
        const QJsonObject data = payload.value(u"data"_s).toObject();
        RealtimeChange change;
        change.eventType = data.value(u"type"_s).toString();
        change.schema = data.value(u"schema"_s).toString();
        change.table = data.value(u"table"_s).toString();
        // A missing record converts to an empty object and so to an empty map, not to an error.
        change.record = data.value(u"record"_s).toObject().toVariantMap();
        change.oldRecord = data.value(u"old_record"_s).toObject().toVariantMap();
        change.commitTimestamp = data.value(u"commit_timestamp"_s).toString();
        emit this->change(change);
    } else if (event == QLatin1String("phx_error")) {
        // m_wanted stays set, so the channel joins again when the socket next connects; phx_close
        // below clears it and ends the subscription.
        m_joined = false;
        emit statusChanged(RealtimeStatus::ChannelError, payload.value(u"reason"_s).toString());
    } else if (event == QLatin1String("phx_close")) {
        m_joined = false;
        m_wanted = false;
        emit statusChanged(RealtimeStatus::Closed, {});
    } else if (event == QLatin1String("system") && payload.value(u"status"_s).toString() == QLatin1String("error")) {
        m_joined = false;
        emit statusChanged(RealtimeStatus::ChannelError, payload.value(u"message"_s).toString());
    }
}

void RealtimeChannel::handleSocketLost() {
    // Runs after each failed reconnect as well, so a wanted channel can report the loss several
    // times.
    if (!m_wanted) return;
    m_joinTimer->stop();
    m_joined = false;
    emit statusChanged(RealtimeStatus::ChannelError, u"The realtime connection was lost"_s);
}
