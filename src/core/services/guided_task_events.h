#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

// Tasks the user completed on the pages ("maintenanceSaved" ...), for the
// first-use coach to follow. A listener's failure is logged and never reaches
// the page that reported the task: the task itself has already succeeded.
class GuidedTaskEvents {
public:
    using Listener = std::function<void(const QString& event, const QVariantMap& data)>;

    static GuidedTaskEvents& instance();

    // Returns an id for removeListener.
    int listen(Listener listener);
    void removeListener(int id);
    void emitEvent(const QString& event, const QVariantMap& data = {});

private:
    GuidedTaskEvents() = default;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextId = 1;
};
