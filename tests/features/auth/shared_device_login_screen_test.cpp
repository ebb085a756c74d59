/*
 * Signs staff in on a shared device through the real shell and login screen, with accounts written
 * straight into a local database. A test first adds its accounts and then calls startShell(),
 * which loads them and shows the locked shell; after that it types into the screen and waits for
 * the shell's view or the screen's busy state to change. The database, the shop context and the
 * account service are shared instances, so the fixture prepares them before the shell exists and
 * drops the shell before the base class tears down.
 */
#include "features/auth/shared_device_login_screen.h"
#include "app/root_services.h"
#include "app/tavlem_shell.h"
#include "local_db/tavlem_local_database.h"
#include "services/cups_print_backend.h"
#include "services/device_identity_service.h"
#include "services/shared_device_account_service.h"
#include "services/shared_device_password.h"
#include "services/shop_context.h"
#include "support/front_notice.h"
#include "support/no_printers_drawer_channel.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/top_bar_notice.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// A shared device of shop-1 whose staff accounts allow this device; the shell
// starts locked on the login screen.
class SharedDeviceLoginScreenTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        // The database is opened first because addAccount() writes to it directly.
        TavlemLocalDatabase::instance().openedDatabase();
        // Kept because every account row lists the devices it may be used on, and this one has to
        // be among them.
        m_deviceId = QCoro::waitFor(DeviceIdentityService::instance().getOrCreateDeviceId());
        // The context holds the shop the staff accounts are initialised for, as
        // after start-up: the shell re-initialises the accounts for the
        // context's shop when the application becomes active, so a context
        // without a shop would end shared-device mode as soon as it shows.
        QCoro::waitFor(ShopContext::instance().setContext("boss-1", "shop-1", QStringLiteral("محل النور"),
                                                          UserPermissions::fullAccess()));
    }
    void TearDown() override {
        // The shell goes first, so no window is left running on the services when the base class
        // cleans up.
        shell.reset();
        TempAppDirTest::TearDown();
    }

    // An empty password leaves the account without secrets on the device, as on a device
    // whose user may not read them.
    void addAccount(const QString& username, const QString& displayName, const QString& password) {
        // Without a password the salt and the hash stay empty and only the iteration count is
        // filled, so there is nothing on the device to check a typed password against.
        const auto hash = password.isEmpty() ? SharedDevicePassword::Hash{QString(), 120000, QString()}
                                             : QCoro::waitFor(SharedDevicePassword::create(password));
        // The row id is "acc-" plus the username, which the tests use to find the account. Only
        // p_home and p_history are set, and those are the pages a signed-in member is shown. The
        // last value is a JSON array holding this device's id.
        TavlemLocalDatabase::instance().database().execute(
            "INSERT INTO v2_shared_device_accounts (id, shop_id, display_name, username, username_normalized, "
            "password_salt, password_hash, password_iterations, role, p_home, p_history, permissions, allowed_device_ids) "
            "VALUES (?, 'shop-1', ?, ?, ?, ?, ?, ?, 'employee', 1, 1, '{}', ?)",
            {"acc-" + username, displayName, username, username.toLower(), hash.salt, hash.hash, hash.iterations,
             QString("[\"%1\"]").arg(m_deviceId)});
    }

    // Call it after the accounts are added: the service loads them here, before the shell is
    // built. Remote sync is off, so the list holds just the rows the test inserted.
    void startShell() {
        QCoro::waitFor(SharedDeviceAccountService::instance().initializeForShop(
            "shop-1", {.refreshBasePermissions = true, .syncRemote = false}));
        shell = std::make_unique<TavlemShell>(root);
        services.publishOn(shell.get());
        shell->resize(1100, 720);
        shell->show();
        processEvents();
        ASSERT_EQ(shell->view(), TavlemShell::View::Login);
        screen = qobject_cast<SharedDeviceLoginScreen*>(shell->loginScreen());
        ASSERT_TRUE(screen);
    }

    // Types into the field without submitting; the caller presses Return or Enter. Keys are added
    // to whatever the field already holds.
    void typePassword(const QString& password) {
        screen->passwordField()->setFocus();
        QTest::keyClicks(screen->passwordField(), password);
    }

    QString m_deviceId;
    NoPrintersDrawerChannel drawerChannel;
    CupsPrintBackend printBackend;
    // Built from the two members above, so they must stay declared before it.
    RootServices root{drawerChannel, printBackend};
    // Reset in TearDown(). The services member below would otherwise be destroyed before it, since
    // members go in reverse order.
    std::unique_ptr<TavlemShell> shell;
    TestWindowServices services;
    // Borrowed from the shell: null until startShell() has run, and not to be used once the shell
    // is reset.
    SharedDeviceLoginScreen* screen = nullptr;
};

