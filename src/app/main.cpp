/*
 * Starts the process: claims the single instance, makes the services, wires them, builds the
 * window over them and enters the event loop. The order matters both ways, since locals are
 * destroyed in reverse: the window goes before the services, and these before the drawer channel
 * and print backend they were given. Notices are routed last of the wiring because they need the
 * window's channel.
 */
#include "app/application_services.h"
#include "app/qt_translations.h"
#include "app/root_services.h"
#include "app/single_instance_guard.h"
#include "app/tavlem_app.h"
#include "services/cash_drawer_channel_cups.h"
#include "ui/printing/dialog_print_backend.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/window/desktop_window_controller.h"
#include "ui/window/qt_desktop_window_channel.h"
#include "utils/log.h"
#include "utils/process_memory.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    ProcessMemory::mergeFreedBlocksAtOnce();
    QElapsedTimer clock;
    // Started before QApplication, so the first-frame time includes Qt's own start.
    clock.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavlem"));
    QApplication::setApplicationVersion(QStringLiteral(TAVLEM_VERSION));
    tlog::info(QStringLiteral("Main"), QStringLiteral("Starting Tavlem with server + local SQLite..."));

    SingleInstanceGuard guard(QStringLiteral("tavlem"));
    // Without the claim the process ends with status 0, before any service or window is made.
    if (!guard.claim()) return 0;

    installQtTranslations(app);
    TavlemTheme::installLight(app);
    // Made before the window and gone after it: every page is handed them.
    CupsCashDrawerChannel drawerChannel;
    DialogPrintBackend printers;
    RootServices services(drawerChannel, printers);
    installApplicationServices(services);
    TavlemApp window(services);
    routeApplicationNotices(window.notice(), services);
    QObject::connect(&guard, &SingleInstanceGuard::activationRequested, &window, &TavlemApp::bringToFront);
    QtDesktopWindowChannel channel(&window);
    window.windowController().initialize(&channel);

    // Measurement runs ask for one line when the shell first shows.
    if (qEnvironmentVariableIsSet("TAVLEM_FIRST_FRAME_MARKER"))
        QObject::connect(&window, &TavlemApp::shellShown, &window, [&clock] {
            std::printf("first-shell-frame %lld ms\n", static_cast<long long>(clock.elapsed()));
            // Output to a pipe is buffered, so the line is flushed for a reader waiting on it.
            std::fflush(stdout);
        });
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
