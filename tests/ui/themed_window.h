#pragma once

#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/top_bar_notice.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

// Types text of any script into `widget`, one key press per character
// (QTest::keyClicks only knows ASCII).
inline void typeText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// A themed main window with the notice host installed, as the shell will have it.
struct ThemedWindow {
    ThemedWindow() {
        TavlemTheme::installLight(*qApp);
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
        QTest::qWaitForWindowActive(&window);
    }

    // Saves a picture of the window when TAVLEM_SCREENSHOTS=1, for a person to look at.
    void screenshot(const QString& name) {
        if (qgetenv("TAVLEM_SCREENSHOTS") != "1") return;
        QDir().mkpath(QStringLiteral(TAVLEM_BINARY_DIR "/screenshots"));
        window.grab().save(QStringLiteral(TAVLEM_BINARY_DIR "/screenshots/") + name + QStringLiteral(".png"));
    }

    QMainWindow window;
    QWidget* page = nullptr;
    QLabel* title = nullptr;
    TopBarNoticeHost* host = nullptr;
};
