/*
 * Fixture that gives each test a fresh 800 by 600 right-to-left window with a keyboard host and
 * the test services published on it. The window stays hidden after SetUp, so a test can fill it
 * first and then call show(), which waits until it is active.
 */
#pragma once

#include "support/front_notice.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/top_bar_notice.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <memory>

// A right-to-left window with the keyboard host, shown as the platform shows it;
// the tests send their keys through the window.
class RtlKeyWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        TavlemTheme::installLight(*qApp);
        m_window = std::make_unique<QWidget>();
        m_window->setLayoutDirection(Qt::RightToLeft);
        m_window->resize(800, 600);
        m_services.publishOn(m_window.get());
        m_host = new KeyboardNavigationHost(m_window.get());
    }
    void TearDown() override {
        // The window is destroyed while m_services still exists; left to member order, the
        // services would go first.
        m_window.reset();
        processEvents();
        frontNotice().hide();
    }
    void show() {
        m_window->show();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        processEvents();
    }

    std::unique_ptr<QWidget> m_window;
    KeyboardNavigationHost* m_host = nullptr;
    TestWindowServices m_services;
};
