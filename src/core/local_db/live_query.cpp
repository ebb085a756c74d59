#include "local_db/live_query.h"

#include "local_db/local_db_change_bus.h"

LiveQuery::LiveQuery(const QStringList& tables, std::function<void()> refresh, QObject* context)
    : QObject(context), m_tables(tables), m_refresh(std::move(refresh)) {
    connect(&LocalDbChangeBus::instance(), &LocalDbChangeBus::tableChanged, this, [this](const QString& name) {
        if (m_tables.contains(name)) scheduleRefresh();
    });
    refreshNow();
}

void LiveQuery::refreshNow() {
    m_scheduled = false;
    m_refresh();
}

void LiveQuery::scheduleRefresh() {
    if (m_scheduled) return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, [this] { if (m_scheduled) refreshNow(); }, Qt::QueuedConnection);
}
