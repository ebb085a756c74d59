#include "local_db/local_snapshot_reader.h"

#include "local_db/local_foreground_write.h"
#include "local_db/tavlem_local_database.h"

#include <QCoroFuture>
#include <QtConcurrent>

LocalSiblingConnection::LocalSiblingConnection(const QString& path) : m_db(TavlemLocalDatabase::openReadOnly(path)) {}

qint64 LocalSiblingConnection::dataVersion() {
    return m_db->selectOne(QStringLiteral("PRAGMA data_version")).value(QStringLiteral("data_version")).toLongLong();
}

void LocalSiblingConnection::arm() { m_armedVersion = dataVersion(); }

// SQLite answers PRAGMA data_version with a different value from the same
// connection whenever another connection committed between the two asks, and
// with the same value for its own commits (this one makes none). The first ask
// is made by arm(), outside any transaction, before the job takes its snapshot;
// the second is made inside this read transaction, whose snapshot it fixes, so
// after the job's. Equal values mean no commit came between the two, so the
// job's snapshot and this one hold the same commits.
bool LocalSiblingConnection::readIfUnchanged(const std::function<void(TavlemDatabaseExecutor&)>& read) {
    return m_db->transaction([&] {
        if (dataVersion() != m_armedVersion) return false;
        read(*m_db);
        return true;
    });
}

LocalBesideTask::LocalBesideTask(LocalSnapshot& snapshot, std::function<void()> work) {
    m_running = QtConcurrent::run(&snapshot.m_pool, [work = std::move(work), failure = m_failure] {
        const LocalForegroundWrite::BackgroundThread background;
        try {
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
    });
}

LocalBesideTask::~LocalBesideTask() { m_running.waitForFinished(); }

void LocalBesideTask::wait() {
    if (m_waited) return;
    m_waited = true;
    m_running.waitForFinished();
    if (*m_failure) std::rethrow_exception(*m_failure);
}

LocalSiblingTask::LocalSiblingTask(LocalSnapshot& snapshot, std::function<void(TavlemDatabaseExecutor&)> read)
    : m_own(snapshot.db()), m_read(std::move(read)) {
    LocalSiblingConnection* sibling = snapshot.takeSibling();
    if (!sibling) return;
    m_running.emplace(snapshot, [sibling, read = m_read, done = m_done] { *done = sibling->readIfUnchanged(read); });
}

void LocalSiblingTask::wait() {
    if (m_waited) return;
    m_waited = true;
    if (m_running) m_running->wait();
    // Not parallel, but over the job's own snapshot all the same.
    if (!*m_done) m_read(m_own);
}

LocalSnapshotReader& LocalSnapshotReader::instance() {
    static LocalSnapshotReader reader;
    return reader;
}

LocalSnapshotReader::LocalSnapshotReader() {
    // One thread: the connection is never used by two jobs at once.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
    m_siblingPool.setMaxThreadCount(kSiblings);
    // Kept, as the worker is: each thread keeps its own clock readings between jobs.
    m_siblingPool.setExpiryTimeout(-1);
}

void LocalSnapshotReader::setSnapshotTakenHook(std::function<void()> hook) { m_hook = std::move(hook); }

TavlemDatabaseExecutor& LocalSnapshotReader::connectionFor(const QString& path, quint64 generation) {
    // A reset or a switch of folders makes a new file: the old connections would read the deleted one.
    if (!m_connection || m_connectionPath != path || m_connectionGeneration != generation) {
        m_siblings.clear();
        m_connection.reset();
        m_connection = TavlemLocalDatabase::openReadOnly(path);
        m_connectionPath = path;
        m_connectionGeneration = generation;
    }
    return *m_connection;
}

QList<LocalSiblingConnection*> LocalSnapshotReader::armedSiblings(int count) {
    while (int(m_siblings.size()) < count)
        m_siblings.push_back(std::make_unique<LocalSiblingConnection>(m_connectionPath));
    QList<LocalSiblingConnection*> armed;
    for (int i = 0; i < count; ++i) {
        m_siblings[i]->arm();
        armed.append(m_siblings[i].get());
    }
    return armed;
}

QCoro::Task<void> LocalSnapshotReader::run(std::function<void(LocalSnapshot&)> job, int siblings) {
    TavlemLocalDatabase& database = TavlemLocalDatabase::instance();
    database.open();
    const QString path = database.databasePath();
    const quint64 generation = database.generation();
    const std::function<void()> hook = m_hook;
    auto failure = std::make_shared<std::exception_ptr>();
    QFuture<void> done =
        QtConcurrent::run(&m_pool, [this, path, generation, siblings, hook, job = std::move(job), failure] {
            const LocalForegroundWrite::BackgroundThread background;
            try {
                TavlemDatabaseExecutor& db = connectionFor(path, generation);
                // Armed before the snapshot below is taken: see LocalSiblingConnection::readIfUnchanged.
                LocalSnapshot snapshot(db, armedSiblings(siblings), m_siblingPool);
                db.transaction([&] {
                    // The first read fixes the snapshot every later read of the job sees.
                    db.select(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"));
                    if (hook) hook();
                    job(snapshot);
                });
            } catch (...) {
                *failure = std::current_exception();
            }
        });
    co_await done;
    if (*failure) std::rethrow_exception(*failure);
}