TEST_F(SharedDeviceLoginScreenTest, EnterSignsTheOnlyAccountInAndIdlenessLocksTheDeviceAgain) {
    addAccount("sara", QStringLiteral("سارة أحمد"), "1234");
    startShell();
    saveScreenshot(shell.get(), "login_screen");
    // With a single account the screen selects it by itself, so the test can go straight to the
    // password.
    ASSERT_TRUE(screen->selectedAccount());
    EXPECT_EQ(screen->accountList()->currentText(), QStringLiteral("سارة أحمد — sara"));

    typePassword("1234");
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    // The sign-in finishes later, from the event loop, so the view is waited for and not read at
    // once.
    ASSERT_TRUE(waitUntil([&] { return shell->view() == TavlemShell::View::Pages; }));
    EXPECT_EQ(SharedDeviceAccountService::instance().currentAccount()->id, "acc-sara");
    // These follow from the two page flags that addAccount() sets to 1.
    EXPECT_EQ(shell->shownPageKeys(), QStringList({"home", "history"}));
    // A signed-in staff member starts the 300 s idle lock.
    EXPECT_TRUE(shell->idleTimerRunning());
    EXPECT_EQ(shell->idleTimerInterval(), 300000);

    // Shorten the quiet spell; a key press restarts the timer with it.
    shell->setIdleLockInterval(std::chrono::milliseconds(1));
    QTest::keyClick(shell.get(), Qt::Key_Shift);
    ASSERT_TRUE(waitUntil([&] { return shell->view() == TavlemShell::View::Login; }));
    // Locking is a full sign-out: the account is cleared, the shop context falls back to locked
    // permissions, and the timer stops because nobody is left to lock out.
    EXPECT_FALSE(SharedDeviceAccountService::instance().currentAccount());
    EXPECT_EQ(ShopContext::instance().permissions(), UserPermissions::lockedAccess());
    EXPECT_FALSE(shell->idleTimerRunning());
}

TEST_F(SharedDeviceLoginScreenTest, FailedSignInsShowTheReasonUnderTheFieldAndAsANotice) {
    addAccount("sara", QStringLiteral("سارة"), "1234");
    addAccount("omar", QStringLiteral("عمر"), "9999");
    startShell();
    // With two accounts none is selected in advance, so pressing the button now must ask for a
    // user.
    EXPECT_FALSE(screen->selectedAccount());

    QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
    EXPECT_EQ(screen->errorText(), QStringLiteral("اختر اسم المستخدم"));
    ASSERT_TRUE(frontNotice().current());
    EXPECT_EQ(frontNotice().current()->message, QStringLiteral("اختر اسم المستخدم"));

    const int omar = screen->accountList()->findData("acc-omar");
    screen->accountList()->setCurrentIndex(omar);
    // QComboBox emits activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the signal is sent by hand to run the screen's handler. The old error must be gone
    // afterwards.
    emit screen->accountList()->activated(omar);
    EXPECT_EQ(screen->errorText(), QString());
    // This is the other account's password, so it is well formed but wrong for the selected user.
    typePassword("1234");
    QTest::keyClick(screen->passwordField(), Qt::Key_Enter);
    // Read before the event loop runs again: the screen is busy as soon as the key is handled, and
    // the disabled button prevents a second attempt meanwhile.
    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(screen->loginButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_EQ(screen->errorText(), QStringLiteral("اسم المستخدم أو كلمة المرور غير صحيحة"));
    EXPECT_EQ(frontNotice().current()->message, QStringLiteral("اسم المستخدم أو كلمة المرور غير صحيحة"));
    // A failed attempt leaves the typed password in place, so it can be corrected.
    EXPECT_EQ(screen->passwordField()->text(), "1234");
    EXPECT_EQ(shell->view(), TavlemShell::View::Login);
}

TEST_F(SharedDeviceLoginScreenTest, AnAccountTheServerChecksSaysSoWhenTheServerCannotBeReached) {
    // The empty password stores no salt or hash, which leaves the check to the server.
    addAccount("sara", QStringLiteral("سارة"), QString());
    startShell();
    ASSERT_TRUE(screen->selectedAccount());
    typePassword("1234");
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    // The message speaks of the server and the connection, not of a wrong password, because
    // nothing was actually checked.
    EXPECT_EQ(screen->errorText(),
              QStringLiteral("يتحقق السيرفر من كلمة مرور هذا الحساب: تأكد من الاتصال بالإنترنت ثم حاول مرة أخرى"));
    EXPECT_EQ(shell->view(), TavlemShell::View::Login);
    saveScreenshot(shell.get(), "login_screen_server_unreachable");
}

} // namespace
