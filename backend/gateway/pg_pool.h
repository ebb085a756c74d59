#pragma once

#include "pg_connection.h"

#include <QByteArray>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// A bounded set of database connections shared by the worker threads. A request
// leases one for its whole run; connections open on first need and are kept.
class PgPool {
public:
    PgPool(QByteArray conninfo, QByteArray sessionSql, int size);

    // Returns its connection to the pool when it goes out of scope.
    class Lease {
    public:
        Lease(Lease&& other) noexcept : m_pool(other.m_pool), m_connection(std::move(other.m_connection)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        PgConnection& operator*() const { return *m_connection; }
        PgConnection* operator->() const { return m_connection.get(); }

    private:
        friend class PgPool;
        Lease(PgPool& pool, std::unique_ptr<PgConnection> connection)
            : m_pool(pool), m_connection(std::move(connection)) {}
        PgPool& m_pool;
        std::unique_ptr<PgConnection> m_connection;
    };

    // Waits for a free connection. Throws std::runtime_error when a new one cannot be opened.
    Lease acquire();

private:
    void giveBack(std::unique_ptr<PgConnection> connection);

    const QByteArray m_conninfo;
    const QByteArray m_sessionSql;
    const int m_size;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
    int m_open = 0;
};
