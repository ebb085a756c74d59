/*
 * Passes drain and pull requests on to whichever functions were registered, and does nothing for
 * an empty one.
 */
#include "services/sync_starter.h"

SyncStarter& SyncStarter::instance() {
    static SyncStarter starter;
    return starter;
}

namespace {
// Takes the function by value, so the coroutine frame keeps its own copy after startFlush has
// returned.
QCoro::Task<void> drainQuietly(SyncStarter::Flush flush, int limit) {
    try {
        co_await flush(limit);
    } catch (...) {
        // The queued rows stay pending for the next drain.
    }
}
} // namespace

void SyncStarter::startFlush(int limit) {
    if (!m_flush) return;
    auto task = drainQuietly(m_flush, limit);
    Q_UNUSED(task);
}

QCoro::Task<void> SyncStarter::flush(int limit) {
    if (m_flush) co_await m_flush(limit);
}

QCoro::Task<void> SyncStarter::pullCustomers(QString shopId) {
    if (m_customerPull) co_await m_customerPull(shopId);
}
