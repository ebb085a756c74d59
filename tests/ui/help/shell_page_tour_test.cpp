/*
 * Runs page tours in the complete shell, with the keyboard host installed on it. The fixture
 * prepares the database, the permissions and the device accounts, then builds and shows the shell.
 * The tests select a page, start its tour through the help button or directly, and check that the
 * toolbar, the overlay, the key selection and the page follow. Permissions live in the shared
 * ShopContext, so a change there reaches the open shell once events are processed.
 */
#include "app/root_services.h"
#include "app/shell_pages.h"
#include "app/tavlem_shell.h"
#include "local_db/tavlem_local_database.h"
#include "services/cups_print_backend.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "support/no_printers_drawer_channel.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "ui/help/page_help.h"
#include "ui/help/page_help_overlay.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QTest>

namespace {

// The shell of a device without staff accounts, with the keyboard host the application gives it.
class ShellTourTest : public TempAppDirTest {
protected:
    // The order matters: the base class's set-up comes first, then the database, permissions and
    // accounts, and the shell last, so that it finds them ready when it is built.
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        TavlemLocalDatabase::instance().openedDatabase();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        // Blocks until the coroutine has finished, so the shell is not built while the accounts
        // are still loading. Remote syncing is switched off, which keeps the set-up local.
        QCoro::waitFor(SharedDeviceAccountService::instance().initializeForShop(
            "shop-1", {.refreshBasePermissions = true, .syncRemote = false}));
        shell = std::make_unique<TavlemShell>(root);
        services.publishOn(shell.get());
        host = std::make_unique<KeyboardNavigationHost>(shell.get());
        shell->resize(1280, 800);
        shell->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
    }
    // Takes things down in the reverse order of their making. The host is built on the shell and
    // has to go first, and the shell goes while the root services and window services it was given
    // still exist.
    void TearDown() override {
        host.reset();
        shell.reset();
        TempAppDirTest::TearDown();
    }
    // Several widgets may carry this object name, so the search returns the one on screen. Null
    // means that no help button is visible, which is what the permissions test relies on.
    QAbstractButton* helpButton() const {
        for (auto* button : shell->findChildren<QAbstractButton*>("home-help-button"))
            if (button->isVisible()) return button;
        return nullptr;
    }
    void key(int k) {
        QTest::keyClick(shell->windowHandle(), Qt::Key(k));
        processEvents();
    }
    // Looks among the direct children of the page's parent, so a widget of the same name deeper
    // inside a page is not taken for the shell's bar.
    QWidget* topBar() const {
        return shell->currentPage()->parentWidget()->findChild<QWidget*>("tavlem-top-bar", Qt::FindDirectChildrenOnly);
    }
    // A page may have no help controller; that counts as not touring.
    bool touring() const { return shell->pageHelp() && shell->pageHelp()->active(); }

    NoPrintersDrawerChannel drawerChannel;
    CupsPrintBackend printBackend;
    // Built from the two members above. Members are constructed in the order of their declaration,
    // so this one has to stay below them.
    RootServices root{drawerChannel, printBackend};
    std::unique_ptr<TavlemShell> shell;
    TestWindowServices services;
    std::unique_ptr<KeyboardNavigationHost> host;
};

// Ends a tour in three ways: by Escape, by selecting another page and by changing the permissions.
// A new tour is started before each, since the one before it is over.
TEST_F(ShellTourTest, TheHelpButtonPutsThePageInTourModeAndEscAPageOrAShopChangeEndsIt) {
    shell->selectPage(1);
    processEvents();
    QAbstractButton* help = helpButton();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->toolTip(), QStringLiteral("شرح صفحة السجل"));
    QTest::mouseClick(help, Qt::LeftButton);
    processEvents();
    ASSERT_TRUE(touring());
    EXPECT_EQ(shell->pageHelp()->title(), QStringLiteral("دليل السجل"));
    ASSERT_TRUE(shell->helpToolbar() && shell->helpToolbar()->isVisible());
    EXPECT_EQ(shell->helpToolbar()->findChild<QLabel*>("help-toolbar-title")->text(),
              QStringLiteral("أنت الآن في وضع الشرح"));
    EXPECT_FALSE(topBar()->isVisible()) << "the toolbar replaces the top bar";
    EXPECT_TRUE(shell->currentPage()->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(shell->helpOverlay());
    EXPECT_TRUE(shell->helpOverlay()->findChild<QWidget*>("help-page-border"));

    // Tab normally moves to the next page, so an unchanged page key shows that the tour held it
    // back.
    key(Qt::Key_Tab);
    EXPECT_EQ(shell->currentPageKey(), QStringLiteral("history")) << "Tab does not leave the page during a tour";
    key(Qt::Key_Escape);
    EXPECT_FALSE(touring());
    EXPECT_TRUE(topBar()->isVisible());
    EXPECT_FALSE(shell->currentPage()->testAttribute(Qt::WA_TransparentForMouseEvents));

    shell->startPageHelp();
    ASSERT_TRUE(touring());
    // Kept because pageHelp() is asked for the current page and may give another controller after
    // the change. The test must look at the one that was running.
    PageHelpController* history = shell->pageHelp();
    shell->selectPage(2);
    processEvents();
    EXPECT_FALSE(history->active()) << "a change of page ends the tour";
    EXPECT_FALSE(shell->helpToolbar());

    shell->startPageHelp();
    ASSERT_TRUE(touring());
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, false, false, false));
    processEvents();
    EXPECT_FALSE(touring()) << "a change of access ends the tour";
}

