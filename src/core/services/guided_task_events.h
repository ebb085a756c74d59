#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

// The facts the first-use coach follows. The order carries no meaning and is never stored.
enum class GuidedTaskEventType {
    googleConnected,
    categoryCreated,
    productCreated,
    walletCreated,
    machineCreated,
    drawerOpeningSet,
    walletOpeningSet,
    machineOpeningSet,
    purchaseSaved,
    walletCharged,
    machineCharged,
    customerCreated,
    creditSaved,
    saleSaved,
    invoiceViewed,
    customerViewed,
    pageViewed,
    maintenanceSaved,
};

QString guidedTaskEventName(GuidedTaskEventType type);

// One report: a copy of the emitter's details taken when it was reported, so
// later changes by the emitter do not reach listeners and listeners only read it.
struct GuidedTaskEvent {
    GuidedTaskEventType type;
    QVariantMap data;
};

// Tasks the user really completed on the pages (a category saved, an invoice
// opened ...), for the first-use coach to follow. Delivery is synchronous: the
// emit returns after every listener has handled the event. A listener's failure
// is logged and never reaches the page that reported: its operation has
// already succeeded and stands, and the later listeners are still served.
class GuidedTaskEvents : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const GuidedTaskEvent& event)>;

    static GuidedTaskEvents& instance();

    // Returns an id for removeListener. Late listeners see only later events.
    int listen(Listener listener);
    void removeListener(int id);
    void emitEvent(GuidedTaskEventType type, QVariantMap data = {});

private:
    GuidedTaskEvents() = default;

    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextId = 1;
};
