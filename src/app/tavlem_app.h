#pragma once

#include "app/startup_host.h"
#include "app/tavlem_shell.h"

#include <QPointer>
#include <QWidget>

class DesktopWindowController;
class QStackedLayout;
class TopBarNotice;
class TopBarNoticeHost;
struct RootServices;

// The application window: the keyboard navigation host, the desktop frame and
// the notice host around the start-up host, which gives way to the shell once
// start-up is ready. The root's services outlive it.
class TavlemApp : public QWidget {
    Q_OBJECT
public:
    explicit TavlemApp(RootServices& services, QWidget* parent = nullptr);

    StartupHost* startupHost() const { return m_startup; }
    TavlemShell* shell() const { return m_shell; }
    // The custom title bar's side of the window; the caller connects it to the host.
    DesktopWindowController& windowController() const { return *m_windowController; }
    // The window's notice channel, for what is not a widget of it.
    TopBarNotice& notice() const;

    // Brings the window to the front (a second start asked for it).
    void bringToFront();

signals:
    // The shell painted its pages for the first time.
    void shellShown();

private:
    void showShell();

    RootServices& m_services;
    DesktopWindowController* m_windowController;
    QStackedLayout* m_stack;
    TopBarNoticeHost* m_noticeHost;
    QPointer<StartupHost> m_startup;
    QPointer<TavlemShell> m_shell;
};
