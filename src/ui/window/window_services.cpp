/*
 * Hangs shared services on a window as dynamic properties and finds them again from a widget
 * inside it or in a dialog over it. publish stores each service under a property name of its own,
 * and the lookups climb from window to window through nearest. ManualEntryClaim builds on the
 * scanner lookup and remembers which scanner it told.
 */
#include "ui/window/window_services.h"

#include "services/guided_task_events.h"
#include "services/shop_context.h"
#include "ui/help/guided_target_registry.h"
#include "ui/help/page_help_tours.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace {
constexpr char kScanner[] = "windowBarcodeScanner";
constexpr char kTargets[] = "windowGuidedTargets";
constexpr char kTours[] = "windowPageHelpTours";
constexpr char kEvents[] = "windowGuidedTaskEvents";
constexpr char kShop[] = "windowShopContext";

void put(QWidget* window, const char* property, QObject* service) {
    // A null service leaves an earlier property in place, so publishing again adds or replaces but
    // never clears. The guarded pointer reads as null once the service is destroyed.
    if (service) window->setProperty(property, QVariant::fromValue(QPointer<QObject>(service)));
}

// Only windows carry services: the widget's window, then the windows a pop-up
// or dialog lies over, down to the main one.
template <class T>
T* nearest(const QWidget* widget, const char* property) {
    for (const QWidget* w = widget ? widget->window() : nullptr; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        const QVariant value = w->property(property);
        // The first window with the property ends the search, even if its service is gone or of
        // another type: the result is then null, not the service of a window further down.
        if (value.isValid()) return qobject_cast<T*>(value.value<QPointer<QObject>>().data());
    }
    return nullptr;
}
} // namespace

void WindowServices::publish(QWidget* window, const WindowServices& services) {
    put(window, kScanner, services.scanner);
    put(window, kTargets, services.targets);
    put(window, kTours, services.tours);
    put(window, kEvents, services.events);
    put(window, kShop, services.shop);
}

BarcodeScanner* WindowServices::scannerOf(const QWidget* widget) { return nearest<BarcodeScanner>(widget, kScanner); }

GuidedTargetRegistry* WindowServices::targetsOf(const QWidget* widget) {
    return nearest<GuidedTargetRegistry>(widget, kTargets);
}

PageHelpTours* WindowServices::toursOf(const QWidget* widget) { return nearest<PageHelpTours>(widget, kTours); }

GuidedTaskEvents* WindowServices::eventsOf(const QWidget* widget) { return nearest<GuidedTaskEvents>(widget, kEvents); }

ShopContext* WindowServices::shopOf(const QWidget* widget) { return nearest<ShopContext>(widget, kShop); }

void ManualEntryClaim::set(const QWidget* within, bool active) {
    BarcodeScanner* scanner = active ? WindowServices::scannerOf(within) : nullptr;
    // The old scanner is released before the new one is claimed. A repeated claim on the same
    // scanner skips this, so it is not let go in between. An active claim where no scanner is
    // published ends as a release.
    if (m_scanner && m_scanner != scanner) m_scanner->setManualEntryActive(m_owner, false);
    m_scanner = scanner;
    if (m_scanner) m_scanner->setManualEntryActive(m_owner, true);
}
