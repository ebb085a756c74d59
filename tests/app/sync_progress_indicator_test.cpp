/*
 * Feeds sync progress states to the indicator inside a real top bar and checks what a user would
 * see: visibility, message, tooltip, width and colour. The test walks one window through idle,
 * blocked, running, narrowed and finished, so each step starts from the state the one before it
 * left. Colours are read from a rendered image of the indicator, and screenshots are saved on the
 * way.
 */
#include "app/global_sync_progress_indicator.h"
#include "app/tavlem_top_bar.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "ui/theme/tavlem_theme.h"

#include <QApplication>
#include <QImage>
#include <QVBoxLayout>

namespace {

// The top bar as the shell shows it without the desktop frame.
class SyncProgressIndicatorTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The bar is created without a parent. Adding it to the window's layout makes the window
        // its owner, so resetting the window deletes the bar as well.
        column->addWidget(
            new TavlemTopBar({.shopName = QStringLiteral("محل النور"), .pageTitle = QStringLiteral("الرئيسية")}));
        // Takes up the spare height, so the bar keeps its own height at the top of the 800 pixel
        // window.
        column->addStretch();
        window->resize(1280, 800);
        window->show();
        processEvents();
    }
    void TearDown() override {
        window.reset();
        TempAppDirTest::TearDown();
    }
    // The indicator of the bar on screen.
    GlobalSyncProgressIndicator* indicator() const {
        // findChildren also descends into child widgets that are windows of their own. Comparing
        // window() skips indicators in those and keeps the one in this window, or gives null if
        // there is none.
        for (auto* found : window->findChildren<GlobalSyncProgressIndicator*>())
            if (found->window() == window.get()) return found;
        return nullptr;
    }
    void show(std::optional<MirrorSyncProgress> progress) {
        indicator()->setProgress(progress);
        processEvents();
    }
    static MirrorSyncProgress running(const QString& target, qint64 synced, std::optional<qint64> total) {
        // The message is made from the same numbers as the fields, so the two cannot disagree:
        // "products", 250 and 1000 give "Syncing products 250 / 1000".
        return {
            "shop-1", target, true, false, synced, total, MirrorSyncProgress::progressMessage(synced, target, total)};
    }
    static bool hasColor(const QImage& image, const QColor& color) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // One pixel within 11 steps on all three channels is enough, which allows for
                // blended edges. For the amber 255, 224, 130 that means red from 244, green 213 to
                // 235 and blue 119 to 141.
                if (std::abs(pixel.red() - color.red()) < 12 && std::abs(pixel.green() - color.green()) < 12 &&
                    std::abs(pixel.blue() - color.blue()) < 12)
                    return true;
            }
        return false;
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(SyncProgressIndicatorTest, BlockedRunningAndFinishedSyncAsTheBarShowsThem) {
    ASSERT_NE(indicator(), nullptr);
    EXPECT_FALSE(indicator()->isVisible()); // nothing while idle

    // The two flags are the reverse of those in running(): false then true is the blocked state.
    // There is no total, and the message is given as it stands.
    show(MirrorSyncProgress{"shop-1", "network", false, true, 0, std::nullopt, "Server connection unavailable"});
    ASSERT_TRUE(indicator()->isVisible());
    EXPECT_TRUE(indicator()->showsMessage());
    EXPECT_EQ(indicator()->accessibleName(), "Server connection unavailable");
    const QImage blocked = indicator()->grab().toImage();
    EXPECT_TRUE(hasColor(blocked, QColor(0xFF, 0xE0, 0x82))) << "the cloud-off mark and message are amber";
    saveScreenshot(window.get(), "sync-indicator-blocked");

    show(running("products", 250, 1000));
    EXPECT_EQ(indicator()->accessibleName(), "Syncing products 250 / 1000");
    EXPECT_LE(indicator()->width(), 260);
    EXPECT_TRUE(indicator()->toolTip().isEmpty()) << "a message shown whole needs no tooltip";
    // The amber has to disappear with the blocked state, which also shows that the colour check
    // does not match just anything in the bar.
    EXPECT_FALSE(hasColor(indicator()->grab().toImage(), QColor(0xFF, 0xE0, 0x82)));
    saveScreenshot(window.get(), "sync-indicator-products");

    // A narrow window keeps the icon alone, with the message as its tooltip.
    window->resize(500, 700);
    // The switch to the icon happens during layout, so the resize has to be processed before the
    // indicator is read.
    processEvents();
    EXPECT_FALSE(indicator()->showsMessage());
    EXPECT_EQ(indicator()->toolTip(), "Syncing products 250 / 1000");
    EXPECT_LE(indicator()->width(), 52);

    show(std::nullopt);
    EXPECT_FALSE(indicator()->isVisible()); // a finished pass leaves nothing
}

} // namespace
