/*
 * Builds the window shared by the UI tests and sends key input to its widgets. The constructor
 * installs the theme and publishes the services before it creates the page, then returns with the
 * window shown and active, so key presses can follow at once.
 */
#include "themed_window.h"

#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "ui/theme/tavlem_theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

void typeText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        // The key code is left unknown because the character travels in the event's text, which is
        // what text fields insert.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

void pressKeyOn(QWidget* widget, Qt::Key key) {
    widget->setFocus(Qt::TabFocusReason);
    QTest::keyClick(widget, key);
    processEvents();
}

ThemedWindow::ThemedWindow() {
    TavlemTheme::installLight(*qApp);
    services.publishOn(&window);
    page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    title = new QLabel(QStringLiteral("نقطة البيع"), page);
    layout->addWidget(title);
    layout->addStretch(1);
    host = new TopBarNoticeHost(page);
    window.setCentralWidget(host);
    window.resize(900, 640);
    window.show();
    window.activateWindow();
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

void ThemedWindow::screenshot(const QString& name) { saveScreenshot(&window, name); }
