#pragma once

#include "ui/window/desktop_window_channel.h"

#include <QPointer>
#include <QRectF>
#include <QVariantMap>
#include <QWidget>

#include <optional>

// The window channel realised with Qt's own window system: a frameless
// top-level window that the window manager moves when a press lands in a
// "drag" region (double-click there maximises or restores).
class QtDesktopWindowChannel : public DesktopWindowChannel {
    Q_OBJECT
public:
    explicit QtDesktopWindowChannel(QWidget* window, QObject* parent = nullptr);

    std::optional<QVariantMap> enable() override;
    void sendRegions(const QVariantList& regions) override;
    void minimize() override;
    void toggleMaximize() override;
    void close() override;

    QVariantList regions() const { return m_regions; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVariantMap state() const;
    bool inDragRegion(const QPointF& windowPos) const;

    QPointer<QWidget> m_window;
    QVariantList m_regions;
    bool m_enabled = false;
};
