#pragma once

#include "features/settings/settings_dependencies.h"
#include "services/staff_accounts_service.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>
#include <QPointer>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class TavlemBottomSheet;
class StaffAccountEditor;

// The owner's page of the shop's shared-device staff accounts: the primary
// internal manager first, then staff with passwords, page rights and the
// devices they may sign in on.
class SharedDeviceAccountsScreen : public TavlemPage {
    Q_OBJECT
public:
    SharedDeviceAccountsScreen(SettingsDependencies deps, QString shopId, QString shopName, QWidget* parent = nullptr);

    struct EditorRequest {
        std::optional<SharedDeviceAccount> account;
        bool forceManager = false;
        bool markPrimaryManager = false;
    };

    const QList<SharedDeviceAccount>& accounts() const { return m_listing.accounts; }
    const QList<ShopDevice>& devices() const { return m_listing.devices; }
    bool isLoading() const { return m_loading; }
    bool hasPrimaryManager() const;
    QPushButton* addButton() const { return m_add; }
    StaffAccountEditor* editor() const { return m_editor; }

    QCoro::Task<void> load();
    // True when an account was saved.
    QCoro::Task<bool> openEditor(EditorRequest request);
    QCoro::Task<void> toggleActive(SharedDeviceAccount account);
    // Saves the editor's draft; false keeps the sheet open.
    QCoro::Task<bool> saveAccount(StaffAccountDraft draft);

private:
    void showAccounts();

    SettingsDependencies m_deps;
    void setBusy(bool busy);
    QWidget* accountCard(const SharedDeviceAccount& account);

    QString m_shopId;
    QString m_shopName;
    StaffAccountsService::Listing m_listing;
    bool m_loading = true;
    bool m_busy = false;
    QStackedWidget* m_body;
    QWidget* m_loadingView;
    QVBoxLayout* m_list;
    QWidget* m_busyLayer;
    QToolButton* m_refresh;
    QPushButton* m_add;
    QPointer<StaffAccountEditor> m_editor;
};

// The editor sheet of one staff account: name, username, password, manager
// box, page rights and the allowed devices, with its own error line.
class StaffAccountEditor : public QWidget {
    Q_OBJECT
public:
    StaffAccountEditor(SharedDeviceAccountsScreen::EditorRequest request, QList<ShopDevice> devices,
                       QString thisDeviceId, QWidget* parent = nullptr);

    class QLineEdit* nameField() const {
        return m_name;
    }
    class QLineEdit* usernameField() const {
        return m_username;
    }
    class QLineEdit* passwordField() const {
        return m_password;
    }
    class QCheckBox* managerBox() const {
        return m_managerBox;
    }
    QList<class QCheckBox*> deviceBoxes() const { return m_deviceBoxes; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* closeButton() const { return m_close; }
    QString errorText() const;

    bool hasChanges() const;
    // The first failing rule's message, or none with the draft to save.
    std::optional<QString> validate(const QString& shopId, StaffAccountDraft* draft) const;
    void setError(const QString& error);

private:
    void setManager(bool manager);

    SharedDeviceAccountsScreen::EditorRequest m_request;
    bool m_manager;
    UserPermissions m_permissions;
    QStringList m_devices;
    bool m_startManager;
    UserPermissions m_startPermissions;
    QStringList m_startDevices;
    class QLineEdit* m_name;
    class QLineEdit* m_username;
    class QLineEdit* m_password;
    class QCheckBox* m_managerBox;
    class PermissionsEditor* m_editor;
    QList<class QCheckBox*> m_deviceBoxes;
    QLabel* m_error;
    QPushButton* m_save;
    QPushButton* m_close;
};
