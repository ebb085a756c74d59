#pragma once

#include "local_db/local_db_change_bus.h"
#include "local_db/tavlem_database_executor.h"
#include "models/live_list_patch.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The rows a keyed live list shows: one table's rows (keyed by `id`) that
// match `where`, in `orderBy` order. A change of one of `orderColumns` moves a
// row, which only a whole read can place again.
struct KeyedListQuery {
    QString table;
    QString columns; // includes id and the order columns
    QString where;   // with ? placeholders for `args`
    QVariantList args;
    QString orderBy;
    QStringList orderColumns;
    // For lists whose users take no meaning from the order: a new row goes to
    // the end instead of costing a whole read.
    bool appendsNewRows = false;

    // The statement reading the whole list in order.
    QString sql() const;
    // The whole list read through `database`.
    template <class T, class ToItem>
    QList<T> read(TavlemDatabaseExecutor& database, ToItem toItem) const {
        QList<T> items;
        for (const DbRow& row : database.select(sql(), args)) items.append(toItem(row));
        return items;
    }
};

// The watch stream of a store's list that follows row keys: it reads the whole
// list once now; afterwards a change of known rows re-reads only those rows and
// patches the list in place, and a change of the whole table (or of many rows,
// or one that adds or moves rows) re-reads the list on a worker thread over a
// read-only connection and swaps the answer in. The owner (`context`) ends it.
class KeyedLiveQueryBase : public QObject {
    Q_OBJECT
public:
    // More changed rows than this are read as a whole list.
    static constexpr int kMaxPatchedKeys = 500;
    // Hears of a read that could not be made (logged too); the next change reads again.
    using Failed = std::function<void(const QString& message)>;

    // The first read on the worker, for a list too long to read while the
    // screen waits: the sink has the list once it is read.
    void readOnWorker() { startFullRead(); }

protected:
    KeyedLiveQueryBase(KeyedListQuery query, QObject* context, Failed failed = {});

    const KeyedListQuery& query() const { return m_query; }
    // The statement and arguments reading the listed rows among `keys`.
    QPair<QString, QVariantList> keyedSql(const QStringList& keys) const;
    static QByteArray orderTag(const DbRow& row, const QStringList& columns);

    // Starts a whole read on the worker; a read already running is followed by one more.
    void startFullRead();
    // Called by the derived list once it holds a whole list: until then every change reads the whole list.
    void markListed() { m_listed = true; }
    // Called by the derived list when its worker read ends (on this thread);
    // `error` is empty when the read was made.
    void fullReadFinished(quint64 generation, const QString& error);
    void reportFailure(const std::exception& e);

    // Derived lists: patch the rows of `keys` (false: the change needs a whole read);
    // start the worker read of the whole list.
    virtual bool patch(const QStringList& keys) = 0;
    virtual void readAllOnWorker(QString path, quint64 generation) = 0;

private:
    void onChange(const LocalDbChange& change);
    void refresh();

    KeyedListQuery m_query;
    Failed m_failed;
    QSet<QString> m_keys;
    bool m_listed = false;
    bool m_whole = false;
    bool m_scheduled = false;
    bool m_reading = false;
    bool m_rerun = false;
    QSet<QString> m_keysDuringRead;
};

template <class T>
class KeyedLiveQuery : public KeyedLiveQueryBase {
public:
    using ToItem = std::function<T(const DbRow&)>;
    // Handed the whole list and what changed since the last delivery.
    using Sink = std::function<void(const QList<T>&, const LiveListPatch&)>;

    // `toItem` runs on the worker thread too: it may only read its row.
    KeyedLiveQuery(KeyedListQuery query, ToItem toItem, Sink sink, QObject* context, Failed failed = {})
        : KeyedLiveQueryBase(std::move(query), context, std::move(failed)), m_toItem(std::move(toItem)),
          m_sink(std::move(sink)) {}

    // The first read, on this thread: the sink has the list when this returns.
    void readNow(TavlemDatabaseExecutor& database) {
        swapIn(build(database.select(query().sql(), query().args), m_toItem, query().orderColumns));
    }

protected:
    bool patch(const QStringList& keys) override;
    void readAllOnWorker(QString path, quint64 generation) override;

private:
    // A whole list with its row positions by key, built where it is read.
    struct Snapshot {
        QList<T> items;
        QList<QByteArray> tags;
        QStringList keys;
        QHash<QString, qsizetype> index;
    };
    static Snapshot build(const DbRows& rows, const ToItem& toItem, const QStringList& orderColumns) {
        Snapshot snapshot;
        snapshot.items.reserve(rows.size());
        for (const DbRow& row : rows) {
            snapshot.keys.append(row.value(QStringLiteral("id")).toString());
            snapshot.tags.append(orderTag(row, orderColumns));
            snapshot.items.append(toItem(row));
        }
        snapshot.index = indexOf(snapshot.keys);
        return snapshot;
    }
    static QHash<QString, qsizetype> indexOf(const QStringList& keys);
    // Takes the list in; the list it replaces is freed on the worker.
    void swapIn(Snapshot snapshot);
    void reindex() { m_index = indexOf(m_rowKeys); }
    void deliver(const LiveListPatch& patch) { m_sink(m_items, patch); }

    ToItem m_toItem;
    Sink m_sink;
    QList<T> m_items;
    QList<QByteArray> m_tags;
    QStringList m_rowKeys;
    QHash<QString, qsizetype> m_index;
};

namespace KeyedLiveQueryWorker {
// Runs `job` on the worker pool.
void run(std::function<void()> job);
// Hands `done` to the main thread.
void post(std::function<void()> done);
} // namespace KeyedLiveQueryWorker

#include "local_db/keyed_live_query_impl.h"
