#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class RealtimeChannel;

// Tells when any of one shop's rows in the given backend tables changes, over a
// realtime channel of its own name, and again each time the channel (re)joins,
// as changes may have been missed meanwhile. Without a backend it stays silent.
// Deleting the feed leaves the channel.
class ShopChangesFeed : public QObject {
    Q_OBJECT
public:
    ShopChangesFeed(const QString& channelName, QString shopId, const QStringList& tables, QObject* parent = nullptr);
    ~ShopChangesFeed() override;

    const QString& shopId() const { return m_shopId; }

signals:
    void changed();

private:
    QString m_shopId;
    QPointer<RealtimeChannel> m_channel;
};
