/*
 * Drives the exit dialogs and the task list of the first-use training with real key presses and
 * checks what ends up in the stored preferences. Each test writes a progress record, begins the
 * coach from it and opens one of the flows on the page of a themed window. The flows show their
 * dialogs through the event loop, so the tests wait for a modal widget, answer it and wait again.
 * Two states of the coach are followed separately: whether it is running, and whether it is
 * presenting a dialog or sheet of its own.
 */
#include "../../ui/themed_window.h"
#include "features/training/first_use_training_flows.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "support/training_records.h"
#include "training/application_help_preferences.h"
#include "training/real_first_use_controller.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "utils/app_preferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {
// Polls until some modal dialog is active and returns it, or null when the wait runs out, so
// callers assert on the result. Whichever dialog is modal at that moment is accepted: when one
// dialog follows another, wait for the new one's object name first, or the old one may be
// returned.
QDialog* shownDialog() {
    QDialog* dialog = nullptr;
    waitUntil([&dialog] { return (dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr; });
    return dialog;
}

// A missing dialog or title label gives an empty string, so the comparison in the test fails with
// a readable message instead of crashing on null.
QString dialogTitle(QDialog* dialog) {
    auto* title = dialog ? dialog->findChild<QLabel*>(u"dialog-title"_s) : nullptr;
    return title ? title->text() : QString();
}
} // namespace

// A running coach of its own over the device's help preferences, in a themed window.
class TrainingFlowsTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        m_ui = std::make_unique<ThemedWindow>();
        m_ui->window.resize(1280, 800);
        m_ui->window.show();
        m_coach.attach(&m_shell, &ApplicationHelpPreferences::load());
    }
    void TearDown() override {
        // The window goes before the base class tears down its part. The coach and its shell
        // object are plain members and live on until the fixture itself is destroyed.
        m_ui.reset();
        TempAppDirTest::TearDown();
    }
    // Puts the record into the preferences before the coach begins, so the chosen task is already
    // stored at that point. The sign-in state is the same for every test here.
    void runAt(const FirstUseTraining& record) {
        ApplicationHelpPreferences::load().saveProgress(record.toJson());
        m_coach.begin(RealFirstUseController::GoogleSignIn::signedOut, false);
    }
    QObject m_shell;
    // Declared after m_shell, which it is attached to, so it is destroyed before it.
    RealFirstUseController m_coach;
    std::unique_ptr<ThemedWindow> m_ui;
};

TEST_F(TrainingFlowsTest, ExitingWithTheDoNotShowChoiceStopsTheOfferAndSaysWhereHelpIs) {
    runAt(trainingRecordAt(TrainingTask::wallet));
    auto flow = exitRealFirstUse(m_ui->page, &m_coach, false);
    QDialog* confirm = shownDialog();
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(m_coach.presenting()) << "the coach card hides under its dialog";
    EXPECT_EQ(dialogTitle(confirm), u"الخروج من مهام البداية"_s);
    auto* box = confirm->findChild<QCheckBox*>(u"training-do-not-show"_s);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"عدم الظهور مرة أخرى على هذا الجهاز"_s);
    saveScreenshot(confirm, u"training_exit"_s);
    pressKeyOn(box, Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());
    pressKeyOn(confirm->findChild<QPushButton*>(u"training-confirm-exit"_s), Qt::Key_Space);

    // The exit dialog can still be the modal widget right after the key press, so this waits for
    // the hint by its object name before shownDialog() picks up the active dialog.
    ASSERT_TRUE(waitUntil([] {
        return QApplication::activeModalWidget() &&
               QApplication::activeModalWidget()->objectName() == u"training-replay-hint"_s;
    }));
    QDialog* hint = shownDialog();
    EXPECT_EQ(dialogTitle(hint), u"المساعدة متاحة دائمًا"_s);
    EXPECT_FALSE(m_coach.running());
    EXPECT_FALSE(ApplicationHelpPreferences::load().shouldOfferTraining());
    EXPECT_EQ(FirstUseTraining::restore(ApplicationHelpPreferences::load().progress()).task(), TrainingTask::wallet)
        << "the progress is kept for later";
    pressKeyOn(hint->findChild<QPushButton*>(), Qt::Key_Space);
    // The coach counts as presenting until the hint is closed too, although it stopped running
    // when the exit was confirmed.
    ASSERT_TRUE(waitUntil([this] { return !m_coach.presenting(); }));
}

