/*
 * Checks the life of the top bar banner: how it replaces another, expires, closes, grows, stays on
 * top and finds its window. Tests raise messages through the notice object of a window and then
 * look at the view inside that window's overlay, while a spy counts the changes. Durations are
 * scaled down so that expiry can be waited for; messages that must outlast a check ask for 60
 * seconds. Many checks run with no event processing in between, which shows that the effect is
 * immediate.
 */
#include "ui/widgets/top_bar_notice.h"
#include "support/temp_app_dir.h"
#include "themed_window.h"

#include <gtest/gtest.h>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

namespace {

// Durations run at 1/20 of their length: 2 s become 100 ms, 3 s 150 ms.
constexpr double kScale = 0.05;

// The spy is declared after the window because its initialiser needs the host, and it starts
// counting with the window already built.
class TopBarNoticeTest : public ::testing::Test {
protected:
    void SetUp() override { notice().setDurationScale(kScale); }
    TopBarNotice& notice() { return TopBarNotice::of(m_ui.page); }
    TopBarNoticeView* view() { return m_ui.host->overlay()->view(); }
    // Gone means all three: no current notice, no view and a hidden overlay, so a leftover empty
    // overlay fails the check.
    bool bannerGone() { return !notice().current() && !view() && !m_ui.host->overlay()->isVisible(); }

