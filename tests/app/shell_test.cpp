#include "app/shell_pages.h"
#include "app/tavlem_bottom_bar.h"
#include "app/tavlem_shell.h"
#include "local_db/tavlem_local_database.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "support/temp_app_dir.h"
#include "ui/theme/tavlem_theme.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QTest>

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
        shell = std::make_unique<TavlemShell>();
        shell->resize(1100, 700);
        shell->show();
    }
    void TearDown() override {
        shell.reset();
        TempAppDirTest::TearDown();
    }

    void setPermissions(const UserPermissions& permissions) {
        ShopContext::instance().setPermissions(permissions);
        processEvents();
    }

    std::unique_ptr<TavlemShell> shell;
};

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
        {"everything", UserPermissions::fullAccess(),
         {"home", "history", "maintenance", "inventory", "transactions", "statistics"}},
        {"history and stats", pages(false, true, false, false, false, true), {"history", "statistics"}},
        {"history alone", pages(false, true, false, false, false, false), {"history"}},
        {"nothing", pages(false, false, false, false, false, false), {"no-permissions"}},
    };
    for (const Case& c : cases) {
        setPermissions(c.permissions);
        ASSERT_EQ(shell->view(), TavlemShell::View::Pages) << c.name;
        EXPECT_EQ(shell->shownPageKeys(), c.keys) << c.name;
        // One page needs no page bar.
        EXPECT_EQ(shell->bottomBar() != nullptr, c.keys.size() >= 2) << c.name;
    }
    auto* text = shell->currentPage()->findChild<QLabel*>("no-permissions-text");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("لا توجد صفحات مسموحة لهذا الحساب.")));
}

TEST_F(ShellPagesTest, TheBottomBarSwitchesPagesAndAPermissionChangeRebuildsTheShownPage) {
    ASSERT_TRUE(shell->bottomBar());
    QTest::mouseClick(shell->bottomBar()->items().at(3), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(shell->currentPageKey(), "inventory");
    QPointer<QWidget> before = shell->currentPage();

    // Same page, other rights: the page is built anew.
    setPermissions(UserPermissions::fullAccess().copyWithAction("sale.create", false));
    processEvents();
    EXPECT_EQ(shell->currentPageKey(), "inventory");
    EXPECT_NE(shell->currentPage(), before.data());

    // The selection is an index: losing a page before it moves it; beyond the end falls back to the first.
    setPermissions(pages(true, false, true, true, true, true));
    EXPECT_EQ(shell->currentPageKey(), "transactions");
    setPermissions(pages(true, true, false, false, false, false));
    EXPECT_EQ(shell->currentPageKey(), "home");
}

TEST_F(ShellPagesTest, APluggedHomePageReplacesTheTitlePlaceholder) {
    ShellPages::setPageFactory("home", [](QWidget* parent) {
        auto* page = new QLabel(QStringLiteral("شاشة البيع"), parent);
        page->setObjectName("plugged-home");
        return page;
    });
    setPermissions(pages(true, true, false, false, false, false));
    EXPECT_EQ(shell->currentPage()->objectName(), "shell-page-home");
    EXPECT_EQ(qobject_cast<QLabel*>(shell->currentPage())->text(), QStringLiteral("شاشة البيع"));
    ShellPages::setPageFactory("home", nullptr);
}

}  // namespace
