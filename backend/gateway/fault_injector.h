#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Test-only faults for requests, armed through the admin endpoint that exists only when
// the gateway runs with --test-hooks.
class FaultInjector {
public:
    enum class Mode { DropBefore, DropAfterCommit, Fail500, Stall, SleepInDatabase };
    struct Fault {
        Mode mode = Mode::Fail500;
        QString pathPrefix;
        QByteArray method;
        int remaining = 1;
        int stallMs = 30000;
        int sleepMs = 10000;
    };

    // Arms a fault from {"mode": "drop_before|drop_after_commit|status_500|stall|sleep",
    // "path": "/rest/v1/...", "method": "POST", "times": 1, "stall_ms": 30000,
    // "sleep_ms": 10000}. A sleep keeps the request waiting in the database first.
    bool arm(const QByteArray& json);
    void clear() { m_faults.clear(); }
    // The fault for this request, consumed.
    std::optional<Fault> take(const QByteArray& method, const QString& path);

private:
    QList<Fault> m_faults;
};
