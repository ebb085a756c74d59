/*
 * Drives a real shell through permission changes, mouse clicks and key presses, and reads back
 * which page it shows. The fixture readies the theme, database, permissions and account service
 * before it creates the shell, and publishes the window services before the window is shown.
 * Permissions live in the shared ShopContext, and the shell rebuilds its pages when they change.
 * Two tests plug their own home page through ShellPages, whose factories are static, so they take
 * them out again at the end.
 */
#include "app/root_services.h"
#include "app/shell_pages.h"
#include "app/tavlem_bottom_bar.h"
#include "app/tavlem_shell.h"
#include "local_db/tavlem_local_database.h"
#include "services/cups_print_backend.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "support/await_task.h"
#include "support/no_printers_drawer_channel.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A shell on a device without staff accounts: the shop permissions alone decide the pages.
class ShellPagesTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        TavlemLocalDatabase::instance().openedDatabase();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        QCoro::waitFor(SharedDeviceAccountService::instance().initializeForShop(
            "shop-1", {.refreshBasePermissions = true, .syncRemote = false}));
        shell = std::make_unique<TavlemShell>(root);
        services.publishOn(shell.get());
        shell->resize(1100, 700);
        shell->show();
    }
    void TearDown() override {
        // The services member is declared after the shell and would be destroyed before it, so the
        // shell is dropped here while the services still exist.
        shell.reset();
        TempAppDirTest::TearDown();
    }

    // Running the event loop after the change lets the shell rebuild its pages before the caller
    // looks at them.
    void setPermissions(const UserPermissions& permissions) {
        ShopContext::instance().setPermissions(permissions);
        processEvents();
    }

    NoPrintersDrawerChannel drawerChannel;
    CupsPrintBackend printBackend;
    // Constructed from the two members above, so it has to stay declared after them.
    RootServices root{drawerChannel, printBackend};
    std::unique_ptr<TavlemShell> shell;
    TestWindowServices services;
};

// The flags are positional and follow the order of the page keys. For example, pages(false, true,
// false, false, false, true) gives history and statistics.
UserPermissions pages(bool home, bool history, bool maint, bool inv, bool trans, bool stats) {
    return UserPermissions(home, history, maint, inv, trans, stats);
}

TEST_F(ShellPagesTest, PermissionsDecideWhichPagesShow) {
    struct Case {
        const char* name;
        UserPermissions permissions;
        QStringList keys;
    };
    const Case cases[] = {
        {"everything",
         UserPermissions::fullAccess(),
         {"home", "history", "maintenance", "inventory", "transactions", "statistics"}},
        {"history and stats", pages(false, true, false, false, false, true), {"history", "statistics"}},
        {"history alone", pages(false, true, false, false, false, false), {"history"}},
        {"nothing", pages(false, false, false, false, false, false), {"no-permissions"}},
    };
    // One shell runs through all the cases, so each case after the first also tests the change
    // from the one before it.
    for (const Case& c : cases) {
        setPermissions(c.permissions);
        ASSERT_EQ(shell->view(), TavlemShell::View::Pages) << c.name;
        // With no rights the shell still shows one page, keyed no-permissions, so the key list has
        // size 1 and the bar is expected to be absent.
        EXPECT_EQ(shell->shownPageKeys(), c.keys) << c.name;
        // One page needs no page bar.
        EXPECT_EQ(shell->bottomBar() != nullptr, c.keys.size() >= 2) << c.name;
    }
    // Relies on the "nothing" case being last in the table, since that leaves the no-permissions
    // page as the current one.
    auto* text = shell->currentPage()->findChild<QLabel*>("no-permissions-text");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("لا توجد صفحات مسموحة لهذا الحساب.")));
}