// The action is fired twice with no event loop turn between, as in a quick double press, and one
// preview must result. The two Escapes then peel off the preview first and the tour second.
TEST_F(ShellTourTest, AHistoryCardActionOpensOnePreviewAndEscClosesItBeforeTheTour) {
    shell->selectPage(1);
    processEvents();
    shell->startPageHelp();
    ASSERT_TRUE(touring());
    auto shownSheets = [&] {
        int shown = 0;
        // Adds 1 for each visible sheet. Closed sheets that have not been deleted yet are still
        // children of the shell and must not count.
        for (TavlemBottomSheet* sheet : shell->findChildren<TavlemBottomSheet*>()) shown += sheet->isVisible();
        return shown;
    };
    shell->pageHelp()->onAction(QStringLiteral("filter"), nullptr);
    shell->pageHelp()->onAction(QStringLiteral("filter"), nullptr);
    processEvents();
    EXPECT_EQ(shownSheets(), 1);
    key(Qt::Key_Escape);
    EXPECT_EQ(shownSheets(), 0);
    EXPECT_TRUE(touring()) << "the first Escape closed the preview";
    key(Qt::Key_Escape);
    EXPECT_FALSE(touring());
}

// Follows the key selection through a short round: start on the next button, Return to the second
// step, back by the previous button, and Escape. It runs once from a click and once from the keys,
// because either start must leave the selection in the same place.
TEST_F(ShellTourTest, TheTourStartsTheKeysOnTheCardsNextButton) {
    struct Case {
        const char* name;
        bool byKeys;
    };
    // The statistics tour keeps all its steps, so there is a second one to move on to.
    shell->selectPage(int(shell->shownPageKeys().indexOf(QStringLiteral("statistics"))));
    processEvents();
    for (const Case c : {Case{"started by a click", false}, Case{"started from the keys", true}}) {
        QAbstractButton* help = helpButton();
        ASSERT_TRUE(help) << c.name;
        if (c.byKeys) {
            // Stands in for reaching the button with the arrows; the Return that follows then
            // presses it.
            KeyboardNavigationHost::preselect(help);
            processEvents();
            key(Qt::Key_Return);
        } else {
            // Through the window, as a real click: the keyboard host sees the press too.
            QTest::mouseClick(shell->windowHandle(), Qt::LeftButton, {},
                              help->mapTo(shell.get(), help->rect().center()));
            processEvents();
        }
        ASSERT_TRUE(touring()) << c.name;
        ASSERT_EQ(shell->pageHelp()->index(), 0);
        EXPECT_EQ(host->selected(), static_cast<QWidget*>(shell->helpOverlay()->card()->nextButton())) << c.name;
        key(Qt::Key_Return);
        EXPECT_EQ(shell->pageHelp()->index(), 1) << "Return moves on, " << c.name;
        // By way of the toolbar, which the keys would otherwise fall back on.
        KeyboardNavigationHost::preselect(shell->helpToolbar()->findChild<QWidget*>(QStringLiteral("help-exit")));
        processEvents();
        KeyboardNavigationHost::preselect(
            shell->helpOverlay()->card()->findChild<QWidget*>(QStringLiteral("help-previous")));
        processEvents();
        ASSERT_TRUE(host->selected() && host->selected()->objectName() == QStringLiteral("help-previous")) << c.name;
        // Goes from index 1 back to 0, where the previous button is disabled. The selection was on
        // that button, so it has to move to one that still works.
        key(Qt::Key_Return);
        EXPECT_EQ(shell->pageHelp()->index(), 0) << c.name;
        EXPECT_EQ(host->selected(), static_cast<QWidget*>(shell->helpOverlay()->card()->nextButton()))
            << "the first step's disabled previous hands the selection on, " << c.name;
        // Ends the tour so that the next case finds the normal page with its help button again.
        key(Qt::Key_Escape);
        ASSERT_FALSE(touring()) << c.name;
    }
}

// The permissions change while the shell is open, so the button has to vanish and return without
// the shell being rebuilt.
TEST_F(ShellTourTest, ThePageWithoutPermissionsHasNoHelpButton) {
    ShopContext::instance().setPermissions(UserPermissions(false, false, false, false, false, false));
    processEvents();
    EXPECT_FALSE(helpButton());
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    processEvents();
    EXPECT_TRUE(helpButton());
}

} // namespace
