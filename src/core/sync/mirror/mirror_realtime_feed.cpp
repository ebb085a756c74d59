/*
 * Keeps one realtime channel open per mirrored table and reports changes, subscriptions and
 * failures to the listener. subscribeAll sets the current shop and opens the channels; a failed
 * channel gets a timer, after which reconnect removes it and subscribes anew. The channels, timers
 * and failure counts are all keyed by table name. Callbacks and coroutines carry the shop id they
 * began with and do nothing once it differs from the current one, which is how stop() silences
 * work still under way.
 */
#include "sync/mirror/mirror_realtime_feed.h"

#include "remote/backend_client.h"
#include "remote/realtime_channel.h"
#include "sync/mirror/mirror_sync_context.h"
#include "utils/log.h"

#include <QTimer>

#include <algorithm>

const QStringList& MirrorRealtimeFeed::tables() {
    static const QStringList list{QStringLiteral("v2_categories"),
                                  QStringLiteral("v2_products"),
                                  QStringLiteral("v2_invoices"),
                                  QStringLiteral("v2_invoice_items"),
                                  QStringLiteral("v2_customers"),
                                  QStringLiteral("v2_transactions"),
                                  QStringLiteral("v2_maintenance_jobs"),
                                  QStringLiteral("v2_warehouses"),
                                  QStringLiteral("v2_warehouse_categories"),
                                  QStringLiteral("v2_warehouse_product_stocks"),
                                  QStringLiteral("v2_stock_movements"),
                                  QStringLiteral("v2_wallets"),
                                  QStringLiteral("v2_machines"),
                                  QStringLiteral("v2_treasuries"),
                                  QStringLiteral("v2_treasury_links")};
    return list;
}

// Child tables map to the target of their parent, so a changed invoice line pulls invoices. The
// rest lose the three characters of "v2_": v2_customers becomes customers. A table added to
// tables() needs that prefix or a case here.
QString MirrorRealtimeFeed::targetForTable(const QString& table) {
    if (table == QLatin1String("v2_invoice_items")) return QStringLiteral("invoices");
    if (table == QLatin1String("v2_warehouses") || table == QLatin1String("v2_warehouse_categories") ||
        table == QLatin1String("v2_warehouse_product_stocks") || table == QLatin1String("v2_stock_movements"))
        return QStringLiteral("warehouses");
    if (table == QLatin1String("v2_treasury_links")) return QStringLiteral("treasury_links");
    return table.mid(3);
}

std::optional<QString> MirrorRealtimeFeed::recordIdForPayload(const RealtimeChange& change, const QString& table) {
    const QVariantMap& record = change.record.isEmpty() ? change.oldRecord : change.record;
    const QVariant value =
        record.value(table == QLatin1String("v2_invoice_items") ? QStringLiteral("invoice_id") : QStringLiteral("id"));
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString();
}

std::chrono::milliseconds MirrorRealtimeFeed::reconnectDelay(int failures) const {
    // With the default timings, 0 to 4 earlier failures wait 3, 6, 12, 24 and 48 s; from 5 on the
    // product is 96 s, cut to 60. Capping the exponent at 5 keeps the shift from overflowing.
    const auto delay = m_timings.reconnectBase * (1 << std::min(std::max(failures, 0), 5));
    return std::clamp(delay, m_timings.reconnectBase, m_timings.reconnectMax);
}

MirrorRealtimeFeed::MirrorRealtimeFeed(Listener listener, QObject* parent)
    : QObject(parent), m_listener(std::move(listener)) {}

// Tables that already have a channel are skipped, so stop() must come before a change of shop;
// otherwise the old shop's channels would stay in place.
void MirrorRealtimeFeed::subscribeAll(const QString& shopId) {
    m_shopId = shopId;
    for (const QString& table : tables()) subscribeTable(shopId, table);
}

