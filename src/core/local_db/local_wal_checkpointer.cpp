#include "local_db/local_wal_checkpointer.h"

#include "utils/log.h"

#include <sqlite3.h>
#include <QtConcurrent>

LocalWalCheckpointer::LocalWalCheckpointer(sqlite3* connection, QString path)
    : m_connection(connection), m_path(std::move(path)) {
    sqlite3_wal_hook(m_connection, &LocalWalCheckpointer::onCommit, this);
}

LocalWalCheckpointer::~LocalWalCheckpointer() {
    sqlite3_wal_hook(m_connection, nullptr, nullptr);
    m_running.waitForFinished();
}

int LocalWalCheckpointer::onCommit(void* self, sqlite3*, const char*, int frames) {
    auto* checkpointer = static_cast<LocalWalCheckpointer*>(self);
    if (!checkpointer->m_running.isFinished()) return SQLITE_OK;
    // A log shorter than what was copied has started over since.
    const int copied = checkpointer->m_copiedFrames.load();
    const int fresh = frames >= copied ? frames - copied : frames;
    if (fresh >= kFramesBeforeCheckpoint) checkpointer->checkpointOnWorker();
    return SQLITE_OK;
}

void LocalWalCheckpointer::checkpointOnWorker() {
    m_running = QtConcurrent::run([this, path = m_path.toUtf8()] {
        sqlite3* connection = nullptr;
        int logFrames = -1;
        int copiedFrames = -1;
        int rc = sqlite3_open_v2(path.constData(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // A connection opens the log at its first read: a checkpoint before it copies nothing.
        if (rc == SQLITE_OK) rc = sqlite3_exec(connection, "PRAGMA schema_version", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
        // Only a copy of the whole log counts: a part held back by a reader is tried again at the next commit.
        m_copiedFrames.store(rc == SQLITE_OK && copiedFrames == logFrames ? copiedFrames : 0);
        // A busy log is copied by a later checkpoint; anything else is worth a line.
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            tlog::warn(QStringLiteral("LocalDB"),
                       QStringLiteral("WAL checkpoint failed: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
        sqlite3_close_v2(connection);
    });
}
