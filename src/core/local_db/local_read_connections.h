#pragma once

#include "local_db/tavlem_database_executor.h"

#include <QMutex>
#include <QString>

#include <memory>
#include <vector>

// Read-only connections to the database file kept between reads on other
// threads: a connection opened for each read parses the schema and reads
// every page it needs from the file anew. Any thread may take and give back.
class LocalReadConnections {
public:
    // An idle connection to the file now at `path`, or a new one.
    std::unique_ptr<TavlemDatabaseExecutor> take(const QString& path);
    // Keeps `connection` to `path` for a later read.
    void giveBack(const QString& path, std::unique_ptr<TavlemDatabaseExecutor> connection);

private:
    // Reads that overlap each hold one (a whole history reads its parts at
    // once); more than this are closed when given back.
    static constexpr size_t kMostIdle = 8;

    QMutex m_mutex;
    QString m_path;
    std::vector<std::unique_ptr<TavlemDatabaseExecutor>> m_idle;
};
