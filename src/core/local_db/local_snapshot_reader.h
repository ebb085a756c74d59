#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QCoroTask>
#include <QString>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Runs long read-only jobs (reports) off the user-interface thread: one worker
// thread with its own read-only connection to the database file, each job
// inside one read transaction, so it sees one snapshot of the write-ahead log
// while writers go on committing beside it and never wait for it.
class LocalSnapshotReader {
public:
    static LocalSnapshotReader& instance();

    // Runs `job` on the worker over one snapshot of the open database and
    // hands its result (or its exception) back to the awaiting caller.
    template <class T>
    QCoro::Task<T> read(std::function<T(TavlemDatabaseExecutor&)> job) {
        auto result = std::make_shared<std::optional<T>>();
        // Named, not a temporary of the co_await expression: the compiler mishandles those.
        std::function<void(TavlemDatabaseExecutor&)> store = [job = std::move(job), result](TavlemDatabaseExecutor& db) {
            result->emplace(job(db));
        };
        co_await run(std::move(store));
        co_return std::move(**result);
    }

    // Called on the worker once a job's snapshot is taken, before the job reads.
    // Tests use it to write while a read is in flight.
    void setSnapshotTakenHook(std::function<void()> hook);

private:
    LocalSnapshotReader();
    QCoro::Task<void> run(std::function<void(TavlemDatabaseExecutor&)> job);
    TavlemDatabaseExecutor& connectionFor(const QString& path, quint64 generation);

    QThreadPool m_pool;
    // Touched only on the worker thread.
    std::unique_ptr<TavlemDatabaseExecutor> m_connection;
    QString m_connectionPath;
    quint64 m_connectionGeneration = 0;
    std::function<void()> m_hook;
};
