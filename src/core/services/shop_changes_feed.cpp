/*
 * Joins one realtime channel for several tables, narrowed to one shop, and turns each event into a
 * signal without details, so receivers have to read the data again. Tables and connections are set
 * up before the channel is joined, and the destructor hands the channel back.
 */
#include "services/shop_changes_feed.h"

#include "remote/backend_client.h"
#include "remote/realtime_client.h"
#include "utils/log.h"

ShopChangesFeed::ShopChangesFeed(const QString& channelName, QString shopId, const QStringList& tables, QObject* parent)
    : QObject(parent), m_shopId(std::move(shopId)) {
    if (!BackendClient::isInitialized()) return;
    try {
        RealtimeChannel* channel = BackendClient::instance().realtime().channel(channelName);
        // Bound before subscribe(), as the join request carries the list of wanted changes.
        for (const QString& table : tables)
            channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), table,
                                       QStringLiteral("shop_id=eq.") + m_shopId);
        connect(channel, &RealtimeChannel::change, this, &ShopChangesFeed::changed);
        connect(channel, &RealtimeChannel::statusChanged, this,
                [this, channelName](RealtimeStatus status, const QString& error) {
                    // A (re)join may follow changes missed while the channel was away.
                    if (status == RealtimeStatus::Subscribed)
                        emit changed();
                    else if (status != RealtimeStatus::Closed)
                        tlog::warn(QStringLiteral("Realtime"), channelName + QStringLiteral(": ") + error);
                });
        m_channel = channel;
        channel->subscribe();
    } catch (const std::exception&) {
        // Without the feed, the caller's local watches and own writes still tell it of changes.
    }
}

ShopChangesFeed::~ShopChangesFeed() {
    // The guarded pointer is null if setup failed early or the channel has already been destroyed,
    // so there is nothing to remove then.
    if (m_channel && BackendClient::isInitialized())
        BackendClient::instance().realtime().removeChannel(m_channel.data());
}
