/*
 * Tests the settings drawer alone over a plain window, for the entries it builds and the way it
 * dims what lies below, and then inside a whole shell driven by keys and clicks. The shell tests
 * share a fixture that opens the database, prepares the shop's accounts and waits until the window
 * is active before any input is sent. Opening and closing need not be finished when an input call
 * returns, so those tests wait for the outcome.
 */
#include "app/root_services.h"
#include "app/tavlem_settings_drawer.h"
#include "app/tavlem_shell.h"
#include "features/settings/app_settings_screen.h"
#include "local_db/tavlem_local_database.h"
#include "services/cups_print_backend.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "support/no_printers_drawer_channel.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QTest>

namespace {

// Collects tile titles and section headings. findChildren also returns hidden widgets, so a text
// expected to be absent must not be built at all.
QStringList drawerTexts(TavlemSettingsDrawer& drawer) {
    QStringList texts;
    for (TavlemListTile* tile : drawer.findChildren<TavlemListTile*>()) texts << tile->titleLabel()->text();
    for (QLabel* heading : drawer.findChildren<QLabel*>(QStringLiteral("drawer-heading"))) texts << heading->text();
    return texts;
}

// The id, the name and the other permissions are fixed, so two accounts differ just by the
// arguments. `history` fills the second permission; the first is granted and the rest are refused.
SharedDeviceAccount staffAccount(bool primary, const QString& role, bool history) {
    SharedDeviceAccount account;
    account.id = QStringLiteral("a-1");
    account.display_name = QStringLiteral("أحمد");
    account.role = role;
    account.is_primary_manager = primary;
    account.is_active = true;
    account.permissions = UserPermissions(true, history, false, false, false, false);
    return account;
}

TEST(SettingsDrawerEntries, FollowTheStaffAccountSignedIn) {
    TavlemTheme::installLight(*qApp);
    QWidget window;
    TestWindowServices windowServices;
    windowServices.publishOn(&window);
    window.resize(1280, 800);
    const auto entries = [](std::optional<SharedDeviceAccount> staff, bool shared) {
        TavlemSettingsDrawer::Entries e;
        e.shopName = QStringLiteral("محل النور");
        e.sharedMode = shared;
        e.staffAccount = std::move(staff);
        // Each action gets a callback that does nothing, so an entry missing from the drawer is
        // missing because of the account and not for want of an action.
        for (std::function<void()>* action :
             {&e.onAccounts, &e.onApplicationSettings, &e.onActivityLog, &e.onLock, &e.onGoogle})
            *action = [] {};
        return e;
    };
    const QString settings = QStringLiteral("إعدادات الحسابات");
    const QString log = QStringLiteral("سجل النشاط");
    const QString google = QStringLiteral("تسجيل الدخول بحساب جوجل");
    const QString lock = QStringLiteral("تبديل الحساب الداخلي");
    struct Case {
        const char* name;
        TavlemSettingsDrawer::Entries entries;
        QStringList shown;
        QStringList hidden;
    };
    // The owner has no staff account and shared mode off, so there is no account to switch. The
    // two employee cases differ in the history flag alone, which moves the activity log from
    // hidden to shown.
    const Case cases[] = {
        {"device owner",
         entries(std::nullopt, false),
         {settings, QStringLiteral("إعدادات التطبيق"), log, google, QStringLiteral("الحساب والوصول")},
         {lock}},
        {"primary manager as staff",
         entries(staffAccount(true, "manager", true), true),
         {QStringLiteral("أحمد"), settings, log, google, lock},
         {}},
        {"employee without the history page",
         entries(staffAccount(false, "employee", false), true),
         {lock},
         {settings, QStringLiteral("إعدادات التطبيق"), log, google}},
        {"employee with the history page",
         entries(staffAccount(false, "employee", true), true),
         {log, lock},
         {settings, google}},
    };
    for (const Case& c : cases) {
        TavlemSettingsDrawer drawer(c.entries, &window);
        const QStringList texts = drawerTexts(drawer);
        // The checks do not stop at a failure, so one run names each wrong entry together with its
        // case.
        for (const QString& text : c.shown) EXPECT_TRUE(texts.contains(text)) << c.name << ": " << text.toStdString();
        for (const QString& text : c.hidden) EXPECT_FALSE(texts.contains(text)) << c.name << ": " << text.toStdString();
    }
    // A further primary manager, this time without the history permission, to look at the tile
    // that shows who is signed in.
    TavlemSettingsDrawer primary(entries(staffAccount(true, "manager", false), true), &window);
    auto* tile = primary.findChild<TavlemListTile*>(QStringLiteral("drawer-staff-tile"));
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->findChildren<QLabel*>().size() >= 2);
    // Searched over all labels, so the test does not depend on the order in which the tile creates
    // them.
    bool subtitle = false;
    for (QLabel* label : tile->findChildren<QLabel*>())
        subtitle = subtitle || label->text() == QStringLiteral("المدير الداخلي الأساسي");
    EXPECT_TRUE(subtitle);
}

