#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// The window host's side of the custom title bar. The host owns the real
// window: it accepts "enable", moves the window by the "drag" regions, runs
// the window commands and reports the window state ("maximized", "active",
// "hovered", "pressed").
class DesktopWindowChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Switches the custom title bar on; the host's state map, or none when the
    // host cannot draw without its own frame.
    virtual std::optional<QVariantMap> enable() = 0;
    // Every current region map ("kind", "left", "top", "right", "bottom"); empty clears them.
    virtual void sendRegions(const QVariantList& regions) = 0;
    virtual void minimize() = 0;
    virtual void toggleMaximize() = 0;
    virtual void close() = 0;

signals:
    void stateReported(const QVariantMap& state);
};
