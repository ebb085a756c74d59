#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// Tells live lists which local tables changed. Names notified while any batch
// is open are held (each once, in first-notified order) until the outermost
// batch ends, also on error. Delivery is always on a later event-loop turn.
class LocalDbChangeBus : public QObject {
    Q_OBJECT
public:
    static LocalDbChangeBus& instance();

    void notify(const QString& tableName);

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

private:
    LocalDbChangeBus() = default;
    void beginBatch();
    void endBatch();
    void emitLater(const QString& tableName);

    int m_depth = 0;
    QStringList m_pending;
};
