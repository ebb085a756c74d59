#pragma once

#include <QFuture>
#include <QString>

#include <atomic>

struct sqlite3;

// Copies the write-ahead log back into the database file on a worker thread
// with its own connection, so that no commit on the main thread waits for
// that copy and its disk sync (SQLite would otherwise run it inside the commit
// that fills the log). The copy is passive: writers go on beside it.
class LocalWalCheckpointer {
public:
    // SQLite's own threshold for an automatic checkpoint.
    static constexpr int kFramesBeforeCheckpoint = 1000;

    // Takes over `connection`'s automatic checkpoints; `path` is its database file.
    LocalWalCheckpointer(sqlite3* connection, QString path);
    // Waits for a running copy: the file may be closed or removed next.
    ~LocalWalCheckpointer();
    LocalWalCheckpointer(const LocalWalCheckpointer&) = delete;
    LocalWalCheckpointer& operator=(const LocalWalCheckpointer&) = delete;

private:
    static int onCommit(void* self, sqlite3* connection, const char* schema, int frames);
    void checkpointOnWorker();

    sqlite3* m_connection;
    QString m_path;
    QFuture<void> m_running;
    // Frames of the log the last copy took back into the file (set on the
    // worker). Writes that follow one another closely can keep the log from
    // starting over; a copy is then due once as many frames again are new,
    // not at every commit.
    std::atomic<int> m_copiedFrames{0};
};
