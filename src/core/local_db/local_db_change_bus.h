#pragma once

#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// One table's change: the ids of the rows written, or the whole table when a
// writer cannot say which rows it touched. `columns` names the only columns
// written when the writer can say so (a stock count moved); empty: any column.
struct LocalDbChange {
    QString table;
    QSet<QString> keys;
    bool wholeTable = false;
    QSet<QString> columns;

    // Whether the change may have written one of `read` (none named: the whole row is read).
    bool touchesAny(const QStringList& read) const;
};
Q_DECLARE_METATYPE(LocalDbChange)

// Tells live lists which local tables (and which of their rows) changed.
// Changes notified while any batch is open are held, merged per table (in
// first-notified order), until the outermost batch ends, also on error.
// Delivery is always on a later event-loop turn.
class LocalDbChangeBus : public QObject {
    Q_OBJECT
public:
    // Beyond this many rows a held change counts as a change of the whole table.
    static constexpr int kMaxKeysPerChange = 2000;

    static LocalDbChangeBus& instance();

    // The whole table changed.
    void notify(const QString& tableName);
    // These rows of the table changed (inserted, updated or deleted); no keys, no change.
    void notifyRows(const QString& tableName, const QStringList& keys);
    // These rows changed in `columns` only.
    void notifyRowColumns(const QString& tableName, const QStringList& keys, const QStringList& columns);

    // Runs `action` inside a batch and returns its result.
    template <class F>
    auto batch(F&& action) -> std::invoke_result_t<F> {
        Batch guard(*this);
        return std::forward<F>(action)();
    }

    // RAII batch, for code that waits (coroutines) while the batch is open.
    class Batch {
    public:
        explicit Batch(LocalDbChangeBus& bus) : m_bus(bus) { m_bus.beginBatch(); }
        ~Batch() { m_bus.endBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        LocalDbChangeBus& m_bus;
    };

    // Calls `listener` (in `context`'s thread, while `context` lives) on every emission of exactly `tableName`.
    QMetaObject::Connection watchTable(const QString& tableName, QObject* context, std::function<void()> listener);

    int depth() const { return m_depth; }

signals:
    // Every emitted table name (the bus's whole stream).
    void tableChanged(const QString& tableName);
    // The same emissions with the rows they concern.
    void changed(const LocalDbChange& change);

private:
    LocalDbChangeBus() = default;
    void beginBatch();
    void endBatch();
    void hold(LocalDbChange change);
    void emitLater(LocalDbChange change);

    int m_depth = 0;
    QList<LocalDbChange> m_pending;
};
