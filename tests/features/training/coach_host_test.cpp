#include "app/tavlem_settings_drawer.h"
#include "app/tavlem_shell.h"
#include "features/training/coach_arrow.h"
#include "features/training/real_first_use_host.h"
#include "local_db/tavlem_local_database.h"
#include "models/user_permissions.h"
#include "services/guided_task_events.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "support/training_records.h"
#include "training/application_help_preferences.h"
#include "training/real_first_use_controller.h"
#include "ui/help/guided_target_registry.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "utils/app_preferences.h"

#include <QApplication>
#include <QDir>
#include <QLineF>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Qt::Literals::StringLiterals;

TEST(CoachLayoutTest, TheCardSitsWhereTheLayerTheKeyboardAndTheTargetLeaveRoom) {
    struct Case {
        const char* name;
        CoachLayoutInput input;
        bool drawn;
        bool compact;
        QRect card;
    };
    const QSize window(1280, 800);
    const Case cases[] = {
        {"centred", {window}, true, false, QRect(470, 264, 340, 272)},
        {"keyboard up: compact, 150 above it", {window, 300}, true, true, QRect(12, 350, 210, 54)},
        {"minimised", {window, 0, true}, true, true, QRect(12, 650, 210, 54)},
        {"230 wide: no coach", {QSize(230, 800)}, false, false, QRect()},
        {"too low for the full card", {QSize(1280, 239)}, false, false, QRect()},
        {"too low even compact", {QSize(1280, 300), 215}, false, true, QRect()},
        {"covering the target: above it", {window, 0, false, QRect(600, 380, 80, 40)}, true, false, QRect(470, 90, 340, 272)},
        {"no room above: below it", {QSize(1280, 500), 0, false, QRect(600, 150, 80, 40)}, true, false, QRect(470, 208, 340, 272)},
        {"room neither side: at the top", {QSize(1280, 420), 0, false, QRect(600, 150, 80, 60)}, true, false, QRect(470, 12, 340, 272)},
        {"a target clear of the card moves nothing", {window, 0, false, QRect(20, 20, 80, 40)}, true, false, QRect(470, 264, 340, 272)},
        {"dragged past the lower left", {window, 0, false, std::nullopt, QPoint(-50, 900)}, true, false, QRect(8, 520, 340, 272)},
        {"dragged past the upper right, over a target", {window, 0, false, QRect(940, 10, 50, 50), QPoint(2000, -5)}, true, false,
         QRect(932, 8, 340, 272)},
    };
    for (const Case& c : cases) {
        const CoachLayout layout = coachLayout(c.input);
        EXPECT_EQ(layout.drawn, c.drawn) << c.name;
        if (!c.drawn) continue;
        EXPECT_EQ(layout.compact, c.compact) << c.name;
        EXPECT_EQ(layout.card, c.card) << c.name;
    }
}

TEST(CoachLayoutTest, TheArrowRunsFromTheCardEdgeToTheTargetAndBreathes) {
    const QRect card(470, 264, 340, 272);
    const QRect target(1100, 700, 60, 40);
    for (const double progress : {0.0, 0.25, 0.75}) {
        const auto shape = CoachArrow::shapeFor({target, card, progress});
        ASSERT_TRUE(shape) << progress;
        EXPECT_FALSE(QRectF(card).contains(shape->start)) << "starts outside the card";
        EXPECT_LT(QLineF(shape->start, QRectF(card).center()).length(), QLineF(shape->end, QRectF(card).center()).length());
        EXPECT_TRUE(QRectF(target).contains(shape->end)) << "ends inside the target, " << progress;
        // The tip lies 7 + 5 sin(2πt) short of the target's centre.
        EXPECT_NEAR(QLineF(shape->end, QRectF(target).center()).length(), 7 + 5 * std::sin(2 * std::numbers::pi * progress), 0.01);
    }
    EXPECT_FALSE(CoachArrow::shapeFor({QRect(500, 300, 100, 50), QRect(500, 300, 100, 50), 0})) << "same centres: no arrow";
}

