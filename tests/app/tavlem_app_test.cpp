/*
 * Checks start-up from the outside in two ways. The first test runs the app window in this process
 * against a backend that never answers and proves that the shell appears without any connection.
 * The second starts the built executable twice under the same temporary home and follows both
 * processes through their output and exit state. Both poll with waitUntil, since the shell and the
 * process output arrive asynchronously.
 */
#include "app/tavlem_app.h"
#include "app/root_services.h"
#include "app/startup_host.h"
#include "app/tavlem_shell.h"
#include "remote/backend_client.h"
#include "services/cups_print_backend.h"
#include "support/build_paths.h"
#include "support/no_printers_drawer_channel.h"
#include "support/screenshots.h"
#include "support/silent_backend.h"
#include "support/temp_app_dir.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/window/desktop_window_controller.h"
#include "ui/window/desktop_window_frame.h"
#include "ui/window/qt_desktop_window_channel.h"
#include "utils/app_preferences.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class TavlemAppTest : public TempAppDirTest {
protected:
    void TearDown() override {
        BackendClient::reset();
        TempAppDirTest::TearDown();
    }
};

TEST_F(TavlemAppTest, WithASavedShopTheShellShowsWhileTheBackendHangs) {
    SilentBackend backend;
    qputenv("TAVLEM_BACKEND_URL", backend.url().toUtf8());
    qputenv("TAVLEM_BACKEND_KEY", "test-key");
    // The saved shop has to be in the preferences before the app starts, because the test is about
    // the start-up path that finds one.
    AppPreferences::instance().setString("target_shop_id", "shop-1");
    AppPreferences::instance().setString("target_shop_name", "محل النور");
    AppPreferences::instance().setString("target_boss_uid", "owner-1");

    TavlemTheme::installLight(*qApp);
    NoPrintersDrawerChannel drawerChannel;
    CupsPrintBackend printBackend;
    RootServices root{drawerChannel, printBackend};
    TavlemApp app(root);
    QtDesktopWindowChannel channel(&app);
    // The controller gets its channel before the window is shown, and the title bar checks below
    // need it to be enabled.
    app.windowController().initialize(&channel);
    // -1 means that the shell has not been shown yet. Zero cannot serve for that, as it is the
    // count the test expects.
    int connectionsBeforeShell = -1;
    // The count is taken at the moment the shell is shown, so connections opened later by
    // background work do not affect the result.
    QObject::connect(&app, &TavlemApp::shellShown, &app, [&] { connectionsBeforeShell = backend.connections(); });
    app.resize(1280, 760);
    app.show();

    // Any awaited request would hang on this backend, so the shell showing proves none was awaited.
    ASSERT_TRUE(waitUntil([&] { return connectionsBeforeShell >= 0; }));
    EXPECT_EQ(connectionsBeforeShell, 0);
    ASSERT_TRUE(app.shell());
    EXPECT_EQ(app.shell()->view(), TavlemShell::View::Pages);

    // The top bar sits in the window's own title bar.
    ASSERT_TRUE(app.windowController().enabled());
    auto* frame = app.findChild<DesktopWindowFrame*>();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->titleBar()->isVisible());
    processEvents();
    // Once the shell is up, its top bar must have taken the place of the brand header in the title
    // bar.
    EXPECT_FALSE(qobject_cast<DesktopBrandHeader*>(frame->titleBarContent()));
    EXPECT_GE(channel.regions().size(), 4); // drag areas and the three caption buttons
    saveScreenshot(&app, "shell");
}

// The real executable under a throw-away home: a second start leaves one process.
TEST(TavlemProcessTest, ASecondLaunchIsBlockedAndTheFirstKeepsRunning) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The same directory serves as XDG_RUNTIME_DIR, which has to be accessible to its owner alone.
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the executable run without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("TAVLEM_BACKEND_URL", closedBackendUrl());
    env.insert("TAVLEM_BACKEND_KEY", "test-key");
    env.insert("TAVLEM_FIRST_FRAME_MARKER", "1");
    const QString program = buildPath(QStringLiteral("src/tavlem"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(program);
    QByteArray firstOutput;
    // readAll empties the process buffer, so the pieces are gathered here. A text split over two
    // reads is still found, and both waits below search the same buffer.
    auto read = [&] { firstOutput += first.readAll(); };
    // The second process may start only after this. Launched together, either of them could turn
    // out to be the one that keeps running.
    ASSERT_TRUE(waitUntil(
        [&] {
            read();
            return firstOutput.contains("first-shell-frame");
        },
        30000))
        << firstOutput.toStdString();

    QProcess second;
    // Sharing the environment gives both processes the same home and runtime directory, so they
    // can find each other.
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(program);
    ASSERT_TRUE(second.waitForFinished(30000));
    // A blocked launch ends normally with code 0, and it must not have got as far as showing a
    // shell.
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.readAll().contains("first-shell-frame"));

    // This text is looked for in the first process's output, so it shows that the running instance
    // noticed the second launch.
    EXPECT_TRUE(waitUntil(
        [&] {
            read();
            return firstOutput.contains("Second instance blocked.");
        },
        30000))
        << firstOutput.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    // Waits for the process to be gone before the temporary home, declared first and so destroyed
    // last, is removed.
    first.waitForFinished();
}

} // namespace
