/*
 * Turns change notices for one shop's rows into full re-reads of the table. The feed and the
 * constructor call requestReload(), which starts reload() or, while one runs, only sets a flag
 * that the loop in reload() picks up.
 */
#include "services/shop_rows_stream.h"

#include "errors/tavlem_error.h"
#include "remote/backend_client.h"
#include "remote/paged_rows.h"
#include "services/shop_changes_feed.h"
#include "utils/log.h"

#include <QUuid>

using namespace Qt::Literals::StringLiterals;

ShopRowsStream::ShopRowsStream(QString table, QString shopId, QObject* parent)
    : QObject(parent), m_table(std::move(table)), m_shopId(std::move(shopId)) {
    // A name of its own: two streams of the same shop must not share a channel.
    auto* feed =
        new ShopChangesFeed(u"tavlem-%1-%2-%3"_s.arg(m_table, m_shopId, QUuid::createUuid().toString(QUuid::Id128)),
                            m_shopId, {m_table}, this);
    connect(feed, &ShopChangesFeed::changed, this, &ShopRowsStream::requestReload);
    requestReload();
}

void ShopRowsStream::requestReload() {
    if (m_loading) {
        // Ten changes during one read set the same flag, so they cost one extra read, not ten.
        m_reloadAgain = true;
        return;
    }
    reload();
}

QCoro::Task<void> ShopRowsStream::reload() {
    QPointer<ShopRowsStream> self(this);
    m_loading = true;
    do {
        // Cleared before the read, so a change that arrives while it runs is still seen by the
        // loop condition.
        m_reloadAgain = false;
        // In pages: the server answers a read with at most its cap of rows.
        const PagedRows::PageRequest page = [table = m_table, shopId = m_shopId](int from, int to) {
            // The `id` tie-break keeps rows with equal `created_at` in a fixed order, so page
            // borders neither repeat nor skip them.
            return BackendClient::instance()
                .from(table)
                .select()
                .eq(u"shop_id"_s, shopId)
                .order(u"created_at"_s)
                .order(u"id"_s)
                .range(from, to)
                .rows();
        };
        try {
            const QList<QVariantMap> rows = co_await PagedRows::readAll(page);
            // The stream may be deleted during the await; no member may be touched then.
            if (!self) co_return;
            emit rowsChanged(rows);
        } catch (const std::exception& e) {
            if (!self) co_return;
            tlog::warn(u"Realtime"_s, u"%1 rows of %2 not read: %3"_s.arg(m_table, m_shopId, errorText(e)));
            emit readFailed(errorText(e));
        }
    } while (m_reloadAgain);
    m_loading = false;
}
