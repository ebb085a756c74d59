#include "repositories/warehouse_pull_throttle.h"

WarehousePullThrottle::WarehousePullThrottle(Pull pull, Clock clock)
    : m_pull(std::move(pull)), m_clock(std::move(clock)) {}

void WarehousePullThrottle::pullSoon(const QString& shopId) {
    if (!m_pull || isRunning()) return;
    const QDateTime now = m_clock();
    if (m_lastStart && m_lastStart->msecsTo(now) < kIntervalMs) return;
    m_lastStart = now;
    m_running = ++m_started;
    // Starts at once and outlives this call; the throttle lives as long as the application.
    run(this, m_running, m_pull, shopId);
}

QCoro::Task<void> WarehousePullThrottle::run(WarehousePullThrottle* self, quint64 generation, Pull pull,
                                             QString shopId) {
    try {
        co_await pull(shopId);
    } catch (...) {
        // A failed pull is tried again by a list opened 60 s after this one started.
    }
    if (self->m_running == generation) self->m_running = 0;
}
