#pragma once

#include "freed_memory.h"
#include "jwt_codec.h"
#include "pg_connection.h"
#include "pg_pool.h"
#include "schema_catalog.h"
#include "worker_scheduler.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QWebSocket>
#include <QWebSocketServer>
#include <memory>
#include <optional>

class QTcpSocket;

// The realtime websocket: Phoenix channel messages carrying postgres_changes
// subscriptions. Changes arrive from table triggers over LISTEN/NOTIFY. Which shops a
// channel's subscriber reaches is decided by a query run as the subscriber, on a
// worker in the subscriber's turn, when it joins, when its token changes and when a
// membership of its user changes; each change is then filtered in memory, with the
// same read rules as the tables' row policies. A subscriber without a signed-in user
// reaches no shop. The hub is meant to live on a thread of its own, so that no
// websocket traffic holds up the HTTP front.
class RealtimeHub : public QObject {
    Q_OBJECT
public:
    // What one socket may ask for; more is refused with the reason.
    static constexpr int kMaxChannelsPerSocket = 100;
    static constexpr int kMaxSubscriptionsPerJoin = 50;
    static constexpr int kMaxSubscriptionsPerSocket = 200;
    // A larger frame or message closes the socket (1009, message too big).
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    // Sockets open at once from one address; the next is closed with the reason.
    static constexpr int kMaxSocketsPerAddress = 50;

    RealtimeHub(PgPool& pool, WorkerScheduler& scheduler, SchemaCatalogCache& catalogs, const JwtCodec& accessTokens,
                QByteArray publishableKey, QObject* parent = nullptr);
    ~RealtimeHub() override;

    // Opens the listening connection. Throws std::runtime_error on failure.
    void start(const QByteArray& conninfo);
    // Takes over an HTTP connection that asked for a websocket, its handshake unread;
    // the socket must already live on the hub's thread.
    void upgrade(QTcpSocket* socket);
    // Drops every client's socket at once and refuses new ones for `refuseMs`
    // (tests: a lost realtime connection).
    void dropAllSockets(int refuseMs);

private:
    struct Subscription {
        int id = 0;
        QString event; // *, INSERT, UPDATE, DELETE
        QString table;
        QString filterColumn;
        QString filterOp;
        QString filterValue;
    };
    // One committed row change as every subscriber receives it.
    struct Change {
        QString table;
        QString type;
        QJsonObject row; // the new row, or the old one of a deletion
        QJsonObject data;
    };
    struct Channel {
        QString topic;
        QString joinRef;
        QByteArray role = "anon";
        QJsonObject claims;
        QString userId;
        QList<Subscription> subscriptions;
        // The shops the subscriber reaches; none while that is being decided, and the
        // changes meanwhile wait in `held`.
        std::optional<QSet<QString>> shops;
        QList<Change> held;
        quint64 decision = 0;
        // The join is answered once its access is decided.
        bool joined = false;
        QJsonValue joinReplyRef;
        QJsonArray accepted;
    };
    struct Client {
        QWebSocket* socket = nullptr;
        QString address;
        bool arrayFormat = false;
        QList<Channel> channels;
        // Heartbeats answered once no channel is deciding its access, so that a
        // heartbeat's answer still follows every change that came before it.
        QList<QJsonValue> heldHeartbeats;
    };

    void accept(std::unique_ptr<QWebSocket> socket);
    void onMessage(quint64 clientId, const QString& text);
    void join(Client& client, quint64 clientId, const QString& topic, const QString& ref, const QString& joinRef,
              const QJsonObject& payload);
    void send(Client& client, const QString& topic, const QString& event, const QJsonObject& payload,
              const QJsonValue& ref, const QJsonValue& joinRef = QJsonValue());
    void decideAccess(quint64 clientId, Channel& channel);
    void applyAccess(quint64 clientId, const QString& topic, quint64 decision, QSet<QString> shops);
    void answerHeartbeats(Client& client);
    void readNotifications();
    void dispatch(const QJsonObject& notification);
    void redecideMembersOf(const QString& table, const QJsonObject& notification);
    void deliver(Client& client, Channel& channel, const Change& change);
    bool claimsFromToken(const QString& token, Channel& channel) const;

    PgPool& m_pool;
    WorkerScheduler& m_scheduler;
    SchemaCatalogCache& m_catalogs;
    const JwtCodec& m_accessTokens;
    QByteArray m_publishableKey;
    QWebSocketServer m_webSockets;
    PgConnection m_listener;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<quint64, Client> m_clients;
    QHash<QString, int> m_socketsPerAddress;
    quint64 m_nextClientId = 1;
    quint64 m_nextDecision = 1;
    int m_nextSubscriptionId = 1;
    qint64 m_refuseUntilMs = 0;
    FreedMemory m_freedMemory{this};
};