TEST_F(ShellPagesTest, TheBottomBarSwitchesPagesAndAPermissionChangeRebuildsTheShownPage) {
    ASSERT_TRUE(shell->bottomBar());
    // With full access the order is home, history, maintenance, inventory, so index 3 is
    // inventory.
    QTest::mouseClick(shell->bottomBar()->items().at(3), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(shell->currentPageKey(), "inventory");
    // A QPointer turns null when the page is deleted. With a raw pointer, a new page allocated at
    // the same address would look like the old one.
    QPointer<QWidget> before = shell->currentPage();

    // Same page, other rights: the page is built anew.
    setPermissions(UserPermissions::fullAccess().copyWithAction("sale.create", false));
    processEvents();
    EXPECT_EQ(shell->currentPageKey(), "inventory");
    EXPECT_NE(shell->currentPage(), before.data());

    // The selection is an index: losing a page before it moves it; beyond the end falls back to the first.
    setPermissions(pages(true, false, true, true, true, true));
    // Index 3 was inventory. Without history the list is home, maintenance, inventory,
    // transactions, statistics, so index 3 is now transactions.
    EXPECT_EQ(shell->currentPageKey(), "transactions");
    setPermissions(pages(true, true, false, false, false, false));
    // Two pages are left, so index 3 is out of range and the shell shows index 0.
    EXPECT_EQ(shell->currentPageKey(), "home");
}

TEST_F(ShellPagesTest, APluggedHomePageReplacesTheTitlePlaceholder) {
    ShellPages::setPageFactory("home", [](QWidget* parent) {
        auto* page = new QLabel(QStringLiteral("شاشة البيع"), parent);
        page->setObjectName("plugged-home");
        return page;
    });
    // The shell was built in SetUp, before the factory was set. The permission change makes it
    // rebuild, and that is when the new factory is used.
    setPermissions(pages(true, true, false, false, false, false));
    // The shell puts its own object name on the widget the factory returned, so "plugged-home" is
    // gone and the label's text has to identify the page.
    EXPECT_EQ(shell->currentPage()->objectName(), "shell-page-home");
    EXPECT_EQ(qobject_cast<QLabel*>(shell->currentPage())->text(), QStringLiteral("شاشة البيع"));
    // The factory table outlives this shell, so the entry is cleared or a later test would get
    // this label as its home page.
    ShellPages::setPageFactory("home", nullptr);
}

TEST_F(ShellPagesTest, TabCyclesThePagesAndAPageComesBackWithItsScrollAndSelection) {
    // The home page: a long list of tiles, built anew every time it is shown.
    ShellPages::setPageFactory("home", [](QWidget* parent) {
        auto* scroll = new QScrollArea(parent);
        scroll->setWidgetResizable(true);
        auto* list = new QWidget();
        auto* column = new QVBoxLayout(list);
        for (int i = 0; i < 40; ++i) {
            auto* tile = new QPushButton(QStringLiteral("قسم %1").arg(i), list);
            // The names are the same after each rebuild, which is what lets the selection be found
            // again on a new set of widgets.
            tile->setObjectName(QStringLiteral("tile-%1").arg(i));
            // Forty tiles of 40 pixels need at least 1600 pixels in a window 700 high, so the page
            // must scroll.
            tile->setFixedHeight(40);
            column->addWidget(tile);
        }
        scroll->setWidget(list);
        return scroll;
    });
    // Leaves home, history, maintenance and inventory, so inventory is the last page and a
    // neighbour of home when Tab wraps round.
    setPermissions(pages(true, true, true, true, false, false));
    ASSERT_EQ(shell->shownPageKeys().size(), 4);
    auto* host = new KeyboardNavigationHost(shell.get());
    shell->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
    auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The key goes to the native window and not to a chosen widget, so Qt delivers it as it
        // would a real key press.
        QTest::keyClick(shell->windowHandle(), key, modifiers);
        processEvents();
    };

    // The first press selects the top bar's menu button, the next ones walk down the tiles.
    for (int i = 0; i < 26; ++i) press(Qt::Key_Down);
    ASSERT_TRUE(host->selected());
    EXPECT_EQ(host->selected()->objectName(), QStringLiteral("tile-24"));
    QPointer<QScrollArea> area = qobject_cast<QScrollArea*>(shell->currentPage());
    ASSERT_TRUE(area);
    const int offset = area->verticalScrollBar()->value();
    // At offset 0 the later scroll check would pass even if nothing had been restored.
    ASSERT_GT(offset, 0);

    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(shell->currentPageKey(), "inventory") << "Shift+Tab on the first page shows the fourth";
    press(Qt::Key_Tab);
    EXPECT_EQ(shell->currentPageKey(), "home") << "Tab on the fourth shows the first";
    auto* rebuilt = qobject_cast<QScrollArea*>(shell->currentPage());
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, area.data()) << "the page was built anew";
    // Polled because a scroll bar clamps its value to its range, and a new scroll area has no
    // useful range before its layout has run.
    EXPECT_TRUE(waitUntil([rebuilt, offset] { return rebuilt->verticalScrollBar()->value() == offset; }))
        << "the scroll offset comes back";
    EXPECT_TRUE(waitUntil([host] {
        return host->selected() && host->selected()->objectName() == QStringLiteral("tile-24");
    })) << "and the selection, found by its identifier";
    EXPECT_TRUE(host->highlight()->isVisible());
    ShellPages::setPageFactory("home", nullptr);
}

TEST_F(ShellPagesTest, AHelpPreviewOpensAboveThePagesOneAtATime) {
    auto page = shell->openHelpPreview({QStringLiteral("statistics"), QStringLiteral("entries"), {}, {}});
    auto refused = shell->openHelpPreview({QStringLiteral("maintenance"), QStringLiteral("details"), {}, {}});
    // The refused request has to finish by itself while the first preview is still open, so it is
    // awaited before anything is popped.
    ASSERT_TRUE(waitUntil([&] { return refused.isReady(); }));
    EXPECT_FALSE(awaitTask(std::move(refused)));
    ASSERT_TRUE(waitUntil([&] { return shell->pageStack()->depth() == 1; }));
    EXPECT_EQ(shell->pageStack()->top()->title(), QStringLiteral("تفاصيل عمليات تجريبية"));
    for (auto* sheet : shell->findChildren<TavlemBottomSheet*>()) EXPECT_FALSE(sheet->isVisible());
    shell->pageStack()->pop();
    EXPECT_TRUE(awaitTask(std::move(page)));
}

} // namespace
