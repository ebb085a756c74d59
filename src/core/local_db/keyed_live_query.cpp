/*
 * Keeps a live list current by choosing, for each batch of changes, between patching a few rows
 * and reading the whole list again on a worker. Change signals gather keys in the object, one
 * queued refresh() takes them, and the derived list's patch() or readAllOnWorker() does the work.
 * fullReadFinished() closes a worker read and lays on top the rows that changed meanwhile.
 */
#include "local_db/keyed_live_query.h"

#include <QThreadPool>

KeyedLiveQueryBase::KeyedLiveQueryBase(KeyedListQuery query, QObject* context, Failed failed)
    : QObject(context), m_query(std::move(query)), m_failed(std::move(failed)) {
    connect(&LocalDbChangeBus::instance(), &LocalDbChangeBus::changed, this, &KeyedLiveQueryBase::onChange);
}

QString KeyedListQuery::sql() const {
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4").arg(columns, table, where, orderBy);
}

// The query's own arguments come first because its placeholders stand before the key marks. Three
// keys give "?,?,?,", chopped to "?,?,?". The parentheses keep an OR in the where text from
// letting rows past the key test.
QPair<QString, QVariantList> KeyedLiveQueryBase::keyedSql(const QStringList& keys) const {
    QVariantList args = m_query.args;
    for (const QString& key : keys) args.append(key);
    const QString marks = QStringLiteral("?,").repeated(keys.size()).chopped(1);
    return {QStringLiteral("SELECT %1 FROM %2 WHERE (%3) AND id IN (%4)")
                .arg(m_query.columns, m_query.table, m_query.where, marks),
            args};
}

// 0x1e marks NULL, so it differs from an empty text, and 0x1f closes each column, so ("ab", "c")
// and ("a", "bc") get different tags.
QByteArray KeyedLiveQueryBase::orderTag(const DbRow& row, const QStringList& columns) {
    QByteArray tag;
    for (const QString& column : columns) {
        const QVariant value = row.value(column);
        tag += value.isNull() ? QByteArray("\x1e") : value.toString().toUtf8();
        tag += '\x1f';
    }
    return tag;
}

void KeyedLiveQueryBase::onChange(const LocalDbChange& change) {
    if (change.table != m_query.table) return;
    if (m_reading) m_keysDuringRead.unite(change.keys);
    if (change.wholeTable)
        m_whole = true;
    else
        m_keys.unite(change.keys);
    // Changes that arrive before the queued refresh runs share it: forty signals in one turn cost
    // one refresh.
    if (m_scheduled) return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void KeyedLiveQueryBase::refresh() {
    m_scheduled = false;
    // 500 keys are still patched; 501 read the whole list.
    const bool whole = !m_listed || m_whole || m_keys.size() > kMaxPatchedKeys;
    const QStringList keys(m_keys.cbegin(), m_keys.cend());
    m_keys.clear();
    m_whole = false;
    try {
        if (whole || !patch(keys)) startFullRead();
    } catch (const std::exception& e) {
        reportFailure(e);
    }
}

void KeyedLiveQueryBase::reportFailure(const std::exception& e) {
    tlog::warn(QStringLiteral("LocalDB"), QStringLiteral("Watch query failed: %1").arg(errorText(e)));
    if (m_failed) m_failed(errorText(e));
}

void KeyedLiveQueryBase::startFullRead() {
    if (m_reading) {
        m_rerun = true;
        return;
    }
    auto& database = TavlemLocalDatabase::instance();
    // m_reading stays false here, so a later change can start the read.
    if (!database.isOpen()) return;
    m_reading = true;
    m_rerun = false;
    m_keysDuringRead.clear();
    readAllOnWorker(database.databasePath(), database.generation());
}

void KeyedLiveQueryBase::fullReadFinished(quint64 generation, const QString& error) {
    m_reading = false;
    const bool ok = error.isEmpty();
    // Rows written while the worker read are newer than its answer.
    const QSet<QString> newer = std::exchange(m_keysDuringRead, {});
    const bool stale = generation != TavlemLocalDatabase::instance().generation();
    if (!ok && !stale && m_failed) m_failed(error);
    // A read that failed on the current generation is not repeated here, so a lasting error cannot
    // loop. One from an older generation is, whether it failed or not.
    if (std::exchange(m_rerun, false) || stale || !ok) {
        if (ok || stale) startFullRead();
        return;
    }
    if (newer.isEmpty()) return;
    try {
        if (!patch(QStringList(newer.cbegin(), newer.cend()))) startFullRead();
    } catch (const std::exception& e) {
        reportFailure(e);
    }
}

namespace KeyedLiveQueryWorker {

void run(std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); }

void post(std::function<void()> done) {
    // The bus lives on the main thread for the whole process.
    QMetaObject::invokeMethod(&LocalDbChangeBus::instance(), std::move(done), Qt::QueuedConnection);
}

} // namespace KeyedLiveQueryWorker
