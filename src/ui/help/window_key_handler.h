#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

class QKeyEvent;
class QWidget;

// Sees the key presses of a widget's window after the application-wide
// handlers (the barcode scanner and the keyboard host, which records the
// Escape it acted on) and before the focused control. `handler` answers
// whether it consumed the key. Follows the widget to its window when it is shown.
class WindowKeyHandler : public QObject {
    Q_OBJECT
public:
    WindowKeyHandler(QWidget* owner, std::function<bool(QKeyEvent*)> handler);
    ~WindowKeyHandler() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QWidget* m_owner;
    std::function<bool(QKeyEvent*)> m_handler;
    QPointer<QWindow> m_window;
};
