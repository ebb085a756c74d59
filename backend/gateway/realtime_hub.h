#pragma once

#include "jwt_codec.h"
#include "pg_connection.h"
#include "schema_catalog.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QWebSocket>
#include <memory>

// The realtime websocket: Phoenix channel messages carrying postgres_changes
// subscriptions. Changes arrive from table triggers over LISTEN/NOTIFY; each is sent
// only to subscribers whose token may read the row, checked by a query run as them.
class RealtimeHub : public QObject {
    Q_OBJECT
public:
    RealtimeHub(PgConnection &db, SchemaCatalog &catalog, const JwtCodec &accessTokens, QByteArray publishableKey,
                QObject *parent = nullptr);
    ~RealtimeHub() override;

    // Opens the listening connection. Throws std::runtime_error on failure.
    void start(const QByteArray &conninfo);
    void accept(std::unique_ptr<QWebSocket> socket);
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
    struct Channel {
        QString topic;
        QString joinRef;
        QByteArray role = "anon";
        QJsonObject claims;
        QList<Subscription> subscriptions;
    };
    struct Client {
        QWebSocket *socket = nullptr;
        bool arrayFormat = false;
        QList<Channel> channels;
    };

    void onMessage(Client *client, const QString &text);
    void join(Client *client, const QString &topic, const QString &ref, const QString &joinRef, const QJsonObject &payload);
    void send(Client *client, const QString &topic, const QString &event, const QJsonObject &payload,
              const QJsonValue &ref, const QJsonValue &joinRef = QJsonValue());
    void readNotifications();
    void dispatch(const QJsonObject &change);
    bool mayRead(const Channel &channel, const QString &table, const QJsonObject &record, const QString &type);
    bool claimsFromToken(const QString &token, Channel &channel) const;

    PgConnection &m_db;
    SchemaCatalog &m_catalog;
    const JwtCodec &m_accessTokens;
    QByteArray m_publishableKey;
    PgConnection m_listener;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<Client *> m_clients;
    int m_nextSubscriptionId = 1;
    qint64 m_refuseUntilMs = 0;
};
