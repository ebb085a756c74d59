#include "local_db/local_db_change_bus.h"

LocalDbChangeBus& LocalDbChangeBus::instance() {
    static LocalDbChangeBus* bus = new LocalDbChangeBus(); // kept until exit
    return *bus;
}

void LocalDbChangeBus::notify(const QString& tableName) {
    if (m_depth < 1) {
        emitLater(tableName);
        return;
    }
    if (!m_pending.contains(tableName)) m_pending.append(tableName);
}

void LocalDbChangeBus::beginBatch() { ++m_depth; }

void LocalDbChangeBus::endBatch() {
    const bool outermost = m_depth == 1;
    --m_depth;
    if (!outermost || m_pending.isEmpty()) return;
    const QStringList names = std::exchange(m_pending, {});
    for (const QString& name : names) emitLater(name);
}

void LocalDbChangeBus::emitLater(const QString& tableName) {
    QMetaObject::invokeMethod(this, [this, tableName] { emit tableChanged(tableName); }, Qt::QueuedConnection);
}

QMetaObject::Connection LocalDbChangeBus::watchTable(const QString& tableName, QObject* context, std::function<void()> listener) {
    return connect(this, &LocalDbChangeBus::tableChanged, context, [tableName, listener = std::move(listener)](const QString& name) {
        if (name == tableName) listener();
    });
}
