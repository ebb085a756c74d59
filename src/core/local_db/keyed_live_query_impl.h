/*
 * Holds the template bodies that change the list: patch() edits single rows in place, and
 * readAllOnWorker() builds a new snapshot off the main thread, which swapIn() exchanges for the
 * old one. Items, tags and row keys are parallel lists, and the index maps a key to its position
 * in them, so an edit must change all four together before the sink hears of it.
 */
#pragma once

#include "errors/tavlem_error.h"
#include "local_db/tavlem_local_database.h"
#include "utils/log.h"

#include <QPointer>

#include <memory>
#include <utility>

// Rows that can be patched are patched and delivered even when the answer is false; the whole read
// that follows then places the new or moved ones.
template <class T>
bool KeyedLiveQuery<T>::patch(const QStringList& keys) {
    const auto [sql, args] = keyedSql(keys);
    const DbRows rows = TavlemLocalDatabase::instance().openedDatabase().select(sql, args);
    bool needsWholeRead = false;
    QSet<QString> listed;
    QStringList updated;
    DbRows appended;
    for (const DbRow& row : rows) {
        const QString key = row.value(QStringLiteral("id")).toString();
        listed.insert(key);
        const auto at = m_index.constFind(key);
        if (at == m_index.constEnd() && query().appendsNewRows) {
            appended.append(row);
            continue;
        }
        if (at == m_index.constEnd() || m_tags.at(*at) != orderTag(row, query().orderColumns)) {
            needsWholeRead = true; // a new row, or one that moves
            continue;
        }
        // An equal order tag means the row keeps its place, so its tag and index entry still hold.
        m_items[*at] = m_toItem(row);
        updated.append(key);
    }
    LiveListPatch change{.whole = false, .updated = {}, .removed = {}};
    QList<qsizetype> gone;
    // A key that was asked for but not returned was deleted or no longer matches the where text.
    for (const QString& key : keys)
        if (!listed.contains(key))
            if (const auto at = m_index.constFind(key); at != m_index.constEnd()) {
                gone.append(*at);
                change.removed.append(key);
            }
    if (!gone.isEmpty()) {
        // Highest position first: with rows 2 and 5 gone, removing 5 leaves 2 where it was, while
        // the other order would shift 5 to 4.
        std::sort(gone.begin(), gone.end(), std::greater<>());
        for (const qsizetype at : gone) {
            m_items.removeAt(at);
            m_tags.removeAt(at);
            m_rowKeys.removeAt(at);
        }
        reindex();
    }
    // Positions are looked up only now because removals shift them: a row updated at 7 is reported
    // at 5 once rows 2 and 5 are gone.
    for (const QString& key : std::as_const(updated)) change.updated.append(m_index.value(key));
    for (const DbRow& row : std::as_const(appended)) {
        const QString key = row.value(QStringLiteral("id")).toString();
        change.added.append(m_items.size());
        m_index.insert(key, m_items.size());
        m_rowKeys.append(key);
        m_tags.append(orderTag(row, query().orderColumns));
        m_items.append(m_toItem(row));
    }
    if (!updated.isEmpty() || !gone.isEmpty() || !appended.isEmpty()) deliver(change);
    return !needsWholeRead;
}

template <class T>
void KeyedLiveQuery<T>::readAllOnWorker(QString path, quint64 generation) {
    // The object may be destroyed while the job runs, so the job works on copies and looks at this
    // pointer only back on the main thread.
    QPointer<KeyedLiveQuery<T>> self(this);
    const QString sql = query().sql();
    const QVariantList args = query().args;
    const QStringList orderColumns = query().orderColumns;
    KeyedLiveQueryWorker::run([self, path, generation, sql, args, orderColumns, toItem = m_toItem] {
        auto snapshot = std::make_shared<Snapshot>();
        QString error;
        try {
            const auto reader = TavlemLocalDatabase::openReadOnly(path);
            *snapshot = build(reader->select(sql, args), toItem, orderColumns);
        } catch (const std::exception& e) {
            error = errorText(e);
            tlog::warn(QStringLiteral("LocalDB"), QStringLiteral("Watch query failed: %1").arg(error));
        }
        KeyedLiveQueryWorker::post([self, snapshot, generation, error] {
            if (!self) return;
            // An answer from an older generation is dropped here, and fullReadFinished() then
            // starts another read. The swap comes before that call, which patches newer rows into
            // the list just swapped in.
            if (error.isEmpty() && generation == TavlemLocalDatabase::instance().generation())
                self->swapIn(std::move(*snapshot));
            self->fullReadFinished(generation, error);
        });
    });
}

template <class T>
void KeyedLiveQuery<T>::swapIn(Snapshot snapshot) {
    auto replaced = std::make_shared<Snapshot>();
    replaced->items = std::exchange(m_items, std::move(snapshot.items));
    replaced->tags = std::exchange(m_tags, std::move(snapshot.tags));
    replaced->keys = std::exchange(m_rowKeys, std::move(snapshot.keys));
    replaced->index = std::exchange(m_index, std::move(snapshot.index));
    markListed();
    deliver(LiveListPatch{});
    // A list of 100k rows takes a while to free: not on this thread.
    if (replaced->items.isEmpty()) return;
    // The job has nothing to do: it holds the last reference to the snapshot, so letting go of the
    // job frees it on the pool.
    KeyedLiveQueryWorker::run([replaced = std::move(replaced)] {});
}

template <class T>
QHash<QString, qsizetype> KeyedLiveQuery<T>::indexOf(const QStringList& keys) {
    QHash<QString, qsizetype> index;
    index.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) index.insert(keys.at(i), i);
    return index;
}
