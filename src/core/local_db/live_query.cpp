/*
 * Turns change notices into refresh calls: the first matching notice queues one, and m_scheduled
 * holds back others until it has run.
 */
#include "local_db/live_query.h"

#include "local_db/local_db_change_bus.h"

bool LiveQuerySource::concerns(const LocalDbChange& change) const {
    return change.table == table && change.touchesAny(columns);
}

LiveQuery::LiveQuery(QList<LiveQuerySource> sources, std::function<void()> refresh, QObject* context)
    : QObject(context), m_sources(std::move(sources)), m_refresh(std::move(refresh)) {
    connect(&LocalDbChangeBus::instance(), &LocalDbChangeBus::changed, this, [this](const LocalDbChange& change) {
        for (const LiveQuerySource& source : std::as_const(m_sources))
            if (source.concerns(change)) return scheduleRefresh();
    });
    refreshNow();
}

void LiveQuery::refreshNow() {
    // Cleared before the callback, so a change reported while it runs can queue another refresh.
    m_scheduled = false;
    m_refresh();
}

void LiveQuery::scheduleRefresh() {
    if (m_scheduled) return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refreshNow() in between clears the flag, and this queued call then does
            // nothing.
            if (m_scheduled) refreshNow();
        },
        Qt::QueuedConnection);
}
