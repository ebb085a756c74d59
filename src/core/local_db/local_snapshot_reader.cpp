#include "local_db/local_snapshot_reader.h"

#include "local_db/tavlem_local_database.h"

#include <QCoroFuture>
#include <QtConcurrent>

LocalSnapshotReader& LocalSnapshotReader::instance() {
    static LocalSnapshotReader reader;
    return reader;
}

LocalSnapshotReader::LocalSnapshotReader() {
    // One thread: the connection is never used by two jobs at once.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

void LocalSnapshotReader::setSnapshotTakenHook(std::function<void()> hook) { m_hook = std::move(hook); }

TavlemDatabaseExecutor& LocalSnapshotReader::connectionFor(const QString& path, quint64 generation) {
    // A reset or a switch of folders makes a new file: the old connection would read the deleted one.
    if (!m_connection || m_connectionPath != path || m_connectionGeneration != generation) {
        m_connection.reset();
        m_connection = TavlemLocalDatabase::openReadOnly(path);
        m_connectionPath = path;
        m_connectionGeneration = generation;
    }
    return *m_connection;
}

QCoro::Task<void> LocalSnapshotReader::run(std::function<void(TavlemDatabaseExecutor&)> job) {
    TavlemLocalDatabase& database = TavlemLocalDatabase::instance();
    database.open();
    const QString path = database.databasePath();
    const quint64 generation = database.generation();
    const std::function<void()> hook = m_hook;
    auto failure = std::make_shared<std::exception_ptr>();
    QFuture<void> done = QtConcurrent::run(&m_pool, [this, path, generation, hook, job = std::move(job), failure] {
        try {
            TavlemDatabaseExecutor& db = connectionFor(path, generation);
            db.transaction([&] {
                // The first read fixes the snapshot every later read of the job sees.
                db.select(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"));
                if (hook) hook();
                job(db);
            });
        } catch (...) {
            *failure = std::current_exception();
        }
    });
    co_await done;
    if (*failure) std::rethrow_exception(*failure);
}
