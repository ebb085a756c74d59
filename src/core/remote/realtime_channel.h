#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

class RealtimeClient;

// Subscription states a channel reports.
enum class RealtimeStatus { Subscribed, ChannelError, Closed, TimedOut };

// One database change delivered on a channel.
struct RealtimeChange {
    QString eventType; // "INSERT", "UPDATE" or "DELETE"
    QString schema;
    QString table;
    QVariantMap record;    // empty for a deletion
    QVariantMap oldRecord; // empty for an insertion
    QString commitTimestamp;
};

// A Phoenix channel on the realtime socket listening to database changes.
// Attach listeners with onPostgresChanges() before subscribe(); every change
// arrives as the signal change(); the join outcome and later failures arrive
// as statusChanged(). Created and owned by RealtimeClient.
class RealtimeChannel : public QObject {
    Q_OBJECT
public:
    RealtimeChannel(RealtimeClient* socket, QString name);

    const QString& name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }

    // event: "*", "INSERT", "UPDATE" or "DELETE"; filter like "shop_id=eq.<id>".
    RealtimeChannel& onPostgresChanges(const QString& event, const QString& schema, const QString& table,
                                       const QString& filter = {});
    // Joins the channel (connecting the socket when needed) with the current access token.
    void subscribe();
    // Leaves the channel; the status becomes Closed.
    void unsubscribe();
    bool isJoined() const { return m_joined; }

signals:
    void statusChanged(RealtimeStatus status, const QString& error);
    void change(const RealtimeChange& change);

private:
    friend class RealtimeClient;
    QJsonObject joinPayload(const QString& accessToken) const;
    void handleMessage(const QString& event, const QJsonObject& payload, const QString& ref);
    void handleSocketLost();
    void rejoin();

    RealtimeClient* m_socket;
    QString m_name;
    QList<QJsonObject> m_bindings;
    QString m_joinRef;
    bool m_wanted = false; // subscribe() called and not unsubscribed
    bool m_joined = false;
    class QTimer* m_joinTimer = nullptr;
};
