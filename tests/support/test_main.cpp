#include <gtest/gtest.h>
#include <QApplication>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Every test program runs with a widgets application (offscreen platform) so
// that tests can wait on the event loop, timers and widgets alike.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavlem-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // Leaks are looked for while the application still runs: work a test left
    // waiting (a request in flight, an animation's next frame) is still held by
    // its timer or reply then, and is no leak; what nothing holds is reported.
    // The check at exit is not made again.
    __lsan_do_leak_check();
#endif
    return result;
}
