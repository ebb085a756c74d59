// The window frame over a host channel that records what it is sent: a host
// without the custom title bar, and the brand title following the window's
// active state.
#include "ui/window/desktop_window_frame.h"
#include "support/temp_app_dir.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/window/desktop_window_channel.h"
#include "ui/window/desktop_window_controller.h"

#include <QApplication>
#include <QImage>
#include <QLabel>

#include <algorithm>
#include <optional>

namespace {

// Answers "enable" with `reply` and records every call by its method name.
class RecordingWindowChannel : public DesktopWindowChannel {
public:
    explicit RecordingWindowChannel(std::optional<QVariantMap> reply) : m_reply(std::move(reply)) {}
    std::optional<QVariantMap> enable() override {
        calls << QStringLiteral("enable");
        return m_reply;
    }
    void sendRegions(const QVariantList&) override { calls << QStringLiteral("regions"); }
    void minimize() override { calls << QStringLiteral("minimize"); }
    void toggleMaximize() override { calls << QStringLiteral("toggleMaximize"); }
    void close() override { calls << QStringLiteral("close"); }

    QStringList calls;

private:
    std::optional<QVariantMap> m_reply;
};

class DesktopWindowFrameTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
    }
    void open(RecordingWindowChannel& channel) {
        page = new QLabel(QStringLiteral("الصفحة"));
        frame = std::make_unique<DesktopWindowFrame>(controller, page);
        frame->resize(800, 600);
        frame->show();
        controller.initialize(&channel);
        processEvents();
    }
    // The red of the brightest pixel of the brand title as drawn on the blue bar:
    // 255 for white text, lower when the text is dimmed.
    int brandTitleBrightness() const {
        const auto* title = frame->findChild<QLabel*>(QStringLiteral("desktop-brand-title"));
        if (!title || !title->isVisible()) return -1;
        const QImage bar = frame->titleBar()->grab().toImage();
        const QRect area = QRect(title->mapTo(frame->titleBar(), QPoint(0, 0)), title->size()) & bar.rect();
        int brightest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) brightest = std::max(brightest, qRed(bar.pixel(x, y)));
        return brightest;
    }

    DesktopWindowController controller;
    std::unique_ptr<DesktopWindowFrame> frame;
    QLabel* page = nullptr;
};

} // namespace

TEST_F(DesktopWindowFrameTest, AHostWithoutTheTitleBarIsOnlyAskedToEnableAndNothingIsLogged) {
    LogCapture log;
    RecordingWindowChannel channel(std::nullopt);
    open(channel);
    emit channel.stateReported({{QStringLiteral("active"), false}});
    controller.minimize();
    controller.toggleMaximize();
    controller.close();
    page->update();
    processEvents();

    EXPECT_FALSE(controller.enabled());
    EXPECT_FALSE(frame->titleBar()->isVisible());
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(channel.calls, QStringList{QStringLiteral("enable")});
    EXPECT_FALSE(log.contains(QStringLiteral("[Window]"))) << log.lines().join('\n').toStdString();
}

TEST_F(DesktopWindowFrameTest, TheBrandTitleDimsWhileTheWindowIsInactive) {
    RecordingWindowChannel channel(QVariantMap{}); // no "active": the window counts as active
    open(channel);
    ASSERT_TRUE(controller.enabled());
    ASSERT_TRUE(frame->titleBar()->isVisible());
    EXPECT_GE(brandTitleBrightness(), 250);

    emit channel.stateReported({{QStringLiteral("active"), false}});
    processEvents();
    const int dimmed = brandTitleBrightness();
    // White at 70 % over the blue bar.
    EXPECT_GT(dimmed, 160);
    EXPECT_LT(dimmed, 215);

    emit channel.stateReported({{QStringLiteral("maximized"), false}});
    processEvents();
    EXPECT_GE(brandTitleBrightness(), 250);
}
