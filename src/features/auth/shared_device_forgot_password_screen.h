#pragma once

#include <QWidget>

// Explains how a forgotten staff password is reset; backRequested() returns
// to the login page.
class SharedDeviceForgotPasswordScreen : public QWidget {
    Q_OBJECT
public:
    explicit SharedDeviceForgotPasswordScreen(QWidget* parent = nullptr);

signals:
    void backRequested();
};