// The application's shell with the coach host and the keyboard host, over a fresh local database at 1280x800.
class CoachHostShellTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        TavlemLocalDatabase::instance().openedDatabase();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        QCoro::waitFor(SharedDeviceAccountService::instance().initializeForShop(
            "shop-1", {.refreshBasePermissions = true, .syncRemote = false}));
    }
    void TearDown() override {
        shell.reset();
        TempAppDirTest::TearDown();
    }
    // The training offered at start, at `task`.
    void startAt(TrainingTask task) {
        ApplicationHelpPreferences::load().saveProgress(trainingRecordAt(task).toJson());
        shell = std::make_unique<TavlemShell>();
        coachHost = new RealFirstUseHost(shell.get());
        keys = new KeyboardNavigationHost(shell.get());
        shell->resize(1280, 800);
        shell->show();
        shell->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
        ASSERT_TRUE(waitUntil([this] { return coach().running() && card()->isVisible(); })) << "offered at start and shown";
    }
    static RealFirstUseController& coach() { return RealFirstUseController::instance(); }
    RealFirstUseCard* card() const { return coachHost->card(); }
    template <typename T = QPushButton>
    T* cardPart(const QString& name) const {
        return card() ? card()->findChild<T*>(name) : nullptr;
    }
    QString cardText(const QString& name) const {
        auto* label = cardPart<QLabel>(name);
        return label && label->isVisible() ? label->text() : QString();
    }
    void press(Qt::Key key) {
        QWidget* modal = QApplication::activeModalWidget();
        QTest::keyClick(modal ? modal->windowHandle() : shell->windowHandle(), key);
        processEvents();
    }
    // The arrow's target in the layer equals the registry's rectangle of `id`, and its tip lies in it.
    void expectArrowAt(const QString& id) const {
        const std::optional<QRect> global = GuidedTargetRegistry::instance().rect(id);
        ASSERT_TRUE(global) << id.toStdString();
        const QRect target = global->translated(-card()->parentWidget()->mapToGlobal(QPoint(0, 0)));
        ASSERT_TRUE(coachHost->arrow()->isVisible());
        ASSERT_TRUE(coachHost->arrow()->state());
        EXPECT_EQ(coachHost->arrow()->state()->target, target) << id.toStdString();
        EXPECT_EQ(coachHost->arrow()->state()->card, card()->geometry());
        const auto shape = CoachArrow::shapeFor(*coachHost->arrow()->state());
        ASSERT_TRUE(shape);
        EXPECT_TRUE(QRectF(target).adjusted(-1, -1, 1, 1).contains(shape->end)) << id.toStdString();
        EXPECT_FALSE(card()->geometry().intersects(target.adjusted(-10, -10, 10, 10))) << "the card leaves the target clear";
    }
    CoachWindowButton* windowButton(const QString& label) const {
        for (CoachWindowButton* button : card()->findChildren<CoachWindowButton*>())
            if (button->accessibleName() == label) return button;
        return nullptr;
    }
    void breakPreferences() {
        QFile::remove(AppPreferences::filePath());
        QDir().mkpath(AppPreferences::filePath());
    }
    void mendPreferences() { QDir().rmdir(AppPreferences::filePath()); }

    std::unique_ptr<TavlemShell> shell;
    RealFirstUseHost* coachHost = nullptr;
    KeyboardNavigationHost* keys = nullptr;
};

