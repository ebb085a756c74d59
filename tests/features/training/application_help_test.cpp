/*
 * Tests the application help page in two settings: alone on a page stack with counting callbacks,
 * and reached through the drawer of a full shell with its coach controller. Stored preferences are
 * the state both share, so a test writes them before it builds the page or the shell. The lone
 * page shows how stored values decide what is visible and how the buttons behave while a callback
 * runs. The shell test carries one saved record through a start, a second start, a resume and a
 * restart.
 */
#include "../../ui/themed_window.h"
#include "app/root_services.h"
#include "app/shell_pages.h"
#include "app/tavlem_shell.h"
#include "features/training/application_help_screen.h"
#include "local_db/tavlem_local_database.h"
#include "models/user_permissions.h"
#include "services/cups_print_backend.h"
#include "services/guided_task_events.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "support/front_notice.h"
#include "support/no_printers_drawer_channel.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "support/training_records.h"
#include "training/application_help_preferences.h"
#include "training/real_first_use_controller.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_shortcuts_help.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_page_stack.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_preferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

// The help page on its own page stack at 1280x800, with callbacks that count.
class ApplicationHelpPageTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
    }
    // Preferences are loaded at the moment of the call, so store test values first. Assigning
    // m_stack destroys the stack of an earlier call, so a page pointer returned before must not be
    // used again.
    ApplicationHelpScreen* open() {
        m_stack = std::make_unique<TavlemPageStack>(new QWidget);
        auto* page = new ApplicationHelpScreen(
            ApplicationHelpPreferences::load(),
            [this]() -> QCoro::Task<void> {
                ++m_restarts;
                // The wait keeps the restart running for 30 ms, long enough for a test to see the
                // button disabled and press it again. The count goes up before the wait, so a
                // second entry would show at once.
                co_await QCoro::sleepFor(std::chrono::milliseconds(30));
            },
            [this]() -> QCoro::Task<void> {
                ++m_resumes;
                co_return;
            });
        m_stack->push(page);
        m_stack->resize(1280, 800);
        m_stack->show();
        processEvents();
        return page;
    }
    std::unique_ptr<TavlemPageStack> m_stack;
    int m_restarts = 0;
    int m_resumes = 0;
};