void MirrorRealtimeFeed::subscribeTable(const QString& shopId, const QString& table) {
    if (shopId != m_shopId || m_channels.contains(table)) return;
    RealtimeChannel* channel =
        MirrorSyncContext::client().realtime().channel(QStringLiteral("tavlem-%1-%2").arg(table, shopId));
    channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), table,
                               QStringLiteral("shop_id=eq.") + shopId);
    m_channels.insert(table, channel);
    connect(channel, &RealtimeChannel::statusChanged, this,
            [this, shopId, table](RealtimeStatus status, const QString& error) {
                if (shopId != m_shopId) return;
                if (status == RealtimeStatus::Subscribed) {
                    // A reconnect still waiting would tear down the channel that has just come up.
                    delete m_reconnectTimers.take(table);
                    // remove() returns 1 only if a failure was counted, which tells the listener
                    // to catch up; it also resets the back-off.
                    m_listener.subscribed(table, m_reconnectAttempts.remove(table) > 0);
                    return;
                }
                m_listener.failed();
                // A pending timer means this failure was already logged.
                if (!m_reconnectTimers.contains(table))
                    tlog::warn(QStringLiteral("Realtime"), QStringLiteral("%1 channel failed: %2").arg(table, error));
                scheduleReconnect(shopId, table);
            });
    connect(channel, &RealtimeChannel::change, this, [this, shopId, table](const RealtimeChange& change) {
        if (shopId != m_shopId) return;
        m_listener.changed(targetForTable(table), recordIdForPayload(change, table));
    });
    // Subscribing comes last, so that no status or change can arrive before its handler is
    // connected.
    channel->subscribe();
}

void MirrorRealtimeFeed::scheduleReconnect(const QString& shopId, const QString& table) {
    if (shopId != m_shopId || m_reconnectTimers.contains(table)) return;
    // The count before this failure sets the wait, so the first failure waits the base delay.
    const int failures = m_reconnectAttempts.value(table, 0);
    m_reconnectAttempts.insert(table, failures + 1);
    const std::chrono::milliseconds delay = reconnectDelay(failures);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, shopId, table, timer] {
        // The entry must go before reconnect runs, or a new failure would find it and schedule
        // nothing.
        if (m_reconnectTimers.value(table) == timer) m_reconnectTimers.remove(table);
        timer->deleteLater();
        // A QCoro task starts at once and runs on after its handle is dropped, so nothing has to
        // wait for it.
        auto task = reconnect(shopId, table);
        Q_UNUSED(task);
    });
    m_reconnectTimers.insert(table, timer);
    timer->start(delay);
    emit reconnectScheduled(table, delay);
}

QCoro::Task<void> MirrorRealtimeFeed::reconnect(QString shopId, QString table) {
    QPointer<MirrorRealtimeFeed> self(this);
    if (shopId != m_shopId) co_return;
    // Taken out of the map first, since subscribeTable returns early for a table that still has a
    // channel.
    const QPointer<RealtimeChannel> channel = m_channels.take(table);
    if (channel) channel->disconnect(this); // its leave is no failure
    if (channel) co_await MirrorSyncContext::client().realtime().removeChannel(channel.data());
    // While the removal was awaited, the feed may have been destroyed, stopped or moved to another
    // shop.
    if (!self || shopId != m_shopId) co_return;
    subscribeTable(shopId, table);
}

QCoro::Task<void> MirrorRealtimeFeed::stop() {
    QPointer<MirrorRealtimeFeed> self(this);
    qDeleteAll(m_reconnectTimers);
    m_reconnectTimers.clear();
    m_reconnectAttempts.clear();
    // All state is emptied before the first wait, so a subscribeAll made while channels are being
    // removed starts clean and its new channels are not touched by the loop below.
    const auto channels = std::exchange(m_channels, {});
    m_shopId.clear();
    for (const QPointer<RealtimeChannel>& channel : channels) {
        if (!channel) continue;
        channel->disconnect(this);
        co_await MirrorSyncContext::client().realtime().removeChannel(channel.data());
        if (!self) co_return;
    }
}