TEST_F(CoachHostShellTest, TheCardPointsAtTheNextControlAndTheKeysWalkTheTaskOnThroughAFailedSave) {
    startAt(TrainingTask::category);
    EXPECT_EQ(cardText(u"real-coach-stage"_s), u"المهمة 2 من 15"_s);
    EXPECT_EQ(cardText(u"real-coach-title"_s), TrainingTaskInfo::of(TrainingTask::category).title);
    EXPECT_EQ(cardText(u"real-coach-explanation"_s), TrainingTaskInfo::of(TrainingTask::category).explanation);
    EXPECT_EQ(cardText(u"real-coach-instruction"_s), u"اذهب إلى صفحة المخزون من الشريط السفلي."_s);
    EXPECT_EQ(card()->size(), QSize(340, 272));
    expectArrowAt(u"coach.nav.inventory"_s);
    EXPECT_EQ(coachHost->pulse()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(coachHost->pulse()->duration(), RealFirstUseHost::kPulseMs);
    EXPECT_FALSE(cardPart(u"real-coach-next"_s)->isVisible()) << "nothing to move on to before the task is done";
    saveScreenshot(shell.get(), u"coach_category"_s);

    // The category is saved while the device cannot keep the progress.
    breakPreferences();
    GuidedTaskEvents::instance().emitEvent(GuidedTaskEventType::categoryCreated, {{u"name"_s, u"جرابات"_s}});
    ASSERT_TRUE(waitUntil([this] { return cardPart(u"real-coach-save"_s)->isVisible(); }));
    EXPECT_EQ(cardText(u"real-coach-save-error"_s), QString::fromUtf8(RealFirstUseController::kSaveErrorText));
    EXPECT_FALSE(cardPart(u"real-coach-next"_s)->isVisible()) << "no moving on until the progress is kept";
    processEvents();
    EXPECT_EQ(keys->selected(), static_cast<QWidget*>(cardPart(u"real-coach-save"_s))) << "the keys start on the retry";

    press(Qt::Key_Return);
    EXPECT_TRUE(cardPart(u"real-coach-save"_s)->isVisible()) << "still failing: the error stays";
    EXPECT_EQ(coach().training().task(), TrainingTask::category);

    mendPreferences();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return cardPart(u"real-coach-next"_s)->isVisible(); }));
    EXPECT_FALSE(cardPart(u"real-coach-save"_s)->isVisible());
    EXPECT_EQ(cardPart(u"real-coach-next"_s)->text(), u"التالي"_s);
    EXPECT_EQ(cardText(u"real-coach-instruction"_s), u"تم حفظ قسم «جرابات» فعليًا. الخطوة التالية إضافة منتج داخله."_s);
    processEvents();
    EXPECT_EQ(keys->selected(), static_cast<QWidget*>(cardPart(u"real-coach-next"_s)));

    // Esc goes back on the page, never out of the training.
    press(Qt::Key_Escape);
    EXPECT_TRUE(coach().running());
    EXPECT_TRUE(card()->isVisible());

    press(Qt::Key_Return);
    ASSERT_EQ(coach().training().task(), TrainingTask::product);
    EXPECT_EQ(cardText(u"real-coach-stage"_s), u"المهمة 3 من 15"_s);
    EXPECT_FALSE(cardPart(u"real-coach-next"_s)->isVisible());
    EXPECT_EQ(ApplicationHelpPreferences::load().progress().value_or(QJsonObject()).value(u"stage"_s).toInt(), 2)
        << "the move on is kept on the device";
}

