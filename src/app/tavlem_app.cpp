/*
 * Builds the application window and swaps its content when start-up is ready. A stacked layout
 * holds the start-up page first; its ready() signal leads to showShell, which adds the shell,
 * makes it current and disposes of the old page. shellShown() then goes out at once or after the
 * shell's first pages, depending on the view the shell opens in.
 */
#include "app/tavlem_app.h"

#include "app/root_services.h"
#include "app/startup_host.h"
#include "app/tavlem_shell.h"
#include "features/training/real_first_use_host.h"
#include "services/barcode_scanner.h"
#include "services/guided_task_events.h"
#include "services/shop_context.h"
#include "training/real_first_use_controller.h"
#include "ui/help/guided_target_registry.h"
#include "ui/help/page_help_tours.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/window/desktop_window_controller.h"
#include "ui/window/desktop_window_frame.h"
#include "ui/window/window_services.h"

#include <QStackedLayout>
#include <QVBoxLayout>

TavlemApp::TavlemApp(RootServices& services, QWidget* parent)
    : QWidget(parent), m_services(services), m_windowController(new DesktopWindowController(this)) {
    setWindowTitle(QStringLiteral("Tavlem"));
    setWindowIcon(QIcon(QStringLiteral(":/logo/app_icon_1024.png")));
    setLayoutDirection(Qt::RightToLeft);
    // What every widget of the window is handed (see WindowServices).
    auto* targets = new GuidedTargetRegistry(this);
    auto* tours = new PageHelpTours(this);
    // Published before the pages, the frame and the hosts are built, so the services are already
    // on the window when those are constructed.
    WindowServices::publish(this, {.scanner = &BarcodeScanner::instance(),
                                   .targets = targets,
                                   .tours = tours,
                                   .events = &GuidedTaskEvents::instance(),
                                   .shop = &ShopContext::instance()});
    auto* pages = new QWidget();
    m_stack = new QStackedLayout(pages);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_startup = new StartupHost({.google = services.google, .mirror = services.mirror}, pages);
    m_stack->addWidget(m_startup);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_noticeHost = new TopBarNoticeHost(pages);
    // The nesting runs from the inside out: pages, notice host, frame, window layout.
    layout->addWidget(new DesktopWindowFrame(*m_windowController, m_noticeHost));
    // Connecting here is early enough, because the start-up page defers its first run to the event
    // loop.
    connect(m_startup, &StartupHost::ready, this, &TavlemApp::showShell);
    // The first-use coach lies over everything the window shows, under the keyboard's frame.
    new RealFirstUseHost(this, {.coach = services.coach, .targets = *targets, .tours = *tours});
    // The keyboard drives everything from the start-up page on.
    new KeyboardNavigationHost(this);
}

void TavlemApp::showShell() {
    m_shell = new TavlemShell(m_services, m_stack->parentWidget());
    m_stack->addWidget(m_shell);
    m_stack->setCurrentWidget(m_shell);
    // This slot runs inside the page's own ready() emission, so deleting it directly would destroy
    // the sender in mid-call. Once it is gone, the QPointer makes startupHost() return null.
    m_startup->deleteLater();
    auto announce = [this] {
        // Paints synchronously, so the window has drawn its content before listeners hear of it.
        repaint();
        emit shellShown();
    };
    // In another view the announcement waits for the first pages, and the single-shot connection
    // keeps it from repeating.
    if (m_shell->view() == TavlemShell::View::Pages || m_shell->view() == TavlemShell::View::Login)
        announce();
    else
        connect(m_shell, &TavlemShell::firstPagesShown, this, announce, Qt::SingleShotConnection);
}

TopBarNotice& TavlemApp::notice() const { return m_noticeHost->notice(); }

void TavlemApp::bringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}
