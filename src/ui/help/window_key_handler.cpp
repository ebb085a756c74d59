/*
 * Two event filters do the work: one on the owner widget notices when it is shown, and one on the
 * native window behind it passes key presses to the callback.
 */
#include "ui/help/window_key_handler.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

WindowKeyHandler::WindowKeyHandler(QWidget* owner, std::function<bool(QKeyEvent*)> handler)
    : QObject(owner), m_owner(owner), m_handler(std::move(handler)) {
    owner->installEventFilter(this);
    follow();
}

WindowKeyHandler::~WindowKeyHandler() {
    if (m_window) m_window->removeEventFilter(this);
}

void WindowKeyHandler::follow() {
    QWindow* handle = m_owner->window()->windowHandle();
    // Before a window is first shown it may have no native handle; the Show event then tries
    // again.
    if (!handle || handle == m_window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = handle;
    handle->installEventFilter(this);
}

bool WindowKeyHandler::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_owner && event->type() == QEvent::Show) follow();
    if (watched == m_window && event->type() == QEvent::KeyPress) return m_handler(static_cast<QKeyEvent*>(event));
    return false;
}