    ThemedWindow m_ui;
    QSignalSpy m_changes{&m_ui.host->notice(), &TopBarNotice::changed};
};

TEST_F(TopBarNoticeTest, SuccessReplacesErrorAtOnceAndLivesItsOwnTime) {
    notice().showError(QStringLiteral("تعذر حفظ الفاتورة: Exception: disk full"));
    QPointer<TopBarNoticeView> error = view();
    ASSERT_TRUE(error);

    QElapsedTimer clock;
    clock.start();
    notice().showSuccess(QStringLiteral("تم حفظ الفاتورة بنجاح"));
    // The pointer is null only if the old view has been deleted, and no events ran since the call,
    // so the deletion happened inside showSuccess.
    EXPECT_FALSE(error) << "the error's view is replaced at once";
    ASSERT_TRUE(view());
    EXPECT_EQ(view()->data()->type, TopBarNoticeType::Success);

    ASSERT_TRUE(waitUntil([&] { return bannerGone(); }));
    EXPECT_GE(clock.elapsed(), 2000 * kScale) << "not removed before its own 2 s";

    // A banner shown after that outlives the error's old 3 s expiry.
    QElapsedTimer infoClock;
    // The success leaves after about 100 ms and the error's timer would have fired at 150 ms. Were
    // that timer still alive, it would end this banner after about 50 ms, short of the 100 ms
    // expected below.
    infoClock.start();
    notice().showInfo(QStringLiteral("جارٍ المزامنة"));
    ASSERT_TRUE(waitUntil([&] { return bannerGone(); }));
    EXPECT_GE(infoClock.elapsed(), 2000 * kScale);
    // Replacing the error counts as one change: there is no separate "gone" between error and
    // success.
    EXPECT_EQ(m_changes.count(), 5) << "error, success, gone, info, gone";
}

TEST_F(TopBarNoticeTest, ErrorBannerReadsRightToLeftInTheThemeFont) {
    // At full length the error lasts 3 s instead of 150 ms, which leaves time for the slide and
    // for the checks on the settled banner.
    notice().setDurationScale(1.0);
    notice().showError(QStringLiteral("تعذر حفظ الفاتورة: لا يوجد رصيد كافٍ في المخزن للصنف المطلوب"));
    ASSERT_TRUE(waitUntil([&] { return view() && view()->y() == 0; })) << "slides down into place";
    auto* message = view()->findChild<QLabel*>(QStringLiteral("top-bar-notice-message"));
    auto* close = view()->findChild<QToolButton*>(QStringLiteral("close-top-bar-notice"));
    ASSERT_TRUE(message && close);
    EXPECT_LT(close->geometry().center().x(), view()->width() / 2) << "close button at the left end";
    EXPECT_EQ(QFontInfo(message->font()).family(), QStringLiteral("Almarai"));
    EXPECT_EQ(QFontInfo(m_ui.title->font()).family(), QStringLiteral("Almarai"));
    // The sample is taken 3 px below the top edge at mid-width, to hit the background and not the
    // message text.
    EXPECT_EQ(view()->grab().toImage().pixelColor(view()->width() / 2, 3).rgb(), QColor(0xB7, 0x1C, 0x1C).rgb());
    m_ui.screenshot(QStringLiteral("top_bar_notice_error"));
}

TEST_F(TopBarNoticeTest, CloseButtonAndTapHideAndHideWithoutBannerChangesNothing) {
    notice().hide();
    EXPECT_EQ(m_changes.count(), 0);

    // Scaled, 60 s is still 3 s, so a banner missing right after the click was closed by the click
    // and not by its timer.
    notice().showInfo(QStringLiteral("معلومة"), std::chrono::seconds(60));
    auto* close = view()->findChild<QToolButton*>(QStringLiteral("close-top-bar-notice"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->accessibleName(), QStringLiteral("إغلاق التنبيه"));
    EXPECT_GE(close->minimumWidth(), 36);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(bannerGone());

    notice().showSuccess(QStringLiteral("تم"), std::chrono::seconds(60));
    // The click lands in the middle near the top, away from the close button at the left end, so
    // it tests the tap on the banner itself.
    QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(view()->width() / 2, 8));
    EXPECT_TRUE(bannerGone());
}

TEST_F(TopBarNoticeTest, SameTextAgainBuildsAFreshBanner) {
    notice().showSuccess(QStringLiteral("تم الحفظ"), std::chrono::seconds(60));
    const auto first = notice().current();
    QPointer<TopBarNoticeView> firstView = view();
    notice().showSuccess(QStringLiteral("تم الحفظ"), std::chrono::seconds(60));
    EXPECT_NE(notice().current(), first);
    EXPECT_FALSE(firstView);
    ASSERT_TRUE(view());
    // Checked before any events run, while the slide is still at its start; the wait below then
    // sees it reach 0.
    EXPECT_LT(view()->y(), 0) << "the new banner slides in from above";
    EXPECT_TRUE(waitUntil([&] { return view()->y() == 0; }));
}

TEST_F(TopBarNoticeTest, LongMessageGrowsToTheLimitThenScrolls) {
    notice().showInfo(QStringLiteral("سطر قصير"), std::chrono::seconds(60));
    // Height of a one-line banner, kept as the baseline because the view is replaced by the next
    // message.
    const int shortHeight = view()->height();

    QStringList lines;
    for (int i = 1; i <= 40; ++i) lines << QStringLiteral("سطر رقم %1 من رسالة طويلة جداً").arg(i);
    // This error lives only 150 ms here, but its timer cannot fire during the checks because none
    // of them runs the event loop.
    notice().showError(lines.join('\n'));
    auto* scroll = view()->findChild<QScrollArea*>(QStringLiteral("top-bar-notice-scroll"));
    ASSERT_TRUE(scroll);
    EXPECT_GT(view()->height(), shortHeight);
    EXPECT_EQ(scroll->height(), 320);
    EXPECT_LE(view()->width(), 720);
    // A scroll range above zero proves that the 40 lines did not fit in the 320 px and can still
    // be reached.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

TEST_F(TopBarNoticeTest, BannerStaysAboveASheetAddedLater) {
    notice().showInfo(QStringLiteral("فوق كل شيء"), std::chrono::seconds(60));
    // Qt stacks a new child above its older siblings, so this full-size widget would cover the
    // banner unless the overlay is raised again.
    auto* later = new QWidget(m_ui.host);
    later->setGeometry(m_ui.host->rect());
    later->show();
    processEvents();
    const QPoint centre = m_ui.host->overlay()->geometry().center();
    EXPECT_EQ(m_ui.host->childAt(centre)->window(), &m_ui.window);
    // childAt returns the deepest widget at the point, so either the overlay or something inside
    // it is accepted.
    EXPECT_TRUE(m_ui.host->overlay()->isAncestorOf(m_ui.host->childAt(centre)) ||
                m_ui.host->childAt(centre) == m_ui.host->overlay());
}

TEST_F(TopBarNoticeTest, ErrorNoticeRaisesOncePerNewMessage) {
    auto* pageError = new TopBarErrorNotice(m_ui.page);
    // Counts the error banners raised so far from the recorded changes; a change may carry no
    // notice, hence the null check.
    auto errorsShown = [&] {
        int n = 0;
        for (const auto& args : m_changes) {
            auto data = args.at(0).value<TopBarNoticePtr>();
            if (data && data->type == TopBarNoticeType::Error) ++n;
        }
        return n;
    };
    // The three calls come before events are processed and must end in a single banner.
    for (int i = 0; i < 3; ++i) pageError->setMessage(QStringLiteral("تعذر تحميل البيانات"));
    processEvents();
    EXPECT_EQ(errorsShown(), 1);

    pageError->setMessage(QStringLiteral("انقطع الاتصال"));
    pageError->setMessage(QString());
    processEvents();
    EXPECT_EQ(errorsShown(), 1) << "a message cleared within the frame raises nothing";

    pageError->setMessage(QStringLiteral("انقطع الاتصال"));
    // Deleting the notice before events run must also drop the message it was about to raise.
    delete pageError;
    processEvents();
    EXPECT_EQ(errorsShown(), 1) << "a notice removed before the end of its frame raises nothing";
}

TEST_F(TopBarNoticeTest, EachWindowKeepsItsOwnBannerAndAPopUpShowsOnTheWindowBelow) {
    const QString first = QStringLiteral("في النافذة الأولى");
    const QString second = QStringLiteral("في النافذة الثانية");
    ThemedWindow other;
    notice().showError(first, std::chrono::seconds(60));
    TopBarNotice::of(other.page).showInfo(second, std::chrono::seconds(60));
    ASSERT_TRUE(view() && other.host->overlay()->view());
    EXPECT_EQ(view()->data()->message, first);
    EXPECT_EQ(other.host->overlay()->view()->data()->message, second);
    // The status bar lies outside the central widget that holds the host, so the lookup has to go
    // by window and not only by parent host.
    EXPECT_EQ(&TopBarNotice::of(m_ui.window.statusBar()), &notice()) << "outside the host, still its window";

    // A dialog is a window of its own; its messages show on the window it lies over.
    QDialog dialog(m_ui.page);
    auto* field = new QLineEdit(&dialog);
    dialog.show();
    TopBarNotice::of(field).showSuccess(QStringLiteral("تم من النافذة المنبثقة"), std::chrono::seconds(60));
    // The dialog's success takes the place of the error on the first window, while the second
    // window keeps its own message.
    EXPECT_EQ(view()->data()->message, QStringLiteral("تم من النافذة المنبثقة"));
    EXPECT_EQ(other.host->overlay()->view()->data()->message, second);
    dialog.close();

    // A widget in no window reaches the window in front.
    QWidget loose;
    // The second window is made active first, so that "in front" has one definite answer when the
    // loose widget asks for its notice.
    other.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other.window));
    TopBarNotice::of(&loose).showError(QStringLiteral("من خارج النوافذ"), std::chrono::seconds(60));
    EXPECT_EQ(other.host->notice().current()->message, QStringLiteral("من خارج النوافذ"));
    // The first window still shows the dialog's message, so the loose widget's error went to one
    // window only.
    EXPECT_EQ(notice().current()->message, QStringLiteral("تم من النافذة المنبثقة"));
}

} // namespace
