/*
 * Builds a shell with full permissions for one shop and checks how help previews stack. The first
 * request becomes a page on the shell's page stack, and a second one made while it is pending is
 * answered with false. Popping the page completes the first request with true. The fixture creates
 * the shell last, once the theme, database, permissions and account service are in place.
 */
#include "app/tavlem_shell.h"
#include "local_db/tavlem_local_database.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "support/await_task.h"
#include "support/temp_app_dir.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QApplication>

namespace {

class ShellHelpPreviewTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        TavlemLocalDatabase::instance().openedDatabase();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        QCoro::waitFor(SharedDeviceAccountService::instance().initializeForShop(
            "shop-1", {.refreshBasePermissions = true, .syncRemote = false}));
        shell = std::make_unique<TavlemShell>();
        shell->resize(1280, 800);
        shell->show();
    }
    void TearDown() override {
        shell.reset();
        TempAppDirTest::TearDown();
    }
    std::unique_ptr<TavlemShell> shell;
};

TEST_F(ShellHelpPreviewTest, APreviewOpensAboveThePagesOneAtATime) {
    auto page = shell->openHelpPreview({QStringLiteral("statistics"), QStringLiteral("entries"), {}, {}});
    auto refused = shell->openHelpPreview({QStringLiteral("maintenance"), QStringLiteral("details"), {}, {}});
    ASSERT_TRUE(waitUntil([&] { return refused.isReady(); }));
    EXPECT_FALSE(awaitTask(std::move(refused)));
    ASSERT_TRUE(waitUntil([&] { return shell->pageStack()->depth() == 1; }));
    EXPECT_EQ(shell->pageStack()->top()->title(), QStringLiteral("تفاصيل عمليات تجريبية"));
    // findChildren also returns hidden sheets, so the check is on visibility and not on absence.
    for (auto* sheet : shell->findChildren<TavlemBottomSheet*>()) EXPECT_FALSE(sheet->isVisible());
    shell->pageStack()->pop();
    // The first task stays pending while its page is open, so it can be awaited after the pop.
    EXPECT_TRUE(awaitTask(std::move(page)));
}

} // namespace
