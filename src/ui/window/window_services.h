#pragma once

#include "services/barcode_scanner.h"

#include <QPointer>

class GuidedTargetRegistry;
class GuidedTaskEvents;
class PageHelpTours;
class QWidget;
class ShopContext;

// What the application root hands every widget of the window it builds: the
// keyboard-wedge scanner typed fields suspend, the guided registry help
// targets enlist in, the list running tours tell, the channel pages report
// completed tasks on and the shop whose rights controls follow. The root makes
// each once and publishes them on its window (a test on its own); a widget
// finds them once it lies in that window, or in a pop-up or dialog over it. One
// under no published window tells none.
struct WindowServices {
    BarcodeScanner* scanner = nullptr;
    GuidedTargetRegistry* targets = nullptr;
    PageHelpTours* tours = nullptr;
    GuidedTaskEvents* events = nullptr;
    ShopContext* shop = nullptr;

    // Publishes the services given (not null) on `window`, a top-level widget.
    static void publish(QWidget* window, const WindowServices& services);

    // Those published on the window `widget` lies in (or lies over), or null.
    static BarcodeScanner* scannerOf(const QWidget* widget);
    static GuidedTargetRegistry* targetsOf(const QWidget* widget);
    static PageHelpTours* toursOf(const QWidget* widget);
    static GuidedTaskEvents* eventsOf(const QWidget* widget);
    static ShopContext* shopOf(const QWidget* widget);
};

// One owner's claim of manual entry on the scanner of its window: while held,
// that scanner recognises no scan. The claim is withdrawn from the scanner it
// was made on when released or destroyed.
class ManualEntryClaim {
public:
    explicit ManualEntryClaim(const QObject* owner) : m_owner(owner) {}
    ~ManualEntryClaim() { set(nullptr, false); }
    ManualEntryClaim(const ManualEntryClaim&) = delete;
    ManualEntryClaim& operator=(const ManualEntryClaim&) = delete;

    // Holds the claim on the scanner published above `within`, or releases it.
    void set(const QWidget* within, bool active);

private:
    const QObject* m_owner;
    QPointer<BarcodeScanner> m_scanner;
};