// By keys: the dialog opens on its exit button; the arrow up selects the box,
// Space ticks it, and Enter still leaves rather than unticking it.
TEST_F(TrainingFlowsTest, TheExitQuestionIsAnsweredByKeysSpaceTicksAndEnterLeaves) {
    runAt(trainingRecordAt(TrainingTask::wallet));
    // The host exists before the exit dialog opens, so the dialog's first selection can be
    // observed through it.
    KeyboardNavigationHost keys(&m_ui->window);
    auto flow = exitRealFirstUse(m_ui->page, &m_coach, false);
    QDialog* confirm = shownDialog();
    ASSERT_TRUE(confirm);
    auto* box = confirm->findChild<QCheckBox*>(u"training-do-not-show"_s);
    auto* leave = confirm->findChild<QPushButton*>(u"training-confirm-exit"_s);
    ASSERT_TRUE(box && leave);
    EXPECT_TRUE(leave->isDefault());
    ASSERT_TRUE(waitUntil([&] { return keys.selected() == leave; })) << "the keys start on the default button";
    // Keys go to the dialog's window rather than to a chosen widget, so the keyboard selection
    // decides what they act on. Events are processed after each key so that the next check sees
    // the new selection.
    const auto press = [confirm](Qt::Key key) {
        QTest::keyClick(confirm->windowHandle(), key);
        processEvents();
    };
    press(Qt::Key_Up);
    ASSERT_EQ(keys.selected(), box);
    press(Qt::Key_Space);
    EXPECT_TRUE(box->isChecked()) << "Space ticks the box the arrow selected";
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] {
        return QApplication::activeModalWidget() &&
               QApplication::activeModalWidget()->objectName() == u"training-replay-hint"_s;
    })) << "Enter left the training";
    EXPECT_FALSE(m_coach.running());
    EXPECT_FALSE(ApplicationHelpPreferences::load().shouldOfferTraining()) << "with the box still ticked";
    QTest::keyClick(QApplication::activeModalWidget()->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return !m_coach.presenting(); }));
}

