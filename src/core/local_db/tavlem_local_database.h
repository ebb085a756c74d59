#pragma once

#include "local_db/local_wal_checkpointer.h"
#include "local_db/tavlem_database_executor.h"

#include <QString>
#include <memory>

// The one local SQLite database of the installation: finds the file, opens it
// with its whole schema on every open, and hands out the executor.
class TavlemLocalDatabase {
public:
    static TavlemLocalDatabase& instance();

    // Opens the database with its full schema; returns at once when open.
    // A failed attempt leaves no executor; the next call starts a new attempt.
    void open();
    bool isOpen() const { return m_opened; }
    // The current executor; throws StateError "TavlemLocalDatabase is not initialized yet." when there is none.
    TavlemDatabaseExecutor& database();
    // Opens when needed and returns the executor: the calling pattern of every store.
    TavlemDatabaseExecutor& openedDatabase();
    // Closes the connection, deletes the file and its -wal/-shm companions, and opens a fresh database.
    void resetLocalDatabase();
    // Closes the connection (shutdown, tests switching folders).
    void close();

    QString databasePath() const;
    // Counts the opens of this process, so that a read begun before a close or
    // reset can tell that its answer belongs to another database.
    quint64 generation() const { return m_generation; }
    // A new read-only connection to the open database file, for a reader on
    // another thread (write-ahead logging lets it read beside the writer).
    static std::unique_ptr<TavlemDatabaseExecutor> openReadOnly(const QString& path);

private:
    TavlemLocalDatabase() = default;
    void openOnce();
    QString resolveDatabasePath() const;
    void applySchema(TavlemDatabaseExecutor& db);
    void applySchemaSteps(TavlemDatabaseExecutor& db);

    std::unique_ptr<TavlemDatabaseExecutor> m_executor;
    // Declared after the executor: ends (waiting for its copy) before the connection closes.
    std::unique_ptr<LocalWalCheckpointer> m_checkpointer;
    bool m_opened = false;
    quint64 m_generation = 0;
};
