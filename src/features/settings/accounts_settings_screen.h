/*
 * Declares a settings page whose longer work, such as starting up, switching shops, leaving a team
 * and changing its members, runs in coroutines, because a constructor or a plain slot cannot wait
 * for an answer. The shop list, the selected index and the loading and busy flags are open to
 * outside code for reading only. Shops and members are handed to the coroutines by value, so each
 * call keeps its own copy across a suspension.
 */
#pragma once

#include "features/settings/settings_dependencies.h"
#include "services/shop_accounts_service.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;
class TavlemBottomSheet;

// The backend account of this installation: the shops it reaches (switching
// the current shop, leaving a team), its id, and the owner's team of the
// selected shop with the way to its shared-device staff accounts.
class AccountsSettingsScreen : public TavlemPage {
    Q_OBJECT
public:
    explicit AccountsSettingsScreen(SettingsDependencies deps, QWidget* parent = nullptr);

    // Returns a reference into the page, so a caller that keeps the shops beyond a reload or the
    // page's life must copy the list.
    const QList<ShopAccess>& shops() const { return m_shops; }
    int selectedIndex() const { return m_selectedIndex; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    // The chips of the shops strip, in list order.
    QList<QWidget*> shopChips() const;
    QLineEdit* identityField() const { return m_identity; }
    QLineEdit* nameField() const { return m_name; }
    QCheckBox* managerBox() const { return m_managerBox; }
    QPushButton* saveMemberButton() const { return m_saveMember; }
    QPushButton* leaveButton() const { return m_leave; }
    QPushButton* teamButton() const { return m_teamButton; }
    QPushButton* sharedAccountsButton() const { return m_sharedAccounts; }
    TavlemBottomSheet* teamSheet() const;
    const std::optional<ShopAccess> selectedShop() const;

    QCoro::Task<void> init();
    QCoro::Task<void> switchShop(int index);
    QCoro::Task<void> leaveSelectedTeam();
    QCoro::Task<void> addEmployee();
    QCoro::Task<void> showTeamSheet();
    // The member is taken by value because a reference to the caller's object could dangle once
    // the coroutine has suspended.
    QCoro::Task<void> toggleMemberActive(TeamMember member);
    QCoro::Task<void> deleteMember(TeamMember member);
    QCoro::Task<void> loadMemberIntoForm(TeamMember member);

private:
    SettingsDependencies m_deps;
    QWidget* buildContent();
    QWidget* buildPermissionsCard();
    QWidget* buildStaffCard();
    QWidget* memberTile(const TeamMember& member, bool canManage);
    void primeFromCachedShop();
    QCoro::Task<void> applyShopContext(ShopAccess shop, bool announce);
    void openSharedDeviceAccounts();
    void copyUserId();
    void resetEmployeeForm();
    void cancelEmployeeEdit();
    void setManager(bool manager);
    QCoro::Task<void> showPagePermissionSheet(QString pageKey, QString label);
    void setBusy(bool busy);
    void setLoading(bool loading);
    bool canManageSelectedShop() const;
    // The selected shop when this account owns it; else shows why not (`notOwner`) and gives none.
    std::optional<ShopAccess> ownedShopOr(const QString& notOwner) const;
    void showShops();
    void showForm();

    QString m_userId;
    QString m_email;
    QString m_defaultShopName;
    QList<ShopAccess> m_shops;
    // Starts at 0 while the shop list is still empty, so the index proves nothing until it is
    // checked against the list's size.
    int m_selectedIndex = 0;
    // Starts true, so a page that has not loaded anything yet already reports itself as loading.
    bool m_loading = true;
    bool m_busy = false;
    bool m_manager = false;
    QString m_editingMemberId;
    UserPermissions m_editing;

    // The widget pointers from here on have no initial value and must be assigned before any
    // method reads them.
    QStackedWidget* m_body;
    QWidget* m_loadingView;
    QWidget* m_signedOut;
    QWidget* m_content;
    QLabel* m_status;
    QPushButton* m_leave;
    QLabel* m_userIdText;
    QLabel* m_emailText;
    QLabel* m_noShops;
    QHBoxLayout* m_chipRow;
    QList<QWidget*> m_chips;
    QCheckBox* m_managerBox;
    QList<QPushButton*> m_pageChips;
    QPushButton* m_teamButton;
    QPushButton* m_sharedAccounts;
    QWidget* m_editNotice;
    QPushButton* m_cancelEdit;
    QLineEdit* m_identity;
    QLineEdit* m_name;
    QPushButton* m_saveMember;
    QLabel* m_help;
    QWidget* m_busyLayer;
    QToolButton* m_refresh;
    // Becomes null by itself when the sheet is destroyed, unlike the raw pointers above. Turning
    // it back into a sheet pointer needs the full type, which is only forward declared here.
    QPointer<TavlemBottomSheet> m_teamSheet;
};