// Three exits run one after another on the same coach: declined, failed and completed. The order
// matters, because the first two must leave the coach running for the next one to have something
// to exit.
TEST_F(TrainingFlowsTest, ExitingWithoutTheChoiceKeepsTheOfferAndAFailedSaveKeepsTheCoach) {
    runAt(trainingRecordAt(TrainingTask::wallet));
    // "متابعة المهام" keeps the coach running.
    auto stay = exitRealFirstUse(m_ui->page, &m_coach, false);
    QDialog* confirm = shownDialog();
    ASSERT_TRUE(confirm);
    pressKeyOn(confirm->findChild<QPushButton*>(u"training-continue"_s), Qt::Key_Space);
    // The dialog has closed, so presenting turns false while running stays true. Checking only one
    // of them would not tell "stayed" from "left".
    ASSERT_TRUE(waitUntil([this] { return !m_coach.presenting(); }));
    EXPECT_TRUE(m_coach.running());

    // A save that fails: the coach stays on and the dialog says nothing real changed.
    QFile::remove(AppPreferences::filePath());
    QDir().mkpath(AppPreferences::filePath());
    auto failing = exitRealFirstUse(m_ui->page, &m_coach, false);
    confirm = shownDialog();
    ASSERT_TRUE(confirm);
    pressKeyOn(confirm->findChild<QPushButton*>(u"training-confirm-exit"_s), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([] {
        return QApplication::activeModalWidget() &&
               QApplication::activeModalWidget()->objectName() == u"training-save-failed"_s;
    }));
    EXPECT_EQ(dialogTitle(shownDialog()), u"تعذر حفظ تقدم المهام"_s);
    EXPECT_TRUE(m_coach.running());
    pressKeyOn(shownDialog()->findChild<QPushButton*>(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([this] { return !m_coach.presenting(); }));
    // Frees the path again so that the last exit can save. rmdir removes only an empty directory,
    // which this one is as long as nothing was written into it.
    QDir().rmdir(AppPreferences::filePath());

    // Leaving without the choice: no hint, the next start offers it again.
    auto leave = exitRealFirstUse(m_ui->page, &m_coach, false);
    confirm = shownDialog();
    ASSERT_TRUE(confirm);
    pressKeyOn(confirm->findChild<QPushButton*>(u"training-confirm-exit"_s), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([this] { return !m_coach.presenting(); }));
    EXPECT_FALSE(m_coach.running());
    // Presenting is already false here, so a hint that followed the confirmation would have shown
    // up as the active modal widget.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no hint";
    EXPECT_TRUE(ApplicationHelpPreferences::load().shouldOfferTraining());
}

TEST_F(TrainingFlowsTest, TheFinishButtonOfADoneReviewEndsWithoutAQuestion) {
    FirstUseTraining review = trainingRecordAt(TrainingTask::review);
    // The record stands at the review with the review itself among the finished names, and the
    // exit below passes true where the other tests pass false. The first dialog to appear is then
    // the hint, with no confirmation before it.
    review.completed << u"review"_s;
    runAt(review);
    auto flow = exitRealFirstUse(m_ui->page, &m_coach, true);
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    EXPECT_EQ(QApplication::activeModalWidget()->objectName(), u"training-replay-hint"_s);
    EXPECT_FALSE(m_coach.running());
    EXPECT_EQ(AppPreferences::instance().getBool(ApplicationHelpPreferences::kCompletedKey), true);
    pressKeyOn(shownDialog()->findChild<QPushButton*>(), Qt::Key_Space);
}

TEST_F(TrainingFlowsTest, TheTaskListMarksWhatIsDoneAndHidesTheCardWhileOpen) {
    runAt(trainingRecordAt(TrainingTask::machine));
    auto sheet = showRealFirstUseTasks(m_ui->page, &m_coach);
    QWidget* list = nullptr;
    // The list is looked up among the window's children, not as the active modal widget as the
    // dialogs above are.
    ASSERT_TRUE(
        waitUntil([this, &list] { return (list = m_ui->window.findChild<QWidget*>(u"real-tasks"_s)) != nullptr; }));
    EXPECT_TRUE(m_coach.presenting());
    int done = 0;
    for (const TrainingTaskInfo& info : TrainingTaskInfo::all()) {
        // Row names are built from the task names, as in "real-task-machine", so a task added to
        // TrainingTaskInfo::all() needs a row in the list or this loop stops the test.
        QWidget* row = list->findChild<QWidget*>(u"real-task-"_s + info.name);
        ASSERT_TRUE(row) << info.name.toStdString();
        if (row->findChild<QLabel*>(u"task-done"_s)) ++done;
    }
    // The machine task carries number 5 in its row, so the four tasks before it are done and the
    // current one is not counted.
    EXPECT_EQ(done, 4);
    QWidget* current = list->findChild<QWidget*>(u"real-task-machine"_s);
    auto* toggle = current->findChild<QToolButton*>(u"real-task-toggle"_s);
    EXPECT_EQ(toggle->text(), u"5. أضف ماكينة رصيد\nالمهمة الحالية"_s);
    pressKeyOn(toggle, Qt::Key_Space);
    EXPECT_TRUE(current->findChild<QLabel*>(u"real-task-explanation"_s)->isVisible());
    m_ui->screenshot(u"training_tasks"_s);
    pressKeyOn(list->findChild<QWidget*>(u"real-tasks-close"_s), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([this] { return !m_coach.presenting(); }));
}
