#include "local_db/local_wal_bound.h"

#include "local_db/tavlem_local_database.h"
#include "utils/log.h"

#include <sqlite3.h>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

// A reader holding back part of the log lets go when its read ends.
constexpr std::chrono::milliseconds kReaderWait{20};

// A thread of its own: the global pool may be busy with long reads.
QThreadPool& copier() {
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return *pool;
}

// One passive copy on a connection of its own; true when it took the whole log.
bool copyWholeLog(const QByteArray& path) {
    sqlite3* connection = nullptr;
    int logFrames = -1;
    int copiedFrames = -1;
    int rc = sqlite3_open_v2(path.constData(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A connection opens the log at its first read: a checkpoint before it copies nothing.
    if (rc == SQLITE_OK) rc = sqlite3_exec(connection, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
    // A busy log (another copy runs) is tried again; anything else is worth a line.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        tlog::warn(QStringLiteral("LocalDB"),
                   QStringLiteral("WAL checkpoint failed: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    sqlite3_close_v2(connection);
    return rc == SQLITE_OK && logFrames == copiedFrames;
}

} // namespace

namespace LocalWalBound {

QCoro::Task<void> waitUntilWithin() {
    TavlemLocalDatabase& database = TavlemLocalDatabase::instance();
    const quint64 generation = database.generation();
    const QString path = database.databasePath();
    // Looked at again after every wait: a close or a reset ends this file's writes.
    while (database.isOpen() && database.generation() == generation &&
           QFileInfo(path + QStringLiteral("-wal")).size() > kMostLogBytes) {
        QFuture<bool> copy = QtConcurrent::run(&copier(), [file = path.toUtf8()] { return copyWholeLog(file); });
        // A whole copy lets the next write start the log over.
        if (co_await copy) co_return;
        co_await QCoro::sleepFor(kReaderWait);
    }
}

} // namespace LocalWalBound
