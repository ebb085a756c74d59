#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A read-only connection beside a job's own that never writes. It is armed
// before the job's snapshot is taken, and a read on it later runs only if it
// can be shown to see that same snapshot.
class LocalSiblingConnection {
public:
    explicit LocalSiblingConnection(const QString& path);

    // Notes the file's version as this connection sees it now, outside any transaction.
    void arm();
    // Runs `read` in one read transaction if that transaction sees the file as
    // arm() saw it; false, with nothing run, when a commit came between.
    bool readIfUnchanged(const std::function<void(TavlemDatabaseExecutor&)>& read);

private:
    qint64 dataVersion();

    std::unique_ptr<TavlemDatabaseExecutor> m_db;
    qint64 m_armedVersion = -1;
};

// One job's snapshot: the job's own connection, and sibling connections
// armed for it that sub-reads may be handed to (LocalSiblingRead).
class LocalSnapshot {
public:
    LocalSnapshot(TavlemDatabaseExecutor& db, QList<LocalSiblingConnection*> siblings, QThreadPool& pool)
        : m_db(db), m_siblings(std::move(siblings)), m_pool(pool) {}

    TavlemDatabaseExecutor& db() { return m_db; }

private:
    friend class LocalSiblingTask;
    friend class LocalBesideTask;
    // A sibling no other sub-read of the job holds, or none.
    LocalSiblingConnection* takeSibling() { return m_siblings.isEmpty() ? nullptr : m_siblings.takeFirst(); }

    TavlemDatabaseExecutor& m_db;
    QList<LocalSiblingConnection*> m_siblings;
    QThreadPool& m_pool;
};

// Work of a job that needs no connection (filing, calculating), started on
// one of the reader's kept threads while the job goes on: each of them keeps
// its own clock readings between jobs. It is waited for by wait() or, at the
// latest, by the destructor, so nothing it refers to goes before it does.
class LocalBesideTask {
public:
    LocalBesideTask(LocalSnapshot& snapshot, std::function<void()> work);
    ~LocalBesideTask();
    LocalBesideTask(const LocalBesideTask&) = delete;
    LocalBesideTask& operator=(const LocalBesideTask&) = delete;

    // Waits for the work and rethrows its exception.
    void wait();

private:
    std::shared_ptr<std::exception_ptr> m_failure = std::make_shared<std::exception_ptr>();
    QFuture<void> m_running;
    bool m_waited = false;
};

// A sub-read of a job started on a sibling thread while the job goes on,
// waited for as a LocalBesideTask is.
class LocalSiblingTask {
public:
    LocalSiblingTask(LocalSnapshot& snapshot, std::function<void(TavlemDatabaseExecutor&)> read);

    // Waits for the sub-read and rethrows its exception. A read no sibling
    // could take over the job's snapshot runs now, on the job's own connection.
    void wait();

private:
    TavlemDatabaseExecutor& m_own;
    std::function<void(TavlemDatabaseExecutor&)> m_read;
    std::shared_ptr<bool> m_done = std::make_shared<bool>(false);
    std::optional<LocalBesideTask> m_running;
    bool m_waited = false;
};

// A sub-read with a result: take() waits for it.
template <class T>
class LocalSiblingRead {
public:
    LocalSiblingRead(LocalSnapshot& snapshot, std::function<T(TavlemDatabaseExecutor&)> read)
        : LocalSiblingRead(snapshot, std::move(read), std::make_shared<std::optional<T>>()) {}

    T take() {
        m_task.wait();
        return std::move(**m_result);
    }

private:
    LocalSiblingRead(LocalSnapshot& snapshot, std::function<T(TavlemDatabaseExecutor&)> read,
                     std::shared_ptr<std::optional<T>> result)
        : m_result(result), m_task(snapshot, [read = std::move(read), result](TavlemDatabaseExecutor& db) {
              result->emplace(read(db));
          }) {}

    std::shared_ptr<std::optional<T>> m_result;
    LocalSiblingTask m_task;
};

// Runs long read-only jobs (reports) off the user-interface thread: one worker
// thread with its own read-only connection to the database file, each job
// inside one read transaction, so it sees one snapshot of the write-ahead log
// while writers go on committing beside it and never wait for it.
class LocalSnapshotReader {
public:
    // The sibling connections a job that takes its LocalSnapshot may hand
    // sub-reads to: enough for the movement ledger's journal parts.
    static constexpr int kSiblings = 5;

    // A job that may hand sub-reads of its snapshot to sibling connections.
    template <class T>
    using JobOf = std::function<T(LocalSnapshot&)>;

    static LocalSnapshotReader& instance();

    // Runs `job` on the worker over one snapshot of the open database and
    // hands its result (or its exception) back to the awaiting caller.
    template <class T>
    QCoro::Task<T> read(std::function<T(TavlemDatabaseExecutor&)> job) {
        JobOf<T> own = [job = std::move(job)](LocalSnapshot& snapshot) { return job(snapshot.db()); };
        co_return co_await readOver(std::move(own), 0);
    }

    // The same for a job that takes its snapshot, with its siblings armed.
    template <class T>
    QCoro::Task<T> read(JobOf<T> job) {
        co_return co_await readOver(std::move(job), kSiblings);
    }

    // Called on the worker once a job's snapshot is taken, before the job reads.
    // Tests use it to write while a read is in flight.
    void setSnapshotTakenHook(std::function<void()> hook);

private:
    LocalSnapshotReader();

    template <class T>
    QCoro::Task<T> readOver(JobOf<T> job, int siblings) {
        auto result = std::make_shared<std::optional<T>>();
        // Named, not a temporary of the co_await expression: the compiler mishandles those.
        std::function<void(LocalSnapshot&)> store = [job = std::move(job), result](LocalSnapshot& snapshot) {
            result->emplace(job(snapshot));
        };
        co_await run(std::move(store), siblings);
        co_return std::move(**result);
    }

    QCoro::Task<void> run(std::function<void(LocalSnapshot&)> job, int siblings);
    TavlemDatabaseExecutor& connectionFor(const QString& path, quint64 generation);
    // The first `count` siblings, opened when first asked for and armed for the next snapshot.
    QList<LocalSiblingConnection*> armedSiblings(int count);

    QThreadPool m_pool;
    QThreadPool m_siblingPool;
    // Touched only on the worker thread.
    std::unique_ptr<TavlemDatabaseExecutor> m_connection;
    std::vector<std::unique_ptr<LocalSiblingConnection>> m_siblings;
    QString m_connectionPath;
    quint64 m_connectionGeneration = 0;
    std::function<void()> m_hook;
};
