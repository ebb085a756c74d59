/*
 * Holds armed faults and gives them to matching requests, the earliest armed first. A fault enters
 * through arm and leaves once take has handed it out as often as asked.
 */
#include "fault_injector.h"

#include <QJsonDocument>
#include <QJsonObject>

bool FaultInjector::arm(const QByteArray& json) {
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    const QString mode = o.value("mode").toString();
    Fault fault;
    if (mode == "drop_before")
        fault.mode = Mode::DropBefore;
    else if (mode == "drop_after_commit")
        fault.mode = Mode::DropAfterCommit;
    else if (mode == "status_500")
        fault.mode = Mode::Fail500;
    else if (mode == "stall")
        fault.mode = Mode::Stall;
    else if (mode == "sleep")
        fault.mode = Mode::SleepInDatabase;
    else
        return false;
    fault.pathPrefix = o.value("path").toString();
    // Upper case, because take compares methods exactly.
    fault.method = o.value("method").toString().toUpper().toUtf8();
    fault.remaining = o.value("times").toInt(1);
    fault.stallMs = o.value("stall_ms").toInt(30000);
    fault.sleepMs = o.value("sleep_ms").toInt(10000);
    m_faults.append(fault);
    return true;
}

std::optional<FaultInjector::Fault> FaultInjector::take(const QByteArray& method, const QString& path) {
    for (int i = 0; i < m_faults.size(); ++i) {
        Fault& f = m_faults[i];
        // An empty prefix or method matches everything. A fault passed over keeps its count.
        if (!path.startsWith(f.pathPrefix) || (!f.method.isEmpty() && f.method != method)) continue;
        // Copied before the removal below, which would leave f dangling.
        const Fault taken = f;
        if (--f.remaining <= 0) m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}
