/*
 * Collects notices of table changes and passes them to listeners through the event loop. The
 * notify methods build a LocalDbChange and give it to hold, which queues it at once or, inside a
 * batch, merges it into m_pending. The end of the outermost batch sends what was merged, one
 * change per table.
 */
#include "local_db/local_db_change_bus.h"

LocalDbChangeBus& LocalDbChangeBus::instance() {
    static LocalDbChangeBus* bus = new LocalDbChangeBus(); // kept until exit
    return *bus;
}

void LocalDbChangeBus::notify(const QString& tableName) { hold({tableName, {}, true}); }

void LocalDbChangeBus::notifyRows(const QString& tableName, const QStringList& keys) {
    if (keys.isEmpty()) return;
    if (keys.size() > kMaxKeysPerChange) return notify(tableName);
    hold({tableName, QSet<QString>(keys.cbegin(), keys.cend()), false});
}

void LocalDbChangeBus::notifyRowColumns(const QString& tableName, const QStringList& keys, const QStringList& columns) {
    if (keys.isEmpty()) return;
    // Falling back to the whole table also drops the column names, so the change then counts as
    // touching any column.
    if (keys.size() > kMaxKeysPerChange) return notify(tableName);
    hold(
        {tableName, QSet<QString>(keys.cbegin(), keys.cend()), false, QSet<QString>(columns.cbegin(), columns.cend())});
}

bool LocalDbChange::touchesAny(const QStringList& read) const {
    // Doubt counts as yes: a missing list on either side means any column. Only two named lists
    // with nothing in common give false.
    if (columns.isEmpty() || read.isEmpty()) return true;
    for (const QString& column : read)
        if (columns.contains(column)) return true;
    return false;
}

void LocalDbChangeBus::hold(LocalDbChange change) {
    if (m_depth < 1) return emitLater(std::move(change));
    for (LocalDbChange& pending : m_pending) {
        if (pending.table != change.table) continue;
        if (pending.wholeTable) return;
        // Held changes name their columns only while every one of them does.
        if (pending.columns.isEmpty() || change.columns.isEmpty())
            pending.columns.clear();
        else
            pending.columns.unite(change.columns);
        pending.keys.unite(change.keys);
        // The limit applies to the merged set: 1500 held keys and 800 other ones make 2300, above
        // 2000, so the keys give way to the whole-table flag.
        if (change.wholeTable || pending.keys.size() > kMaxKeysPerChange) {
            pending.wholeTable = true;
            pending.keys.clear();
        }
        return;
    }
    m_pending.append(std::move(change));
}

void LocalDbChangeBus::beginBatch() { ++m_depth; }

void LocalDbChangeBus::endBatch() {
    // Read before the count drops. Ending an inner batch at depth 2 leaves the held changes for
    // the outer one.
    const bool outermost = m_depth == 1;
    --m_depth;
    if (!outermost || m_pending.isEmpty()) return;
    const QList<LocalDbChange> changes = std::exchange(m_pending, {});
    for (const LocalDbChange& change : changes) emitLater(change);
}

void LocalDbChangeBus::emitLater(LocalDbChange change) {
    QMetaObject::invokeMethod(
        this,
        [this, change = std::move(change)] {
            // Both signals go out for each change, the plain table name first.
            emit tableChanged(change.table);
            emit changed(change);
        },
        Qt::QueuedConnection);
}

QMetaObject::Connection LocalDbChangeBus::watchTable(const QString& tableName, QObject* context,
                                                     std::function<void()> listener) {
    return connect(this, &LocalDbChangeBus::tableChanged, context,
                   [tableName, listener = std::move(listener)](const QString& name) {
                       if (name == tableName) listener();
                   });
}
