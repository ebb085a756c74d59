#include "services/guided_task_events.h"

#include "errors/tavlem_error.h"
#include "utils/log.h"

GuidedTaskEvents& GuidedTaskEvents::instance() {
    static GuidedTaskEvents events;
    return events;
}

int GuidedTaskEvents::listen(Listener listener) {
    m_listeners.emplace_back(m_nextId, std::move(listener));
    return m_nextId++;
}

void GuidedTaskEvents::removeListener(int id) {
    std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

void GuidedTaskEvents::emitEvent(const QString& event, const QVariantMap& data) {
    const auto listeners = m_listeners;  // a listener may remove itself
    for (const auto& [id, listener] : listeners) {
        try {
            listener(event, data);
        } catch (const std::exception& e) {
            tlog::warn(QStringLiteral("GuidedTask"), QStringLiteral("listener of %1 failed: %2").arg(event, errorText(e)));
        }
    }
}
