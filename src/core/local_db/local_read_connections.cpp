#include "local_db/local_read_connections.h"

#include "local_db/tavlem_local_database.h"

#include <sqlite3.h>

namespace {

// True when the file the connection reads is no longer the one at its path
// (a reset deleted it and made a new one there).
bool fileMoved(TavlemDatabaseExecutor& connection) {
    int moved = 1;
    sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    return moved != 0;
}

} // namespace

std::unique_ptr<TavlemDatabaseExecutor> LocalReadConnections::take(const QString& path) {
    std::vector<std::unique_ptr<TavlemDatabaseExecutor>> stale;
    std::unique_ptr<TavlemDatabaseExecutor> kept;
    {
        const QMutexLocker lock(&m_mutex);
        if (m_path != path) stale.swap(m_idle);
        while (!kept && !m_idle.empty()) {
            kept = std::move(m_idle.back());
            m_idle.pop_back();
            if (fileMoved(*kept)) stale.push_back(std::move(kept));
        }
    }
    return kept ? std::move(kept) : TavlemLocalDatabase::openReadOnly(path);
}

void LocalReadConnections::giveBack(const QString& path, std::unique_ptr<TavlemDatabaseExecutor> connection) {
    std::vector<std::unique_ptr<TavlemDatabaseExecutor>> stale;
    const QMutexLocker lock(&m_mutex);
    if (m_path != path) {
        stale.swap(m_idle);
        m_path = path;
    }
    if (m_idle.size() < kMostIdle) m_idle.push_back(std::move(connection));
}
