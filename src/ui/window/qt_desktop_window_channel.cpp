/*
 * Runs a frameless window and its title-bar gestures through Qt alone. enable removes the system
 * frame and installs this object as an event filter on the window and on the application, to
 * report state changes and to turn left presses in a drag region into a system move. The regions
 * come from sendRegions, each list replacing the last, and until one arrives no press is taken.
 */
#include "ui/window/qt_desktop_window_channel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

QtDesktopWindowChannel::QtDesktopWindowChannel(QWidget* window, QObject* parent)
    : DesktopWindowChannel(parent), m_window(window) {}

std::optional<QVariantMap> QtDesktopWindowChannel::enable() {
    if (!m_window) return std::nullopt;
    if (!m_enabled) {
        m_enabled = true;
        // Changing a window flag hides a window that is already visible, so enable belongs before
        // the first show, or the caller has to show the window again.
        m_window->setWindowFlag(Qt::FramelessWindowHint, true);
        m_window->installEventFilter(this);
        qApp->installEventFilter(this);
    }
    return state();
}

void QtDesktopWindowChannel::sendRegions(const QVariantList& regions) { m_regions = regions; }

void QtDesktopWindowChannel::minimize() {
    if (m_window) m_window->showMinimized();
}

void QtDesktopWindowChannel::toggleMaximize() {
    if (!m_window) return;
    if (m_window->isMaximized())
        m_window->showNormal();
    else
        m_window->showMaximized();
}

void QtDesktopWindowChannel::close() {
    if (m_window) m_window->close();
}

QVariantMap QtDesktopWindowChannel::state() const {
    // Once the window is destroyed this reads as not maximised but active.
    return {{QStringLiteral("maximized"), m_window && m_window->isMaximized()},
            {QStringLiteral("active"), !m_window || m_window->isActiveWindow()},
            {QStringLiteral("hovered"), QString()},
            {QStringLiteral("pressed"), QString()}};
}

// Positions are in the window's own coordinates, and points on the edge count as inside. Regions
// of other kinds are skipped, so a press on a caption button reaches the button.
bool QtDesktopWindowChannel::inDragRegion(const QPointF& windowPos) const {
    for (const QVariant& value : m_regions) {
        const QVariantMap region = value.toMap();
        if (region.value(QStringLiteral("kind")).toString() != QLatin1String("drag")) continue;
        const QRectF rect(
            QPointF(region.value(QStringLiteral("left")).toDouble(), region.value(QStringLiteral("top")).toDouble()),
            QPointF(region.value(QStringLiteral("right")).toDouble(),
                    region.value(QStringLiteral("bottom")).toDouble()));
        if (rect.contains(windowPos)) return true;
    }
    return false;
}

bool QtDesktopWindowChannel::eventFilter(QObject* watched, QEvent* event) {
    if (!m_window) return false;
    if (watched == m_window) {
        if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange)
            emit stateReported(state());
        return false;
    }
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    if (!press && !doubleClick) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // An application filter also sees the event on the QWindow and on widgets of other windows,
    // such as dialogs; these pass through untouched.
    if (!widget || widget->window() != m_window) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    // The event's own position is relative to the child under the pointer, hence the way over the
    // global one.
    if (!inDragRegion(m_window->mapFromGlobal(mouse->globalPosition()))) return false;
    if (doubleClick) {
        toggleMaximize();
        return true;
    }
    // There is no handle until the native window exists. The press is consumed either way, so the
    // widget below does not act on it.
    if (QWindow* handle = m_window->windowHandle()) handle->startSystemMove();
    return true;
}
