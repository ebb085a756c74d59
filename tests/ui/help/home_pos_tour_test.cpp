/*
 * Runs the sales screen's guided tour inside a complete shell window: starts it from the visible
 * help button, checks its steps, jumps to one with a control and leaves through the toolbar. A
 * second pass starts a checkout and presses the help button from within the state change that
 * reports saving, expecting a notice in place of a tour. SetUp hands ShellPages a page factory and
 * a saving test before the shell is built. TearDown destroys the shell before taking both back,
 * since they capture the fixture.
 */
#include "../../features/pos/home_pos_fixture.h"

#include "app/root_services.h"
#include "app/shell_pages.h"
#include "app/tavlem_shell.h"
#include "features/pos/pos_controller.h"
#include "services/shared_device_account_service.h"
#include "support/screenshots.h"
#include "support/test_window_services.h"
#include "ui/help/page_help.h"
#include "ui/help/page_help_overlay.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// The sales screen as the shell's home page, with its tour.
class HomeTourTest : public HomePosTest {
protected:
    void SetUp() override {
        HomePosTest::SetUp();
        ShellPages::setPageFactory(QStringLiteral("home"), [this](QWidget* parent) -> QWidget* {
            return new HomePosScreen(
                m_registry.homePosDependencies(
                    {.printer = m_invoicePrinter, .cashDrawer = m_cashDrawer, .coach = root.coach}),
                parent);
        });
        // Evaluated afresh at each call, so the answer is the controller's saving state at the
        // moment of asking.
        ShellPages::setSaleSavingTest([this] { return m_registry.get<PosController>().state().isSaving; });
        QCoro::waitFor(SharedDeviceAccountService::instance().initializeForShop(
            kShop, {.refreshBasePermissions = true, .syncRemote = false}));
        shell = std::make_unique<TavlemShell>(root);
        services.publishOn(shell.get());
        shell->setLayoutDirection(Qt::RightToLeft);
        shell->resize(1280, 800);
        shell->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
        processEvents();
    }
    void TearDown() override {
        shell.reset();
        ShellPages::setPageFactory(QStringLiteral("home"), nullptr);
        ShellPages::setSaleSavingTest({});
        HomePosTest::TearDown();
    }
    // Passes over hidden buttons of the same name and returns null when none is visible, which the
    // test rules out before its first click.
    QAbstractButton* helpButton() const {
        for (auto* button : shell->findChildren<QAbstractButton*>("home-help-button"))
            if (button->isVisible()) return button;
        return nullptr;
    }
    // Declared before the shell, which is built from it, so that it also outlives the shell.
    RootServices root{*m_drawer, *m_printer};
    std::unique_ptr<TavlemShell> shell;
    TestWindowServices services;
};

TEST_F(HomeTourTest, TheHomeTourWalksTheSalesScreenAndWaitsWhileASaleIsSaved) {
    const ProductModel tea = storedProduct(QStringLiteral("شاي"), 12);
    ASSERT_TRUE(helpButton());
    QTest::mouseClick(helpButton(), Qt::LeftButton);
    PageHelpController* tour = shell->pageHelp();
    ASSERT_TRUE(tour->active());
    EXPECT_EQ(tour->currentStep().id, QStringLiteral("intro"));
    QStringList ids;
    for (const PageHelpStep& step : tour->availableSteps()) ids << step.id;
    for (const char* id : {"search", "invoice", "clear", "confirm"})
        EXPECT_TRUE(ids.contains(QString::fromUtf8(id))) << id << " in " << ids.join(',').toStdString();
    processEvents();
    saveScreenshot(shell.get(), QStringLiteral("home_tour_intro"));
    // goTo() takes a position among the available steps, so the index comes from that same
    // filtered list.
    tour->goTo(int(ids.indexOf(QStringLiteral("search"))));
    // The hole is optional and is dereferenced below, so the wait must see a value first.
    ASSERT_TRUE(waitUntil([&] { return shell->helpOverlay() && shell->helpOverlay()->hole().has_value(); }));
    processEvents();
    saveScreenshot(shell.get(), QStringLiteral("home_tour_search"));
    const QRect card = shell->helpOverlay()->card()->geometry();
    EXPECT_FALSE(card.intersects(*shell->helpOverlay()->hole()));
    QTest::mouseClick(shell->helpToolbar()->findChild<QPushButton*>("help-exit"), Qt::LeftButton);
    EXPECT_FALSE(tour->active());

    // "؟" pressed while the sale is being stored.
    PosController& pos = m_registry.get<PosController>();
    pos.addResolvedItem(QStringLiteral("بيع_بضاعة"), tea, 1);
    bool pressedWhileSaving = false;
    // The saving state comes up during checkoutSale() below, so the click is made from inside the
    // signal. The flag is set before the click, so a further change of state, even one caused by
    // the click, does not press again.
    QObject::connect(&pos, &PosController::stateChanged, shell.get(), [&] {
        if (!pos.state().isSaving || pressedWhileSaving) return;
        pressedWhileSaving = true;
        QTest::mouseClick(helpButton(), Qt::LeftButton);
    });
    QCoro::waitFor(pos.checkoutSale(std::nullopt, QString(), std::nullopt, kUser, 12));
    EXPECT_TRUE(pressedWhileSaving);
    EXPECT_FALSE(tour->active());
    EXPECT_EQ(noticeText(), QStringLiteral("انتظر اكتمال حفظ الفاتورة ثم افتح الشرح"));
}

} // namespace