TEST(SettingsDrawerEntries, TheWindowBelowShowsDimmedNotBlack) {
    TavlemTheme::installLight(*qApp);
    QWidget window;
    TestWindowServices windowServices;
    windowServices.publishOn(&window);
    // The window has to paint a known, opaque white for the lightness limits below to mean
    // anything.
    window.setAutoFillBackground(true);
    QPalette white = window.palette();
    white.setColor(QPalette::Window, Qt::white);
    window.setPalette(white);
    window.resize(1280, 800);
    window.show();
    // The window must be on screen before the drawer opens, so that there is something painted
    // beneath it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TavlemSettingsDrawer::Entries entries;
    entries.shopName = QStringLiteral("محل النور");
    TavlemSettingsDrawer drawer(std::move(entries), &window);
    drawer.show();
    const QImage shown = drawer.grab().toImage();
    const QColor outside = shown.pixelColor(100, 400); // left of the panel
    // Full alpha shows that the drawer's own picture already holds the backdrop; an overlay left
    // for the system to blend would be partly transparent here.
    EXPECT_EQ(outside.alpha(), 255);
    // Black of opacity a over white leaves 255 × (1 − a). The limits 90 and 150 thus allow an
    // opacity of roughly 41 to 65 %; at one half the lightness is about 127.
    EXPECT_GT(outside.lightness(), 90) << "dimmed white, not black";
    EXPECT_LT(outside.lightness(), 150) << "plainly dimmed, not a shade off white";
}

// Each test gets a fresh shell over a temporary application directory, with full permissions and
// the accounts of one shop ready.
class SettingsDrawerShellTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        TavlemLocalDatabase::instance().openedDatabase();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        // waitFor runs the event loop until the coroutine ends, so the shell is built with the
        // accounts already settled.
        QCoro::waitFor(SharedDeviceAccountService::instance().initializeForShop(
            "shop-1", {.refreshBasePermissions = true, .syncRemote = false}));
        shell = std::make_unique<TavlemShell>(root);
        services.publishOn(shell.get());
        shell->resize(1280, 800);
        shell->show();
        host = new KeyboardNavigationHost(shell.get());
        shell->activateWindow();
        // Key presses need an active window. A failed assertion here keeps the test body from
        // running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
    }
    void TearDown() override {
        // The shell goes first, while the root services, the published services and the directory
        // it was built on still exist.
        shell.reset();
        TempAppDirTest::TearDown();
    }
    // An open modal widget blocks input to the shell's window, so the key goes to the modal one
    // when there is one. The same call therefore serves with the drawer open or closed.
    void press(Qt::Key key) {
        QWindow* window = QApplication::activeModalWidget() ? QApplication::activeModalWidget()->windowHandle()
                                                            : shell->windowHandle();
        QTest::keyClick(window, key);
        processEvents();
    }
    NoPrintersDrawerChannel drawerChannel;
    CupsPrintBackend printBackend;
    // Declared after the channel and the backend it is built from, and before the shell that is
    // built from it; members are created in this order.
    RootServices root{drawerChannel, printBackend};
    std::unique_ptr<TavlemShell> shell;
    TestWindowServices services;
    KeyboardNavigationHost* host = nullptr;
};

// One long path through the shell: each step starts from the state the step before left, so their
// order matters.
TEST_F(SettingsDrawerShellTest, F3OpensAndClosesTheDrawerTabWaitsAndAnEntryPushesAPageThatEscapeLeaves) {
    press(Qt::Key_F3);
    ASSERT_TRUE(waitUntil([this] { return shell->drawer() && shell->drawer()->isVisible(); }));
    EXPECT_LE(shell->drawer()->panel()->width(), TavlemSettingsDrawer::kMaxWidth);
    saveScreenshot(shell->drawer(), QStringLiteral("settings_drawer"));
    // Sent while the drawer is open; the page key below must still be the one the shell started
    // with.
    press(Qt::Key_Tab);
    EXPECT_EQ(shell->currentPageKey(), QStringLiteral("home")) << "Tab switches no page while the drawer is open";
    EXPECT_TRUE(shell->drawer());
    press(Qt::Key_F3);
    EXPECT_TRUE(waitUntil([this] { return !shell->drawer(); })) << "F3 again closes it";

    press(Qt::Key_F3);
    ASSERT_TRUE(waitUntil([this] { return shell->drawer() != nullptr; }));
    // The object name ends in the entry's title, so renaming the entry means changing this search
    // too.
    auto* entry = shell->drawer()->findChild<TavlemListTile*>(QStringLiteral("coach.drawer.إعدادات التطبيق"));
    ASSERT_TRUE(entry);
    // The signal is emitted directly, so the step does not depend on where the tile lies or
    // whether it is scrolled into view.
    emit entry->tapped();
    EXPECT_TRUE(waitUntil([this] { return !shell->drawer(); }));
    // An assertion, because the next line dereferences the top page, which is null when nothing
    // was pushed.
    ASSERT_TRUE(qobject_cast<AppSettingsScreen*>(shell->pageStack()->top()));
    EXPECT_TRUE(shell->pageStack()->top()->isVisible());
    // The drawer is gone by now. Leaving the single pushed page empties the stack, which top
    // reports as null.
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([this] { return shell->pageStack()->top() == nullptr; })) << "Escape goes back to the shell";
}

TEST_F(SettingsDrawerShellTest, TheMenuButtonTogglesTheDrawer) {
    auto* menu = shell->findChild<QAbstractButton*>(QStringLiteral("coach.menu"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("القائمة الرئيسية"));
    menu->click();
    // Visible and not just created, since the click that follows needs a drawer on screen.
    ASSERT_TRUE(waitUntil([this] { return shell->drawer() && shell->drawer()->isVisible(); }));
    // The point is in the drawer's own coordinates, 20 pixels from its left edge and so beside the
    // panel on the right; the click lands on the dimmed area.
    QTest::mouseClick(shell->drawer(), Qt::LeftButton, {}, QPoint(20, 400));
    EXPECT_TRUE(waitUntil([this] { return !shell->drawer(); })) << "a tap outside closes it";
}

} // namespace