TEST_F(ApplicationHelpPageTest, AFreshDeviceShowsTheHelpButtonOffersTheTrainingAndHasNothingToResume) {
    ApplicationHelpScreen* page = open();
    EXPECT_EQ(page->title(), u"شرح التطبيق"_s);
    EXPECT_TRUE(page->helpButtonSwitch()->isChecked());
    EXPECT_EQ(page->offerLabel()->text(),
              u"التجربة ستعرض عند تشغيل التطبيق حتى إكمالها أو اختيار عدم الظهور مرة أخرى."_s);
    EXPECT_FALSE(page->resumeButton()->isVisible());
    EXPECT_TRUE(page->restartButton()->isVisible());
    EXPECT_FALSE(page->errorLabel()->isVisible());

    // The keyboard section opens in place.
    auto* keys = page->findChild<QToolButton*>(u"keyboard-controls-help"_s);
    ASSERT_TRUE(keys);
    // The shortcuts widget has to exist while the section is closed, as the result of findChild is
    // used here without a null check.
    EXPECT_FALSE(page->findChild<KeyboardShortcutsHelp*>()->isVisible());
    pressKeyOn(keys, Qt::Key_Space);
    EXPECT_TRUE(page->findChild<KeyboardShortcutsHelp*>()->isVisible());

    // The switch is saved on the device; a write that fails keeps it and says so.
    pressKeyOn(page->helpButtonSwitch(), Qt::Key_Space);
    // Saving runs on after the key press; reading the preferences before isBusy clears could still
    // give the old value.
    ASSERT_TRUE(waitUntil([page] { return !page->isBusy(); }));
    EXPECT_FALSE(ApplicationHelpPreferences::load().showHelpButton());
    // A directory in the place of the preferences file makes the next write fail. The file has to
    // go first, since mkpath cannot create a directory where a file stands.
    QFile::remove(AppPreferences::filePath());
    QDir().mkpath(AppPreferences::filePath());
    pressKeyOn(page->helpButtonSwitch(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([page] { return !page->isBusy(); }));
    // The first press saved "off"; this one asked for "on", and the failed write leaves the switch
    // at "off".
    EXPECT_FALSE(page->helpButtonSwitch()->isChecked());
    EXPECT_TRUE(page->errorLabel()->isVisible());
    EXPECT_EQ(page->errorLabel()->text(), u"تعذر حفظ الاختيار أو فتح التجربة. حاول مجددًا."_s);
    QDir().rmdir(AppPreferences::filePath());
    saveScreenshot(m_stack.get(), u"application_help"_s);
}

TEST_F(ApplicationHelpPageTest, TheResumeButtonFollowsTheSavedProgress) {
    struct Case {
        const char* name;
        QString progress;
        bool resume;
    };
    // Finished here means that the record stands at the review task and also lists it as
    // completed.
    FirstUseTraining finished = trainingRecordAt(TrainingTask::review);
    finished.completed << u"review"_s;
    FirstUseTraining stepped = trainingRecordAt(TrainingTask::maintenance);
    stepped.maintenanceStep = 4;
    const auto text = [](const FirstUseTraining& record) {
        return QString::fromUtf8(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
    };
    // The first text does not parse and the second parses to an array. The untouched record is
    // valid but has nothing to continue, so it hides the button too.
    const Case cases[] = {
        {"not JSON", u"{stage: 2"_s, false},
        {"not an object", u"[1, 2]"_s, false},
        {"finished review", text(finished), false},
        {"untouched", text(FirstUseTraining()), false},
        {"maintenance walk-through", text(stepped), true},
    };
    for (const Case& c : cases) {
        // The key is written as plain text because saveProgress takes a record's JSON and could
        // not store the broken cases. It must come before open(), which loads the preferences.
        AppPreferences::instance().setString(ApplicationHelpPreferences::kProgressKey, c.progress);
        ApplicationHelpScreen* page = open();
        EXPECT_EQ(page->resumeButton()->isVisible(), c.resume) << c.name;
        EXPECT_FALSE(page->errorLabel()->isVisible()) << c.name;
        if (c.resume) {
            EXPECT_EQ(page->resumeButton()->text(), u"متابعة التجربة — تعرّف على صفحة صيانة واستلام الأجهزة"_s);
        }
    }

    // After the do-not-show choice the page says the offer is off; restarting stays possible, once per press.
    ApplicationHelpPreferences::load().stopAutomaticTraining(false);
    ApplicationHelpScreen* page = open();
    EXPECT_EQ(page->offerLabel()->text(), u"العرض التلقائي متوقف على هذا الجهاز. يمكنك إعادة التجربة متى أردت."_s);
    pressKeyOn(page->restartButton(), Qt::Key_Space);
    EXPECT_FALSE(page->restartButton()->isEnabled());
    // This press arrives while the first restart is still waiting. The count of 1 below shows that
    // it was dropped and not queued.
    QTest::keyClick(page->restartButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([page] { return !page->isBusy(); }));
    EXPECT_EQ(m_restarts, 1);
    EXPECT_EQ(m_resumes, 0);
}

// The application's shell over a fresh local database at 1280x800.
class TrainingShellTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        TavlemLocalDatabase::instance().openedDatabase();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        QCoro::waitFor(SharedDeviceAccountService::instance().initializeForShop(
            "shop-1", {.refreshBasePermissions = true, .syncRemote = false}));
    }
    // The shell goes first, while the services it uses still exist. The sale test is kept by
    // ShellPages outside the fixture, so it is emptied here or it would reach the next test.
    void TearDown() override {
        shell.reset();
        ShellPages::setSaleSavingTest({});
        TempAppDirTest::TearDown();
    }
    // Builds a new shell over the same root, so a second call acts as another start with the same
    // coach controller. The wait matters because the tests send keys to the window next.
    void startApplication() {
        shell = std::make_unique<TavlemShell>(root);
        services.publishOn(shell.get());
        shell->resize(1280, 800);
        shell->show();
        new KeyboardNavigationHost(shell.get());
        shell->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
    }
    // Keys go to a window, not to a widget, so they take the route of real key presses. An open
    // modal dialog gets them first, as it blocks the shell.
    void press(Qt::Key key) {
        QWidget* modal = QApplication::activeModalWidget();
        QTest::keyClick(modal ? modal->windowHandle() : shell->windowHandle(), key);
        processEvents();
    }
    // Returns null when the drawer, its entry or the page does not turn up, so callers assert the
    // result. The page is looked up once the drawer has gone.
    ApplicationHelpScreen* openHelpFromTheDrawer() {
        press(Qt::Key_F3);
        if (!waitUntil([this] { return shell->drawer() && shell->drawer()->isVisible(); })) return nullptr;
        auto* entry = shell->drawer()->findChild<TavlemListTile*>(u"coach.drawer.شرح التطبيق"_s);
        if (!entry) return nullptr;
        emit entry->tapped();
        waitUntil([this] { return !shell->drawer(); });
        return qobject_cast<ApplicationHelpScreen*>(shell->pageStack()->top());
    }
    NoPrintersDrawerChannel drawerChannel;
    CupsPrintBackend printBackend;
    // RootServices takes the two members above by reference, so they must stay declared before it.
    RootServices root{drawerChannel, printBackend};
    std::unique_ptr<TavlemShell> shell;
    TestWindowServices services;
};

