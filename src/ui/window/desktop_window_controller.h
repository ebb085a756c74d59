#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>
#include <QVector>

#include "ui/window/desktop_window_channel.h"

// The application's side of the custom title bar: switches it on through the
// window channel, follows the window state the host reports, sends the window
// commands and tells the host where the drag areas and caption buttons are.
// changed() follows every applied state. One per application window, made
// by the window and handed to its frame.
class DesktopWindowController : public QObject {
    Q_OBJECT
public:
    explicit DesktopWindowController(QObject* parent = nullptr) : QObject(parent) {}

    // Switches the custom title bar on when a channel is given and accepts it.
    void initialize(DesktopWindowChannel* channel);

    bool supported() const { return m_channel != nullptr; }
    bool enabled() const { return m_enabled; }
    bool maximized() const { return m_maximized; }
    bool active() const { return m_active; }
    QString hovered() const { return m_hovered; }
    QString pressed() const { return m_pressed; }

    void minimize();
    void toggleMaximize();
    void close();

    // Hit regions in window coordinates; all changes of one event-loop turn go out together.
    void updateRegion(const QObject* owner, const QString& kind, const QRectF& rect);
    void removeRegion(const QObject* owner);

    void applyState(const QVariant& state);
    void dispose();

signals:
    void changed();

private:
    void flush();

    struct Region {
        const QObject* owner;
        QString kind;
        QRectF rect;
    };

    QPointer<DesktopWindowChannel> m_channel;
    bool m_enabled = false;
    bool m_maximized = false;
    bool m_active = true;
    QString m_hovered;
    QString m_pressed;
    QVector<Region> m_regions;
    bool m_flushScheduled = false;
    bool m_disposed = false;
};

// Reports a widget's rectangle as a hit region of `kind` after each paint to
// the controller of the window frame it sits in, and removes it when the
// widget is hidden or destroyed.
class DesktopWindowRegion : public QObject {
    Q_OBJECT
public:
    static void mark(QWidget* widget, const QString& kind);
    ~DesktopWindowRegion() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DesktopWindowRegion(QWidget* widget, const QString& kind);
    QWidget* m_widget;
    QString m_kind;
    QPointer<DesktopWindowController> m_controller;
};
