#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class RealtimeChannel;
struct RealtimeChange;

// One realtime channel per server table of the shop. Every reported change
// becomes a targeted pull (a table mapped to a target, the row to a record id);
// a channel that fails is subscribed again after a back-off of 3 to 60 s, and
// once it is subscribed again after a failure, its target is pulled by
// watermark so that no change made while it was down is lost.
class MirrorRealtimeFeed : public QObject {
    Q_OBJECT
public:
    struct Listener {
        std::function<void(QString target, std::optional<QString> recordId)> changed;
        // `afterFailure`: the channel is back after a failure and its target
        // must catch up on what it missed.
        std::function<void(QString table, bool afterFailure)> subscribed;
        std::function<void()> failed;
    };
    struct Timings {
        std::chrono::milliseconds reconnectBase{3000};
        std::chrono::milliseconds reconnectMax{60000};
    };

    static const QStringList& tables();
    static QString targetForTable(const QString& table);
    // The new record's key (the old one's for a deletion): `invoice_id` for
    // invoice items, `id` otherwise.
    static std::optional<QString> recordIdForPayload(const RealtimeChange& change, const QString& table);
    // The wait before subscribing again after `failures` failed subscribes in a row.
    std::chrono::milliseconds reconnectDelay(int failures) const;

    explicit MirrorRealtimeFeed(Listener listener, QObject* parent = nullptr);

    void setTimings(Timings timings) { m_timings = timings; }
    void subscribeAll(const QString& shopId);
    // Cancels reconnects and removes every channel.
    QCoro::Task<void> stop();

    bool hasChannel(const QString& table) const { return m_channels.contains(table); }

signals:
    // A resubscription of the table is planned after `delay`.
    void reconnectScheduled(const QString& table, std::chrono::milliseconds delay);

private:
    void subscribeTable(const QString& shopId, const QString& table);
    void scheduleReconnect(const QString& shopId, const QString& table);
    QCoro::Task<void> reconnect(QString shopId, QString table);

    Listener m_listener;
    Timings m_timings;
    QString m_shopId;
    QHash<QString, QPointer<RealtimeChannel>> m_channels;
    QHash<QString, QObject*> m_reconnectTimers;
    QHash<QString, int> m_reconnectAttempts;
};
