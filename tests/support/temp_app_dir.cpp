/*
 * Moves the process's folders, preferences and database to a temporary root around each test, and
 * offers ways to run the event loop and to capture log output. Captures share one message handler,
 * one line list and one nesting count, guarded by a mutex.
 */
#include "support/temp_app_dir.h"

#include "local_db/tavlem_local_database.h"
#include "support/global_state.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

void TempAppDirTest::SetUp() {
    ASSERT_TRUE(m_root.isValid());
    // Closed before the root moves, so no database opened under the previous root stays in use.
    TavlemLocalDatabase::instance().close();
    AppPaths::setOverrideRoot(m_root.path());
    AppPreferences::instance().reload();
    resetGlobalState();
}

void TempAppDirTest::TearDown() {
    processEvents();
    resetGlobalState();
    TavlemLocalDatabase::instance().close();
    // Code still asking for a folder after the test gets one inside m_root, which is removed with
    // the fixture.
    AppPaths::setOverrideRoot(m_root.path() + QStringLiteral("/after-test"));
    AppPreferences::instance().reload();
}

QString TempAppDirTest::supportDir() const { return AppPaths::applicationSupportDir(); }

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // Asked once more, since the last round of events may have fulfilled it.
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

void processEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

namespace {
QMutex g_logMutex;
QStringList g_lines;
int g_captures = 0;
QtMessageHandler g_previous = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    {
        QMutexLocker lock(&g_logMutex);
        g_lines << msg;
    }
    if (g_previous) g_previous(type, ctx, msg);
}
} // namespace

LogCapture::LogCapture() {
    QMutexLocker lock(&g_logMutex);
    // Only the outermost capture clears the lines and installs the handler; a nested one also sees
    // lines logged before it.
    if (g_captures++ == 0) {
        g_lines.clear();
        g_previous = qInstallMessageHandler(captureHandler);
    }
}

LogCapture::~LogCapture() {
    QMutexLocker lock(&g_logMutex);
    if (--g_captures == 0) qInstallMessageHandler(g_previous);
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&g_logMutex);
    return g_lines;
}

bool LogCapture::contains(const QString& fragment) const {
    const QStringList all = lines();
    for (const QString& l : all)
        if (l.contains(fragment)) return true;
    return false;
}