TEST_F(TrainingShellTest, TheTrainingIsOfferedOnceAtStartAndResumesFromTheHelpPageAfterARestart) {
    ApplicationHelpPreferences::load().saveProgress(trainingRecordAt(TrainingTask::category).toJson());
    // The controller belongs to root, so this reference stays valid when the shell is destroyed
    // and built again.
    RealFirstUseController& coach = root.coach;
    startApplication();
    ASSERT_TRUE(waitUntil([&coach] { return coach.running(); })) << "offered at start";
    EXPECT_EQ(coach.page(), u"home"_s);
    EXPECT_FALSE(AppPreferences::instance().getString(ApplicationHelpPreferences::kLastShownKey).isEmpty());

    // The event alone completes the task; no category is stored. Its name goes into the record's
    // refs and is checked again after the resume.
    GuidedTaskEvents::instance().emitEvent(GuidedTaskEventType::categoryCreated, {{u"name"_s, u"جرابات"_s}});
    ASSERT_TRUE(coach.training().taskDone());
    coach.next();
    ASSERT_EQ(coach.training().task(), TrainingTask::product);

    // The next start of the application.
    shell.reset();
    EXPECT_FALSE(coach.running());
    // The preferences object outlives the shell, so it is reloaded to make the second start work
    // from what was written to the file.
    AppPreferences::instance().reload();
    startApplication();
    ASSERT_TRUE(waitUntil([&coach] { return coach.running(); }));
    coach.stop(false, false);
    processEvents();
    EXPECT_FALSE(coach.running()) << "stopped: not offered twice in one start";

    // While a sale is being saved the training waits for it.
    ShellPages::setSaleSavingTest([] { return true; });
    ApplicationHelpScreen* page = openHelpFromTheDrawer();
    ASSERT_TRUE(page);
    pressKeyOn(page->resumeButton(), Qt::Key_Space);
    EXPECT_TRUE(waitUntil([] {
        const TopBarNoticePtr notice = frontNotice().current();
        return notice && notice->message == u"انتظر اكتمال العملية الحالية ثم ابدأ التجربة"_s;
    }));
    EXPECT_FALSE(shell->pageStack()->top());
    EXPECT_FALSE(coach.running());
    ShellPages::setSaleSavingTest({});

    // The press on resume closed the earlier page, so the page is opened anew and the old pointer
    // replaced.
    page = openHelpFromTheDrawer();
    ASSERT_TRUE(page);
    EXPECT_TRUE(coach.drawerOpen() == false);
    ASSERT_TRUE(page->resumeButton()->isVisible());
    EXPECT_EQ(page->resumeButton()->text(), u"متابعة التجربة — أضف أول منتج داخل القسم"_s);
    EXPECT_LE(page->resumeButton()->sizeHint().width(), page->resumeButton()->width()) << "not clipped";
    saveScreenshot(shell.get(), u"application_help_resume"_s);
    pressKeyOn(page->resumeButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([this, &coach] { return coach.running() && !shell->pageStack()->top(); }));
    EXPECT_EQ(coach.training().task(), TrainingTask::product);
    EXPECT_EQ(coach.training().refs.value(u"categoryName"_s), u"جرابات"_s);

    // Restart from the page begins at the first task again.
    page = openHelpFromTheDrawer();
    ASSERT_TRUE(page);
    pressKeyOn(page->restartButton(), Qt::Key_Space);
    // The coach was already running at the product task, so running() alone would prove nothing;
    // the stage going back to 0 shows the restart.
    ASSERT_TRUE(waitUntil([this, &coach] { return !shell->pageStack()->top() && coach.training().stage == 0; }));
    EXPECT_TRUE(coach.running());
}