TEST_F(CoachHostShellTest, TheCardStaysOverSheetsAndTheDrawerAndGivesWayToDialogsAndTours) {
    startAt(TrainingTask::category);

    // A sheet: the card lies above it and its buttons join the sheet's keys; Esc closes the sheet, not the training.
    QPointer<QWidget> sheetContent;
    showTavlemModalBottomSheet(shell.get(), [&sheetContent](TavlemBottomSheet*) {
        auto* content = new QPushButton(u"زر الورقة"_s);
        sheetContent = content;
        return content;
    });
    ASSERT_TRUE(waitUntil([&sheetContent] { return sheetContent && sheetContent->isVisible(); }));
    EXPECT_TRUE(waitUntil([this] {
        QWidget* onTop = shell->childAt(card()->geometry().center());
        return onTop == card() || card()->isAncestorOf(onTop);
    })) << "the card lies above the sheet";
    const QList<KeyboardTarget> targets = keys->targets();
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(), [this](const KeyboardTarget& t) { return t.widget == cardPart(u"real-coach-tasks"_s); }));
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(), [&sheetContent](const KeyboardTarget& t) { return t.widget == sheetContent; }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&sheetContent] { return !sheetContent; }));
    EXPECT_TRUE(coach().running());
    EXPECT_TRUE(card()->isVisible());

    // The drawer covers the window: the card moves into it and points at its close button.
    press(Qt::Key_F3);
    ASSERT_TRUE(waitUntil([this] { return shell->drawer() && card()->window() == shell->drawer() && card()->isVisible(); }));
    EXPECT_EQ(cardText(u"real-coach-instruction"_s), u"أغلق القائمة الجانبية ثم اتبع السهم لاستكمال المهمة الحالية."_s);
    expectArrowAt(u"coach.drawer.close"_s);
    saveScreenshot(shell->drawer(), u"coach_drawer"_s);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return !shell->drawer() && card() && card()->window() == shell.get() && card()->isVisible(); }));
    expectArrowAt(u"coach.nav.inventory"_s);

    // The task list (a dialog of the coach): neither card nor arrow, and the pulse stops.
    cardPart(u"real-coach-tasks"_s)->click();
    ASSERT_TRUE(waitUntil([] { return coach().presenting(); }));
    processEvents();
    EXPECT_FALSE(card()->isVisible());
    EXPECT_FALSE(coachHost->arrow()->isVisible());
    EXPECT_NE(coachHost->pulse()->state(), QAbstractAnimation::Running);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return !coach().presenting() && card()->isVisible(); }));
    EXPECT_EQ(coachHost->pulse()->state(), QAbstractAnimation::Running);

    // A page tour hides the coach until it ends.
    shell->startPageHelp();
    ASSERT_TRUE(waitUntil([] { return coach().pageHelpActive(); }));
    processEvents();
    EXPECT_FALSE(card()->isVisible());
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return !coach().pageHelpActive() && card()->isVisible(); }));
}

TEST_F(CoachHostShellTest, TheCardShrinksAndIsDraggedWithinTheWindowUntilTheNextTask) {
    startAt(TrainingTask::category);
    windowButton(u"تصغير الإرشاد"_s)->click();
    processEvents();
    EXPECT_TRUE(coachHost->minimized());
    EXPECT_EQ(card()->geometry(), QRect(12, 650, 210, 54));
    EXPECT_EQ(cardText(u"real-coach-stage-compact"_s), u"المهمة 2 من 15"_s);
    windowButton(u"توسيع الإرشاد"_s)->click();
    processEvents();
    EXPECT_FALSE(coachHost->minimized());
    EXPECT_EQ(card()->size(), QSize(340, 272));

    // Dragged far past the lower right corner: kept 8 px inside.
    const QPoint grab(170, 20);
    QTest::mousePress(card(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(card(), grab + QPoint(2000, 2000));
    QTest::mouseRelease(card(), Qt::LeftButton, {}, grab + QPoint(2000, 2000));
    processEvents();
    EXPECT_EQ(card()->geometry(), QRect(1280 - 340 - 8, 800 - 272 - 8, 340, 272));
    EXPECT_EQ(coachHost->cardOffset(), card()->pos());

    // Until "التالي" moves on: then it is placed afresh.
    GuidedTaskEvents::instance().emitEvent(GuidedTaskEventType::categoryCreated, {{u"name"_s, u"جرابات"_s}});
    ASSERT_TRUE(waitUntil([this] { return cardPart(u"real-coach-next"_s)->isVisible(); }));
    EXPECT_EQ(card()->pos(), *coachHost->cardOffset()) << "the dragged place stays while the task ends";
    processEvents();
    EXPECT_EQ(keys->selected(), static_cast<QWidget*>(cardPart(u"real-coach-next"_s)));
    press(Qt::Key_Return);
    ASSERT_EQ(coach().training().task(), TrainingTask::product);
    EXPECT_FALSE(coachHost->cardOffset());
}
