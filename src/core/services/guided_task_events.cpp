/*
 * Hands guided task events to registered listeners within the process. Callers register through
 * listen, keep the returned id for removeListener, and emitEvent calls the listeners one after
 * another before it returns. The event names are used here to say in the log which event a
 * listener failed on.
 */
#include "services/guided_task_events.h"

#include "errors/tavlem_error.h"
#include "utils/log.h"

QString guidedTaskEventName(GuidedTaskEventType type) {
    // Without a default label, a compiler that checks enum switches can report a new type that has
    // no name here. A value outside the enum yields an empty string.
    switch (type) {
    case GuidedTaskEventType::googleConnected:
        return QStringLiteral("googleConnected");
    case GuidedTaskEventType::categoryCreated:
        return QStringLiteral("categoryCreated");
    case GuidedTaskEventType::productCreated:
        return QStringLiteral("productCreated");
    case GuidedTaskEventType::walletCreated:
        return QStringLiteral("walletCreated");
    case GuidedTaskEventType::machineCreated:
        return QStringLiteral("machineCreated");
    case GuidedTaskEventType::drawerOpeningSet:
        return QStringLiteral("drawerOpeningSet");
    case GuidedTaskEventType::walletOpeningSet:
        return QStringLiteral("walletOpeningSet");
    case GuidedTaskEventType::machineOpeningSet:
        return QStringLiteral("machineOpeningSet");
    case GuidedTaskEventType::purchaseSaved:
        return QStringLiteral("purchaseSaved");
    case GuidedTaskEventType::walletCharged:
        return QStringLiteral("walletCharged");
    case GuidedTaskEventType::machineCharged:
        return QStringLiteral("machineCharged");
    case GuidedTaskEventType::customerCreated:
        return QStringLiteral("customerCreated");
    case GuidedTaskEventType::creditSaved:
        return QStringLiteral("creditSaved");
    case GuidedTaskEventType::saleSaved:
        return QStringLiteral("saleSaved");
    case GuidedTaskEventType::invoiceViewed:
        return QStringLiteral("invoiceViewed");
    case GuidedTaskEventType::customerViewed:
        return QStringLiteral("customerViewed");
    case GuidedTaskEventType::pageViewed:
        return QStringLiteral("pageViewed");
    case GuidedTaskEventType::maintenanceSaved:
        return QStringLiteral("maintenanceSaved");
    }
    return {};
}

GuidedTaskEvents& GuidedTaskEvents::instance() {
    static GuidedTaskEvents events;
    return events;
}

int GuidedTaskEvents::listen(Listener listener) {
    m_listeners.emplace_back(m_nextId, std::move(listener));
    // The counter only moves forward, so removing a listener does not hand its id to a later one.
    return m_nextId++;
}

void GuidedTaskEvents::removeListener(int id) {
    // An unknown or already removed id matches nothing and is ignored.
    std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

void GuidedTaskEvents::emitEvent(GuidedTaskEventType type, QVariantMap data) {
    const GuidedTaskEvent event{type, std::move(data)};
    const auto listeners = m_listeners; // a listener may remove itself
    // Iterating the copy also means that a listener removed during this event is still called for
    // it, while one added meanwhile first hears the next event.
    for (const auto& [id, listener] : listeners) {
        try {
            listener(event);
        } catch (const std::exception& e) {
            tlog::warn(QStringLiteral("GuidedTask"),
                       QStringLiteral("listener of %1 failed: %2").arg(guidedTaskEventName(type), errorText(e)));
        }
    }
}
