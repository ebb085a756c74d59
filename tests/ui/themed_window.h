#pragma once

#include "support/test_window_services.h"
#include "ui/widgets/top_bar_notice.h"

#include <QLabel>
#include <QMainWindow>
#include <QString>

// Types text of any script into `widget`, one key press per character
// (QTest::keyClicks only knows ASCII).
void typeText(QWidget* widget, const QString& text);
// Gives `widget` the keyboard focus and presses `key` on it.
void pressKeyOn(QWidget* widget, Qt::Key key);

// A themed main window with the notice host installed, as the shell will have it.
struct ThemedWindow {
    ThemedWindow();

    // Saves a picture of the window when TAVLEM_SCREENSHOTS=1, for a person to look at.
    void screenshot(const QString& name);

    QMainWindow window;
    QWidget* page = nullptr;
    QLabel* title = nullptr;
    TopBarNoticeHost* host = nullptr;
    TestWindowServices services;
};
