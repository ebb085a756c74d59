#include "app/tavlem_app.h"

#include "app/startup_host.h"
#include "app/tavlem_shell.h"
#include "features/training/real_first_use_host.h"
#include "training/real_first_use_controller.h"
#include "ui/help/guided_target_registry.h"
#include "ui/help/page_help_tours.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/top_bar_notice.h"
#include "ui/window/desktop_window_controller.h"
#include "ui/window/desktop_window_frame.h"

#include <QStackedLayout>
#include <QVBoxLayout>

TavlemApp::TavlemApp(QWidget* parent) : QWidget(parent), m_windowController(new DesktopWindowController(this)) {
    setWindowTitle(QStringLiteral("Tavlem"));
    setWindowIcon(QIcon(QStringLiteral(":/logo/app_icon_1024.png")));
    setLayoutDirection(Qt::RightToLeft);
    auto* pages = new QWidget();
    m_stack = new QStackedLayout(pages);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_startup = new StartupHost(pages);
    m_stack->addWidget(m_startup);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DesktopWindowFrame(*m_windowController, new TopBarNoticeHost(pages)));
    connect(m_startup, &StartupHost::ready, this, &TavlemApp::showShell);
    // The first-use coach lies over everything the window shows, under the keyboard's frame.
    new RealFirstUseHost(this, {.coach = RealFirstUseController::instance(),
                                .targets = GuidedTargetRegistry::instance(),
                                .tours = PageHelpTours::instance()});
    // The keyboard drives everything from the start-up page on.
    new KeyboardNavigationHost(this);
}

void TavlemApp::showShell() {
    m_shell = new TavlemShell(m_stack->parentWidget());
    m_stack->addWidget(m_shell);
    m_stack->setCurrentWidget(m_shell);
    m_startup->deleteLater();
    auto announce = [this] {
        repaint();
        emit shellShown();
    };
    if (m_shell->view() == TavlemShell::View::Pages || m_shell->view() == TavlemShell::View::Login)
        announce();
    else
        connect(m_shell, &TavlemShell::firstPagesShown, this, announce, Qt::SingleShotConnection);
}

void TavlemApp::bringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}
