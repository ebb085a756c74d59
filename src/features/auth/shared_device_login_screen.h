#pragma once

#include "features/auth/auth_dependencies.h"
#include "models/shared_device_account.h"

#include <QList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class TavlemEyeButton;

// The page of a locked shared device: the shop's staff accounts allowed here,
// a password field and "دخول". A successful sign-in only changes the staff
// service; the shell then shows the pages.
class SharedDeviceLoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit SharedDeviceLoginScreen(AuthDependencies deps, QWidget* parent = nullptr);

    QComboBox* accountList() const { return m_accountList; }
    QLineEdit* passwordField() const { return m_password; }
    QPushButton* loginButton() const { return m_login; }
    QString errorText() const;
    bool isBusy() const { return m_busy; }
    bool isLoading() const { return m_loading; }
    std::optional<SharedDeviceAccount> selectedAccount() const { return m_selected; }

    // Reads the authorised accounts again (the refresh button; showLoading false after service runs).
    void loadScreenData(bool showLoading = true);

private:
    AuthDependencies m_deps;
    void login();
    void applyAccounts(const QList<SharedDeviceAccount>& accounts);
    void setError(const QString& text);
    void setBusy(bool busy);
    void showBody();

    QList<SharedDeviceAccount> m_accounts;
    std::optional<SharedDeviceAccount> m_selected;
    bool m_loading = true;
    bool m_busy = false;
    quint64 m_loadGeneration = 0;

    QStackedLayout* m_bodies;
    QWidget* m_loadingBody;
    QWidget* m_formBody;
    QWidget* m_emptyBody;
    QLabel* m_shopName;
    QComboBox* m_accountList;
    QLineEdit* m_password;
    TavlemEyeButton* m_eye;
    QPushButton* m_forgot;
    QLabel* m_error;
    QPushButton* m_login;
};
