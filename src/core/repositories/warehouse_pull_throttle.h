#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// Starts the pull of the warehouse tables for lists that open: at most one
// runs at a time and at most one starts per 60 s. Its errors are dropped.
class WarehousePullThrottle {
public:
    using Pull = std::function<QCoro::Task<void>(QString shopId)>;
    using Clock = std::function<QDateTime()>;
    static constexpr qint64 kIntervalMs = 60'000;

    explicit WarehousePullThrottle(Pull pull, Clock clock = &QDateTime::currentDateTimeUtc);

    void pullSoon(const QString& shopId);
    bool isRunning() const { return m_running != 0; }

private:
    static QCoro::Task<void> run(WarehousePullThrottle* self, quint64 generation, Pull pull, QString shopId);

    Pull m_pull;
    Clock m_clock;
    std::optional<QDateTime> m_lastStart;
    quint64 m_running = 0; // the running pull's number; 0: none
    quint64 m_started = 0;
};
