#include "ui/widgets/top_bar_notice.h"
#include "support/temp_app_dir.h"
#include "themed_window.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Durations run at 1/20 of their length: 2 s become 100 ms, 3 s 150 ms.
constexpr double kScale = 0.05;

class TopBarNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        TopBarNotice::hide();
        TopBarNotice::instance().setDurationScale(kScale);
    }
    void TearDown() override {
        TopBarNotice::hide();
        TopBarNotice::instance().setDurationScale(1.0);
    }
    TopBarNoticeView* view() { return m_ui.host->overlay()->view(); }
    bool bannerGone() { return !TopBarNotice::instance().current() && !view() && !m_ui.host->overlay()->isVisible(); }

    ThemedWindow m_ui;
    QSignalSpy m_changes{&TopBarNotice::instance(), &TopBarNotice::changed};
};

TEST_F(TopBarNoticeTest, SuccessReplacesErrorAtOnceAndLivesItsOwnTime) {
    TopBarNotice::showError(QStringLiteral("تعذر حفظ الفاتورة: Exception: disk full"));
    QPointer<TopBarNoticeView> error = view();
    ASSERT_TRUE(error);

    QElapsedTimer clock;
    clock.start();
    TopBarNotice::showSuccess(QStringLiteral("تم حفظ الفاتورة بنجاح"));
    EXPECT_FALSE(error) << "the error's view is replaced at once";
    ASSERT_TRUE(view());
    EXPECT_EQ(view()->data()->type, TopBarNoticeType::Success);

    ASSERT_TRUE(waitUntil([&] { return bannerGone(); }));
    EXPECT_GE(clock.elapsed(), 2000 * kScale) << "not removed before its own 2 s";

    // A banner shown after that outlives the error's old 3 s expiry.
    QElapsedTimer infoClock;
    infoClock.start();
    TopBarNotice::showInfo(QStringLiteral("جارٍ المزامنة"));
    ASSERT_TRUE(waitUntil([&] { return bannerGone(); }));
    EXPECT_GE(infoClock.elapsed(), 2000 * kScale);
    EXPECT_EQ(m_changes.count(), 5) << "error, success, gone, info, gone";
}

TEST_F(TopBarNoticeTest, ErrorBannerReadsRightToLeftInTheThemeFont) {
    TopBarNotice::instance().setDurationScale(1.0);
    TopBarNotice::showError(QStringLiteral("تعذر حفظ الفاتورة: لا يوجد رصيد كافٍ في المخزن للصنف المطلوب"));
    ASSERT_TRUE(waitUntil([&] { return view() && view()->y() == 0; })) << "slides down into place";
    auto* message = view()->findChild<QLabel*>(QStringLiteral("top-bar-notice-message"));
    auto* close = view()->findChild<QToolButton*>(QStringLiteral("close-top-bar-notice"));
    ASSERT_TRUE(message && close);
    EXPECT_LT(close->geometry().center().x(), view()->width() / 2) << "close button at the left end";
    EXPECT_EQ(QFontInfo(message->font()).family(), QStringLiteral("Almarai"));
    EXPECT_EQ(QFontInfo(m_ui.title->font()).family(), QStringLiteral("Almarai"));
    EXPECT_EQ(view()->grab().toImage().pixelColor(view()->width() / 2, 3).rgb(), QColor(0xB7, 0x1C, 0x1C).rgb());
    m_ui.screenshot(QStringLiteral("top_bar_notice_error"));
}

TEST_F(TopBarNoticeTest, CloseButtonAndTapHideAndHideWithoutBannerChangesNothing) {
    TopBarNotice::hide();
    EXPECT_EQ(m_changes.count(), 0);

    TopBarNotice::showInfo(QStringLiteral("معلومة"), std::chrono::seconds(60));
    auto* close = view()->findChild<QToolButton*>(QStringLiteral("close-top-bar-notice"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->accessibleName(), QStringLiteral("إغلاق التنبيه"));
    EXPECT_GE(close->minimumWidth(), 36);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(bannerGone());

    TopBarNotice::showSuccess(QStringLiteral("تم"), std::chrono::seconds(60));
    QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(view()->width() / 2, 8));
    EXPECT_TRUE(bannerGone());
}

TEST_F(TopBarNoticeTest, SameTextAgainBuildsAFreshBanner) {
    TopBarNotice::showSuccess(QStringLiteral("تم الحفظ"), std::chrono::seconds(60));
    const auto first = TopBarNotice::instance().current();
    QPointer<TopBarNoticeView> firstView = view();
    TopBarNotice::showSuccess(QStringLiteral("تم الحفظ"), std::chrono::seconds(60));
    EXPECT_NE(TopBarNotice::instance().current(), first);
    EXPECT_FALSE(firstView);
    ASSERT_TRUE(view());
    EXPECT_LT(view()->y(), 0) << "the new banner slides in from above";
    EXPECT_TRUE(waitUntil([&] { return view()->y() == 0; }));
}

TEST_F(TopBarNoticeTest, LongMessageGrowsToTheLimitThenScrolls) {
    TopBarNotice::showInfo(QStringLiteral("سطر قصير"), std::chrono::seconds(60));
    const int shortHeight = view()->height();

    QStringList lines;
    for (int i = 1; i <= 40; ++i) lines << QStringLiteral("سطر رقم %1 من رسالة طويلة جداً").arg(i);
    TopBarNotice::showError(lines.join('\n'));
    auto* scroll = view()->findChild<QScrollArea*>(QStringLiteral("top-bar-notice-scroll"));
    ASSERT_TRUE(scroll);
    EXPECT_GT(view()->height(), shortHeight);
    EXPECT_EQ(scroll->height(), 320);
    EXPECT_LE(view()->width(), 720);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

TEST_F(TopBarNoticeTest, BannerStaysAboveASheetAddedLater) {
    TopBarNotice::showInfo(QStringLiteral("فوق كل شيء"), std::chrono::seconds(60));
    auto* later = new QWidget(m_ui.host);
    later->setGeometry(m_ui.host->rect());
    later->show();
    processEvents();
    const QPoint centre = m_ui.host->overlay()->geometry().center();
    EXPECT_EQ(m_ui.host->childAt(centre)->window(), &m_ui.window);
    EXPECT_TRUE(m_ui.host->overlay()->isAncestorOf(m_ui.host->childAt(centre)) ||
                m_ui.host->childAt(centre) == m_ui.host->overlay());
}

TEST_F(TopBarNoticeTest, ErrorNoticeRaisesOncePerNewMessage) {
    auto* notice = new TopBarErrorNotice();
    auto errorsShown = [&] {
        int n = 0;
        for (const auto& args : m_changes) {
            auto data = args.at(0).value<TopBarNoticePtr>();
            if (data && data->type == TopBarNoticeType::Error) ++n;
        }
        return n;
    };
    for (int i = 0; i < 3; ++i) notice->setMessage(QStringLiteral("تعذر تحميل البيانات"));
    processEvents();
    EXPECT_EQ(errorsShown(), 1);

    notice->setMessage(QStringLiteral("انقطع الاتصال"));
    notice->setMessage(QString());
    processEvents();
    EXPECT_EQ(errorsShown(), 1) << "a message cleared within the frame raises nothing";

    notice->setMessage(QStringLiteral("انقطع الاتصال"));
    delete notice;
    processEvents();
    EXPECT_EQ(errorsShown(), 1) << "a notice removed before the end of its frame raises nothing";
}

} // namespace
