/*
 * Lends out a bounded set of database connections: acquire takes an idle one, opens a new one
 * while fewer than m_size are counted, or waits until the destructor of a lease hands one back.
 */
#include "pg_pool.h"

PgPool::PgPool(QByteArray conninfo, QByteArray sessionSql, int size)
    : m_conninfo(std::move(conninfo)), m_sessionSql(std::move(sessionSql)), m_size(std::max(size, 1)) {}

PgPool::Lease::~Lease() {
    // A moved-from lease holds null here and gives nothing back.
    if (m_connection) m_pool.giveBack(std::move(m_connection));
}

PgPool::Lease PgPool::acquire() {
    {
        std::unique_lock lock(m_mutex);
        m_freed.wait(lock, [this] { return !m_idle.empty() || m_open < m_size; });
        if (!m_idle.empty()) {
            std::unique_ptr<PgConnection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(connection));
        }
        ++m_open;
    }
    // Opened outside the lock: a slow server does not hold up the other threads.
    auto connection = std::make_unique<PgConnection>();
    try {
        connection->open(m_conninfo, m_sessionSql);
    } catch (...) {
        std::lock_guard lock(m_mutex);
        // The slot was counted before opening; keeping it after a failure would shrink the pool
        // for good.
        --m_open;
        m_freed.notify_one();
        throw;
    }
    return Lease(*this, std::move(connection));
}

void PgPool::giveBack(std::unique_ptr<PgConnection> connection) {
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(connection));
    m_freed.notify_one();
}
