/*
 * Puts the coach's card and arrow over a full application window and checks where they sit, what
 * they leave clear and who receives the keys. A test saves a training record, startWith builds the
 * window and waits for the card, and then events, clicks and key presses go in. Results are read
 * from the coach controller, the card's labels, the keyboard host and the target registry. The
 * registry ties these together: a help target id leads the coach and the test helpers to the same
 * control. Registry rectangles are global and the card's are relative to its parent, so the
 * helpers convert before comparing.
 */
#include "app/feature_dependencies.h"
#include "app/repository_registry.h"
#include "app/root_services.h"
#include "app/shell_pages.h"
#include "app/tavlem_settings_drawer.h"
#include "app/tavlem_shell.h"
#include "features/inventory/inventory_products_controller.h"
#include "features/inventory/inventory_screen.h"
#include "features/maintenance/maintenance_screen.h"
#include "features/pos/pos_catalogue.h"
#include "features/pos/sale_action_sheet.h"
#include "features/statistics/liquidity/liquidity_balance_sheet.h"
#include "features/training/coach_arrow.h"
#include "features/training/real_first_use_host.h"
#include "local_db/local_category_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "models/category_model.h"
#include "models/user_permissions.h"
#include "repositories/category_repository.h"
#include "repositories/customer_repository.h"
#include "repositories/maintenance_repository.h"
#include "repositories/product_repository.h"
#include "repositories/purchase_repository.h"
#include "repositories/resource_repository.h"
#include "repositories/warehouse_repository.h"
#include "services/cups_print_backend.h"
#include "services/guided_task_events.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "support/await_task.h"
#include "support/no_printers_drawer_channel.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "support/training_records.h"
#include "training/application_help_preferences.h"
#include "training/real_first_use_controller.h"
#include "ui/help/guided_target_registry.h"
#include "ui/help/page_help_tours.h"
#include "ui/help/sheet_help_body.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_preferences.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

// The application's window at 1280x800 over a fresh local database, laid out as the application lays it: the
// shell inside the notice host (where sheets open), the coach host and the keyboard host over the whole window.
class CoachHostShellTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemTheme::installLight(*qApp);
        TavlemLocalDatabase::instance().openedDatabase();
        // waitFor turns the event loop until the coroutine ends, so the shop context is complete
        // before the accounts of the same shop are set up.
        QCoro::waitFor(ShopContext::instance().setContext(u"boss-1"_s, u"shop-1"_s, u"محل النور"_s,
                                                          UserPermissions::fullAccess()));
        QCoro::waitFor(SharedDeviceAccountService::instance().initializeForShop(
            "shop-1", {.refreshBasePermissions = true, .syncRemote = false}));
        // The feature pages the coach leads to, over the local stores.
        registry.registerLocalEntries(root.outbox, root.cashDrawer, root.pullers);
        // ShellPages keeps the factories outside the fixture and they capture this, so TearDown
        // has to replace them. They look up repositories when a page is built, which is why the
        // registry is filled first.
        ShellPages::setPageFactory(u"maintenance"_s, [this](QWidget* parent) -> QWidget* {
            return new MaintenanceScreen(registry.find<MaintenanceRepository>(), auditActorSource(root.auditLog),
                                         root.printRouter, parent);
        });
        ShellPages::setPageFactory(u"inventory"_s, [this](QWidget* parent) -> QWidget* {
            return new InventoryScreen(registry.inventoryDependencies(root.printRouter), inventoryShop(), parent);
        });
    }
    // The window goes first because its pages use the registry and root. Clearing the factories
    // afterwards keeps a later test from calling into a destroyed fixture. The raw pointers shell,
    // coachHost and keys are not valid once the window is gone.
    void TearDown() override {
        window.reset();
        for (const QString& page : {u"maintenance"_s, u"inventory"_s}) ShellPages::setPageFactory(page, nullptr);
        TempAppDirTest::TearDown();
    }
    // The training offered at start, at `task`.
    void startAt(TrainingTask task) { startWith(trainingRecordAt(task)); }
    // The record is saved before the shell is built, because the training offered at start is
    // taken from it. Change the record before calling this, not after.
    void startWith(const FirstUseTraining& record) {
        ApplicationHelpPreferences::load().saveProgress(record.toJson());
        window = std::make_unique<QWidget>();
        window->setLayoutDirection(Qt::RightToLeft);
        services.publishOn(window.get());
        auto* pages = new QWidget;
        (new QVBoxLayout(pages))->setContentsMargins(0, 0, 0, 0);
        shell = new TavlemShell(root, pages);
        pages->layout()->addWidget(shell);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new TopBarNoticeHost(pages));
        // The coach host gets the targets and tours of the same services object that is published
        // on the window, so an id registered by a page is the id the coach looks up.
        coachHost = new RealFirstUseHost(window.get(),
                                         {.coach = root.coach, .targets = services.targets, .tours = services.tours});
        keys = new KeyboardNavigationHost(window.get());
        window->resize(1280, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // A running controller does not yet mean a card on show, and the tests read the card's
        // geometry next, so both are waited for.
        ASSERT_TRUE(waitUntil([this] { return coach().running() && card()->isVisible(); }))
            << "offered at start and shown";
    }
    RealFirstUseController& coach() { return root.coach; }
    // Asked of the host at each use, because the card changes windows when the drawer opens and
    // closes. Waits that span such a move check it for null.
    RealFirstUseCard* card() const { return coachHost->card(); }
    template <typename T = QPushButton>
    T* cardPart(const QString& name) const {
        return card() ? card()->findChild<T*>(name) : nullptr;
    }
    // A hidden or missing label reads as an empty string, so comparing with a text also proves
    // that the label is visible.
    QString cardText(const QString& name) const {
        auto* label = cardPart<QLabel>(name);
        return label && label->isVisible() ? label->text() : QString();
    }
    QWindow* keyWindow() const {
        QWidget* modal = QApplication::activeModalWidget();
        return modal ? modal->windowHandle() : window->windowHandle();
    }
    // The key goes to the window that would get it from a real keyboard, so the keyboard host can
    // act on it. Pending events run before returning, so that checks see their effect.
    void press(Qt::Key key) {
        QTest::keyClick(keyWindow(), key);
        processEvents();
    }
    // Types `text` key by key into whatever the window gives the keys to.
    void type(const QString& text) {
        for (const QChar c : text) {
            // Digits carry their own key code, so 7 becomes Key_0 + 7, which is Key_7. Other
            // characters, Arabic letters among them, go as Key_unknown and are carried by the
            // event's text.
            const Qt::Key key = c.isDigit() ? Qt::Key(Qt::Key_0 + c.digitValue()) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, keyWindow(), key, QString(c), Qt::NoModifier);
        }
        processEvents();
    }
    // The shell selects by position, so the key is looked up among the pages shown now. A key that
    // is not shown gives -1, so pass one the shell has.
    void showPage(const char* key) { shell->selectPage(int(shell->shownPageKeys().indexOf(QString::fromLatin1(key)))); }
    // Enter on the control of help target `id`, once the arrows have brought the selection to it.
    void pressTarget(const char* id) {
        GuidedTargetRegistry& registry = services.targets;
        ASSERT_TRUE(waitUntil([&] { return registry.mounted(QString::fromLatin1(id)); })) << id;
        // Preselecting stands in for the arrow keys. The events run before Enter so that the
        // selection is in place when the key arrives.
        KeyboardNavigationHost::preselect(registry.keyFor(QString::fromLatin1(id)));
        processEvents();
        press(Qt::Key_Return);
    }
    // The field of help target `id`, selected as the arrows would select it; null when it does not show up.
    QLineEdit* selectField(const char* id) {
        GuidedTargetRegistry& registry = services.targets;
        // The card has to be visible as well, so that the typing tests run with the coach over the
        // sheet.
        if (!waitUntil([&] { return registry.mounted(QString::fromLatin1(id)) && card()->isVisible(); }))
            return nullptr;
        QWidget* target = registry.keyFor(QString::fromLatin1(id));
        // A target may be the line edit itself or a wrapper around one; in a wrapper the first
        // line edit found is taken.
        auto* field = qobject_cast<QLineEdit*>(target);
        if (!field) field = target->findChild<QLineEdit*>();
        if (!field) return nullptr;
        KeyboardNavigationHost::preselect(field);
        processEvents();
        return field;
    }
    // The arrow's target in the layer equals the registry's rectangle of `id`, and its tip lies in it.
    void expectArrowAt(const QString& id) const {
        const std::optional<QRect> global = services.targets.rect(id);
        ASSERT_TRUE(global) << id.toStdString();
        // The registry gives global coordinates and the arrow uses those of the card's parent, so
        // the parent's global origin is taken off. With the parent at (100, 50), a control at
        // (130, 90) ends up at (30, 40).
        const QRect target = global->translated(-card()->parentWidget()->mapToGlobal(QPoint(0, 0)));
        ASSERT_TRUE(coachHost->arrow()->isVisible());
        ASSERT_TRUE(coachHost->arrow()->state());
        EXPECT_EQ(coachHost->arrow()->state()->target, target) << id.toStdString();
        EXPECT_EQ(coachHost->arrow()->state()->card, card()->geometry());
        const auto shape = CoachArrow::shapeFor(*coachHost->arrow()->state());
        ASSERT_TRUE(shape);
        // The tip is a point with fractions, so one pixel of slack is allowed around the target.
        // The card has to keep 10 px away from the same rectangle.
        EXPECT_TRUE(QRectF(target).adjusted(-1, -1, 1, 1).contains(shape->end)) << id.toStdString();
        EXPECT_FALSE(card()->geometry().intersects(target.adjusted(-10, -10, 10, 10)))
            << "the card leaves the target clear";
        expectCardCoversNoControl(id);
    }
    // No control the keys reach (the target's save button among them) lies under the card.
    void expectCardCoversNoControl(const QString& context) const {
        const QWidget* layer = card()->parentWidget();
        for (const KeyboardTarget& t : keys->targets()) {
            // The card's own buttons are skipped, as are controls in other windows, whose
            // positions mean nothing in this layer.
            if (!t.widget || card()->isAncestorOf(t.widget) || t.widget->window() != layer->window()) continue;
            // Key target rectangles are relative to their window, so they go through global
            // coordinates to the layer. toAlignedRect rounds outwards, so a control covered by a
            // fraction of a pixel still counts.
            const QRect control = t.rect.toAlignedRect().translated(t.widget->window()->mapToGlobal(QPoint(0, 0)) -
                                                                    layer->mapToGlobal(QPoint(0, 0)));
            EXPECT_FALSE(card()->geometry().intersects(control))
                << context.toStdString() << ": the card covers " << t.label().toStdString();
        }
    }
    // The buttons are told apart by their accessible name, which changes between shrink and
    // expand. The result is null when the card does not show that button in its present form.
    CoachWindowButton* windowButton(const QString& label) const {
        for (CoachWindowButton* button : card()->findChildren<CoachWindowButton*>())
            if (button->accessibleName() == label) return button;
        return nullptr;
    }
    // A directory at the file's path makes saving fail until mendPreferences removes it. The file
    // is removed first because mkpath fails where a file stands.
    void breakPreferences() {
        QFile::remove(AppPreferences::filePath());
        QDir().mkpath(AppPreferences::filePath());
    }
    // rmdir removes just an empty directory, which is what breakPreferences left. Call it before a
    // save is meant to succeed.
    void mendPreferences() { QDir().rmdir(AppPreferences::filePath()); }

    NoPrintersDrawerChannel drawerChannel;
    CupsPrintBackend printBackend;
    // root takes the two members above by reference and the registry is filled from root, so this
    // order of declaration must stay. Members are destroyed in reverse, which would take services
    // before window; TearDown avoids that by resetting the window itself.
    RootServices root{drawerChannel, printBackend};
    RepositoryRegistry registry;
    std::unique_ptr<QWidget> window;
    TestWindowServices services;
    // These three are not owned here: they live in the widget tree of window and are set anew by
    // startWith.
    TavlemShell* shell = nullptr;
    RealFirstUseHost* coachHost = nullptr;
    KeyboardNavigationHost* keys = nullptr;
};

// Follows one task from its first hint to the next task, with the save failing twice on the way.
// The preferences are broken before the event and mended between two presses of the retry button,
// so the selection has to stay on that button throughout.
TEST_F(CoachHostShellTest, TheCardPointsAtTheNextControlAndTheKeysWalkTheTaskOnThroughAFailedSave) {
    startAt(TrainingTask::category);
    EXPECT_EQ(cardText(u"real-coach-stage"_s), u"المهمة 2 من 15"_s);
    EXPECT_EQ(cardText(u"real-coach-title"_s), TrainingTaskInfo::of(TrainingTask::category).title);
    EXPECT_EQ(cardText(u"real-coach-explanation"_s), TrainingTaskInfo::of(TrainingTask::category).explanation);
    EXPECT_EQ(cardText(u"real-coach-instruction"_s), u"اذهب إلى صفحة المخزون من الشريط السفلي."_s);
    EXPECT_EQ(card()->size(), QSize(340, 272));
    const QScrollArea* texts = card()->textArea();
    EXPECT_FALSE(texts->verticalScrollBar()->isVisible()) << "the texts fit: no bar";
    // Checks the room as well as the bar: the height the texts ask for has to fit the visible
    // area, so a hidden scroll bar cannot mask cut-off text.
    EXPECT_LE(texts->widget()->sizeHint().height(), texts->viewport()->height());
    expectArrowAt(u"coach.nav.inventory"_s);
    EXPECT_EQ(coachHost->pulse()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(coachHost->pulse()->duration(), RealFirstUseHost::kPulseMs);
    EXPECT_FALSE(cardPart(u"real-coach-next"_s)->isVisible()) << "nothing to move on to before the task is done";
    saveScreenshot(window.get(), u"coach_category"_s);

    // The category is saved while the device cannot keep the progress.
    breakPreferences();
    // The event is what completes the task; no category is stored. The coach then tries to keep
    // the progress and meets the broken path.
    GuidedTaskEvents::instance().emitEvent(GuidedTaskEventType::categoryCreated, {{u"name"_s, u"جرابات"_s}});
    ASSERT_TRUE(waitUntil([this] { return cardPart(u"real-coach-save"_s)->isVisible(); }));
    EXPECT_EQ(cardText(u"real-coach-save-error"_s), QString::fromUtf8(RealFirstUseController::kSaveErrorText));
    processEvents();
    EXPECT_FALSE(texts->verticalScrollBar()->isVisible()) << "the error fits below the instruction";
    EXPECT_FALSE(cardPart(u"real-coach-next"_s)->isVisible()) << "no moving on until the progress is kept";
    // The selection moves to the new button in a later turn of the event loop, so the events run
    // before it is read.
    processEvents();
    EXPECT_EQ(keys->selected(), static_cast<QWidget*>(cardPart(u"real-coach-save"_s))) << "the keys start on the retry";

    // The path is still broken, so this retry fails too; the task must not change and the retry
    // button must remain for the next Enter.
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

    // Enter reaches the next button because Esc left the selection where it was.
    press(Qt::Key_Return);
    ASSERT_EQ(coach().training().task(), TrainingTask::product);
    EXPECT_EQ(cardText(u"real-coach-stage"_s), u"المهمة 3 من 15"_s);
    EXPECT_FALSE(cardPart(u"real-coach-next"_s)->isVisible());
    // The stored stage counts from zero, so the product task, shown as 3 of 15, is stored as 2.
    EXPECT_EQ(ApplicationHelpPreferences::load().progress().value_or(QJsonObject()).value(u"stage"_s).toInt(), 2)
        << "the move on is kept on the device";
}

// Takes the coach through what can open over the page. Sheets and the drawer keep the card in use,
// while the task list and the tours hide it together with the arrow and stop the pulse. Each part
// closes what it opened before the next begins, so the order matters.
TEST_F(CoachHostShellTest, TheCardStaysOverSheetsAndTheDrawerAndGivesWayToDialogsAndTours) {
    startAt(TrainingTask::category);

    // A sheet: the card lies above it and its buttons join the sheet's keys; Esc closes the sheet, not the training.
    QPointer<QWidget> sheetContent;
    // The QPointer turns null when the sheet destroys its content, which is how the test sees
    // below that Esc closed the sheet.
    showTavlemModalBottomSheet(shell, [&sheetContent](TavlemBottomSheet*) {
        auto* content = new QPushButton(u"زر الورقة"_s);
        sheetContent = content;
        return content;
    });
    ASSERT_TRUE(waitUntil([&sheetContent] { return sheetContent && sheetContent->isVisible(); }));
    EXPECT_TRUE(waitUntil([this] {
        // childAt returns the topmost child at that point, so a sheet lying over the card would be
        // found in its place. A null result fails the check as well, since the card is not an
        // ancestor of null.
        QWidget* onTop = window->childAt(card()->geometry().center());
        return onTop == card() || card()->isAncestorOf(onTop);
    })) << "the card lies above the sheet";
    // One list has to hold both the card's button and the sheet's, so that the arrows can move
    // between them.
    const QList<KeyboardTarget> targets = keys->targets();
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(),
                            [this](const KeyboardTarget& t) { return t.widget == cardPart(u"real-coach-tasks"_s); }));
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(),
                            [&sheetContent](const KeyboardTarget& t) { return t.widget == sheetContent; }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&sheetContent] { return !sheetContent; }));
    EXPECT_TRUE(coach().running());
    EXPECT_TRUE(card()->isVisible());

    // The drawer covers the window: the card moves into it and points at its close button.
    press(Qt::Key_F3);
    // The drawer is a window of its own, so a card left in the main window could not lie over it.
    // Comparing card()->window() proves that the card moved and is not just visible.
    ASSERT_TRUE(
        waitUntil([this] { return shell->drawer() && card()->window() == shell->drawer() && card()->isVisible(); }));
    EXPECT_EQ(cardText(u"real-coach-instruction"_s), u"أغلق القائمة الجانبية ثم اتبع السهم لاستكمال المهمة الحالية."_s);
    expectArrowAt(u"coach.drawer.close"_s);
    saveScreenshot(shell->drawer(), u"coach_drawer"_s);
    press(Qt::Key_Escape);
    // card() is checked for null here because the drawer that held the card is closing.
    ASSERT_TRUE(waitUntil(
        [this] { return !shell->drawer() && card() && card()->window() == window.get() && card()->isVisible(); }));
    expectArrowAt(u"coach.nav.inventory"_s);

    // The task list (a dialog of the coach): neither card nor arrow, and the pulse stops.
    cardPart(u"real-coach-tasks"_s)->click();
    ASSERT_TRUE(waitUntil([this] { return coach().presenting(); }));
    processEvents();
    EXPECT_FALSE(card()->isVisible());
    EXPECT_FALSE(coachHost->arrow()->isVisible());
    // The pulse may be paused or stopped; what counts is that it does not run while nothing is
    // shown.
    EXPECT_NE(coachHost->pulse()->state(), QAbstractAnimation::Running);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return !coach().presenting() && card()->isVisible(); }));
    EXPECT_EQ(coachHost->pulse()->state(), QAbstractAnimation::Running);

    // A page tour hides the coach until it ends.
    shell->startPageHelp();
    ASSERT_TRUE(waitUntil([this] { return coach().pageHelpActive(); }));
    processEvents();
    EXPECT_FALSE(card()->isVisible());
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return !coach().pageHelpActive() && card()->isVisible(); }));

    // So does a sheet's own tour, though the shell's page tour is not running.
    QPointer<SheetHelpBody> body;
    const std::function<QWidget*(TavlemBottomSheet*)> toured = [&body](TavlemBottomSheet*) -> QWidget* {
        body = new SheetHelpBody({{u"intro"_s, u"إضافة منتج"_s, u"شرح الإضافة."_s, {}, {}, {}}}, new QLabel(u"منتج"_s),
                                 {.frameTitle = u"إضافة منتج"_s});
        return body.data();
    };
    showTavlemModalBottomSheet(shell, toured);
    ASSERT_TRUE(waitUntil([&body] { return body && body->isVisible(); }));
    // The card is still visible with the sheet open, so it is the start of the tour below, and not
    // the sheet, that hides it.
    EXPECT_TRUE(card()->isVisible());
    body->controller()->start();
    processEvents();
    EXPECT_FALSE(card()->isVisible());
    EXPECT_FALSE(coachHost->arrow()->isVisible());
    EXPECT_NE(coachHost->pulse()->state(), QAbstractAnimation::Running);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return card()->isVisible(); }));
    EXPECT_TRUE(body && body->isVisible()) << "Esc ended the tour, not the sheet";
    EXPECT_EQ(coachHost->pulse()->state(), QAbstractAnimation::Running);
}

// Covers the two ways a user moves the card out of the way. A dragged place is held in cardOffset,
// which is empty while the host chooses the place, and it has to last until the task changes.
TEST_F(CoachHostShellTest, TheCardShrinksAndIsDraggedWithinTheWindowUntilTheNextTask) {
    startAt(TrainingTask::category);
    windowButton(u"تصغير الإرشاد"_s)->click();
    processEvents();
    EXPECT_TRUE(coachHost->minimized());
    // In its usual place the row starts 12 px from the left, and its lower edge at 650 + 54 = 704
    // leaves 96 px to the bottom of the 800 px window.
    EXPECT_EQ(card()->geometry(), QRect(12, 650, 210, 54));
    EXPECT_EQ(cardText(u"real-coach-stage-compact"_s), u"المهمة 2 من 15"_s);
    windowButton(u"توسيع الإرشاد"_s)->click();
    processEvents();
    EXPECT_FALSE(coachHost->minimized());
    EXPECT_EQ(card()->size(), QSize(340, 272));

    // Dragged far past the lower right corner: kept 8 px inside.
    const QPoint grab(170, 20);
    // The events go straight to the card, with positions relative to it. The target lies 2000 px
    // further each way, far outside the window, so the limit is what decides the result.
    QTest::mousePress(card(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(card(), grab + QPoint(2000, 2000));
    QTest::mouseRelease(card(), Qt::LeftButton, {}, grab + QPoint(2000, 2000));
    processEvents();
    // The corner comes to x = 1280 - 340 - 8 = 932 and y = 800 - 272 - 8 = 520.
    EXPECT_EQ(card()->geometry(), QRect(1280 - 340 - 8, 800 - 272 - 8, 340, 272));
    EXPECT_EQ(coachHost->cardOffset(), card()->pos());

    // Until "التالي" moves on: then it is placed afresh.
    GuidedTaskEvents::instance().emitEvent(GuidedTaskEventType::categoryCreated, {{u"name"_s, u"جرابات"_s}});
    ASSERT_TRUE(waitUntil([this] { return cardPart(u"real-coach-next"_s)->isVisible(); }));
    // Finishing the task changes the card's content, and that must not place it afresh.
    EXPECT_EQ(card()->pos(), *coachHost->cardOffset()) << "the dragged place stays while the task ends";
    processEvents();
    EXPECT_EQ(keys->selected(), static_cast<QWidget*>(cardPart(u"real-coach-next"_s)));
    press(Qt::Key_Return);
    ASSERT_EQ(coach().training().task(), TrainingTask::product);
    // An empty offset means that the host is choosing the card's place again.
    EXPECT_FALSE(coachHost->cardOffset());
}

// The minimised row keeps off the invoice's buttons at the lower left, the confirm button disabled while
// the cart is empty among them; an arrow from them goes on over the page, and past the page's edge to the row.
TEST_F(CoachHostShellTest, TheMinimisedRowLeavesTheButtonsAtTheLowerLeftAndTakesOnlyKeysPastThePagesEdge) {
    startAt(TrainingTask::category);
    auto* clear = new QPushButton(u"تفريغ"_s, window.get());
    // The row's usual place is x 12 to 222 and y 650 to 704. This button begins at (18, 668),
    // inside that area, and the confirm button begins at x = 68, so the row has to go elsewhere.
    clear->setGeometry(18, 668, 44, 40);
    auto* confirm = new QPushButton(u"تأكيد الفاتورة"_s, window.get());
    confirm->setGeometry(68, 668, 510, 40);
    // Being disabled takes the button out of reach of the keys, but the row has to leave it clear
    // all the same.
    confirm->setEnabled(false);
    auto* search = new QPushButton(u"بحث"_s, window.get());
    search->setGeometry(18, 300, 560, 40);
    for (QWidget* button : {clear, confirm, search}) button->show();
    windowButton(u"تصغير الإرشاد"_s)->click();
    processEvents();
    // Places the row again now, with the added buttons taken into account, so that the geometry
    // below is settled.
    coachHost->rebuild();
    ASSERT_TRUE(coachHost->minimized());
    for (const QWidget* button : {static_cast<QWidget*>(clear), static_cast<QWidget*>(confirm)})
        EXPECT_FALSE(card()->geometry().intersects(button->geometry())) << button->objectName().toStdString();
    EXPECT_EQ(card()->size(), QSize(210, 54));

    KeyboardNavigationHost::preselect(clear);
    // The preselection has to take effect before the arrow key, which starts from the selected
    // control.
    processEvents();
    press(Qt::Key_Up);
    EXPECT_EQ(keys->selected(), static_cast<QWidget*>(search)) << "over the row to the page's control above";
    KeyboardNavigationHost::preselect(clear);
    processEvents();
    press(Qt::Key_Left);
    // Asserted first because isAncestorOf gives false for null, which would hide that nothing was
    // selected.
    ASSERT_TRUE(keys->selected());
    EXPECT_TRUE(card()->isAncestorOf(keys->selected())) << "past the page's edge: the row";
    press(Qt::Key_Return);
    EXPECT_FALSE(coachHost->minimized());
}

// A control the keys reach under the card (a page's figures, a filter, where the selection falls when the
// card's button goes) is moved into sight by the card, whether selected or not.
TEST_F(CoachHostShellTest, TheCardLeavesTheControlsTheKeysReachInSight) {
    startAt(TrainingTask::category);
    // The place the host chose with nothing in the way; the last check expects the card to return
    // exactly here.
    const QRect centred = card()->geometry();
    auto* covered = new QPushButton(u"كل الحركات"_s, window.get());
    // Half of 240 by 30 is taken off the card's centre, so the button sits in the middle and lies
    // wholly under the 340 by 272 card.
    covered->setGeometry(QRect(centred.center() - QPoint(120, 15), QSize(240, 30)));
    covered->show();
    press(Qt::Key_Down);
    // Selects a control, has the card placed again and reports whether the selection really landed
    // there, so a failed selection is not taken for a wrong placement.
    const auto select = [this](QWidget* control) {
        KeyboardNavigationHost::preselect(control);
        processEvents();
        coachHost->rebuild();
        return keys->selected() == control;
    };
    ASSERT_TRUE(select(covered));
    EXPECT_FALSE(card()->geometry().intersects(covered->geometry()));
    // The card has to make room by moving, not by shrinking.
    EXPECT_EQ(card()->size(), centred.size());
    // The selection is now back on the card's own button, and the control underneath still has to
    // stay clear.
    ASSERT_TRUE(select(cardPart(u"real-coach-tasks"_s)));
    EXPECT_FALSE(card()->geometry().intersects(covered->geometry()));
    covered->hide();
    processEvents();
    coachHost->rebuild();
    EXPECT_EQ(card()->geometry(), centred) << "back in the middle once nothing lies there";
}

// A sheet the coach points into, opened from the page its task leads to, and the field there the coach points at.
struct CoachedSheet {
    // Ends the test's name, so it must be unique in the suite and made of letters, digits and
    // underscores. It also names the screenshot.
    const char* name;
    TrainingTask task;
    // Copied into the record for each case; the cases of other tasks leave it at 0.
    int maintenanceStep;
    const char* page;
    const char* opener; // the control of the page that opens the sheet; empty: `open` does
    // Gets the page on show. A case that names no opener must set this, since calling an empty
    // std::function throws.
    std::function<void(QWidget* page)> open;
    const char* field;
    QString typed;
    // The four cases below expect their text to come through unchanged.
    QString expected; // the field's text after the typing
    bool asksFirst;   // typed text makes the sheet ask before it closes
};

// Adds the parameter to the shell fixture and keeps its set-up and helpers.
class CoachedSheetKeysTest : public CoachHostShellTest, public testing::WithParamInterface<CoachedSheet> {};

// The card lies over the sheet and takes the pointer, never the keys: the
// arrows bring the selection to the field the coach points at, typing goes
// into it, the first Esc leaves the field with its text, the second goes back
// from the sheet, and the training goes on through both.
TEST_P(CoachedSheetKeysTest, TypingReachesTheSheetsFieldAndEscClosesTheSheetNotTheTraining) {
    const CoachedSheet& c = GetParam();
    FirstUseTraining record = trainingRecordAt(c.task);
    record.maintenanceStep = c.maintenanceStep;
    startWith(record);
    showPage(c.page);
    if (*c.opener)
        pressTarget(c.opener);
    else
        c.open(shell->currentPage());
    QLineEdit* field = selectField(c.field);
    ASSERT_TRUE(field);
    // The sheet opened last is at the end of the list. The ancestor check then proves that the
    // field is in this sheet and not on the page beneath it.
    const QPointer<TavlemBottomSheet> sheet = TavlemBottomSheet::openSheets().last();
    ASSERT_TRUE(sheet && sheet->isAncestorOf(field));
    saveScreenshot(window.get(), u"coach_over_"_s + QString::fromLatin1(c.name));

    type(c.typed);
    EXPECT_TRUE(waitUntil([&] { return field->text() == c.expected; }))
        << c.name << ": " << field->text().toStdString();
    // selectField just selected the field; it was the typing itself that put it into editing,
    // without an Enter first.
    EXPECT_EQ(keys->editedField(), field) << c.name;
    EXPECT_TRUE(card()->isVisible());

    press(Qt::Key_Escape);
    EXPECT_FALSE(keys->editedField()) << c.name;
    EXPECT_EQ(field->text(), c.expected) << "Esc keeps the typed text, " << c.name;
    EXPECT_TRUE(sheet && sheet->isVisible()) << "the first Esc only leaves the field, " << c.name;

    press(Qt::Key_Escape);
    // The sheet has to survive the question. Esc answers it without giving up the text, so field
    // is still valid and can be read afterwards.
    if (c.asksFirst) {
        ASSERT_TRUE(waitUntil([] {
            QWidget* modal = QApplication::activeModalWidget();
            return modal && modal->objectName() == u"unsaved-changes-question"_s;
        })) << "the second Esc asks before the typed text goes, "
            << c.name;
        EXPECT_TRUE(sheet && sheet->isVisible());
        press(Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([] { return !QApplication::activeModalWidget(); }));
        EXPECT_EQ(field->text(), c.expected) << "nothing typed is lost, " << c.name;
    } else {
        // A closed sheet may be deleted or merely hidden, so either counts.
        EXPECT_TRUE(waitUntil([&sheet] { return !sheet || !sheet->isVisible(); }))
            << "the second Esc closes the sheet, " << c.name;
    }
    EXPECT_TRUE(coach().running());
    EXPECT_EQ(coach().training().task(), c.task);
    EXPECT_TRUE(waitUntil([this] { return card()->isVisible(); }));
}

// Two cases open their sheet through a control of the page and two through a call. The inventory
// sheet is the one expected to ask before it closes; the other three close on the second Esc even
// with text typed.
INSTANTIATE_TEST_SUITE_P(Sheets, CoachedSheetKeysTest,
                         testing::Values(CoachedSheet{"maintenance_receive_form",
                                                      TrainingTask::maintenance,
                                                      3,
                                                      "maintenance",
                                                      "maintenance.add",
                                                      {},
                                                      "form.name",
                                                      u"سامي"_s,
                                                      u"سامي"_s,
                                                      false},
                                         CoachedSheet{"inventory_add",
                                                      TrainingTask::category,
                                                      0,
                                                      "inventory",
                                                      "inventory.add",
                                                      {},
                                                      "add.category.name",
                                                      u"جرابات"_s,
                                                      u"جرابات"_s,
                                                      true},
                                         CoachedSheet{"drawer_balance", TrainingTask::opening, 0, "statistics", "",
                                                      [](QWidget* page) {
                                                          // The returned object is dropped when the lambda
                                                          // ends, and the sheet has to stay open for the
                                                          // typing that follows.
                                                          auto drawer = showLiquidityBalanceSheet(
                                                              page, {.events = &GuidedTaskEvents::instance()});
                                                          Q_UNUSED(drawer);
                                                      },
                                                      "liquidity.set", u"250"_s, u"250"_s, false},
                                         CoachedSheet{"sale", TrainingTask::fullSale, 0, "home", "",
                                                      [](QWidget* page) {
                                                          auto sale = showSaleActionBottomSheet(
                                                              page, PosCatalogue::kGoods, u"شاي"_s, 10, 5, 20);
                                                          Q_UNUSED(sale);
                                                      },
                                                      "sale.price", u"35"_s, u"35"_s, false}),
                         [](const testing::TestParamInfo<CoachedSheet>& info) { return std::string(info.param.name); });

// One move of a walk through the add sheet: the control the coach points at
// (none: not checked), then what the cashier does, on the control of `on`.
struct CoachMove {
    // Open selects the control and presses Enter, Click is a mouse press at its middle, and Choose
    // picks an entry of an open list with the arrows. None does nothing beyond waiting for the
    // control to be there.
    enum Act { Open, Click, Choose, None };
    // May name another control than on: in the wallet walk the arrow is at the amount while the
    // cashier opens the payment list.
    QString pointsAt;
    Act act;
    QString on;
};
struct AddSheetWalk {
    const char* name;
    TrainingTask task;
    // Played in order in one window, where each move relies on the tab, mode or list that the
    // moves before it opened.
    QList<CoachMove> moves; // "{wallet}" stands for the stored wallet's id
};

// GoogleTest finds this overload by argument-dependent lookup and prints the walk's name; without
// it a failing parameter would be shown as raw bytes.
void PrintTo(const AddSheetWalk& walk, std::ostream* out) { *out << walk.name; }

class CoachedAddSheetTest : public CoachHostShellTest, public testing::WithParamInterface<AddSheetWalk> {
protected:
    // The arrow points at the control of `id` now.
    bool pointsAt(const QString& id) const {
        // A missing rectangle, a missing arrow state or a hidden card counts as not pointing yet,
        // so this can be polled, unlike expectArrowAt, which fails at once.
        const std::optional<QRect> global = services.targets.rect(id);
        const auto state = coachHost->arrow()->state();
        return global && state && card()->isVisible() &&
               state->target == global->translated(-card()->parentWidget()->mapToGlobal(QPoint(0, 0)));
    }
    // An entry of an open list (a window of its own, above the layer) has the
    // arrow drawn over it again inside that window, above the entries.
    void expectArrowOverOpenList(const QString& id) const {
        QWidget* list = services.targets.keyFor(id)->window();
        // Targets that are not in a popup window need no second arrow, so for them the check ends
        // here.
        if (list->windowType() != Qt::Popup) return;
        CoachArrow* copy = coachHost->popupArrow();
        ASSERT_TRUE(copy && copy->parentWidget() == list && copy->isVisible() && copy->state()) << id.toStdString();
        // The copy is a child of the list, so both target and card are expected in the list's
        // coordinates.
        const QPoint origin = list->mapToGlobal(QPoint(0, 0));
        const QRect target = services.targets.rect(id)->translated(-origin);
        EXPECT_EQ(copy->state()->target, target);
        EXPECT_EQ(copy->state()->card,
                  card()->geometry().translated(card()->parentWidget()->mapToGlobal(QPoint(0, 0)) - origin));
        // The same area is drawn with the copy shown and then hidden; if the images match, the
        // arrow left nothing visible on the entry. The copy is shown again so that the walk goes
        // on unchanged.
        const QImage drawn = list->grab(target).toImage();
        copy->hide();
        const QImage bare = list->grab(target).toImage();
        copy->show();
        EXPECT_NE(drawn, bare) << id.toStdString() << ": the outline and the arrow's tip show over the entry";
    }
    // A press at the middle of the control of `id`, through whatever lies over it.
    void clickAt(const QString& id) {
        QWidget* target = services.targets.keyFor(id);
        ASSERT_TRUE(target) << id.toStdString();
        QWidget* top = target->window();
        const QPoint at = top->mapFromGlobal(services.targets.rect(id)->center());
        // Sent to the window and not to the target, so Qt gives the press to the topmost widget
        // there. A card lying in the way would take it and the walk would stop.
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
        processEvents();
    }
    // The open list's entry of `id` chosen with the arrows and Enter.
    void choose(const QString& id) {
        QWidget* mark = services.targets.keyFor(id);
        ASSERT_TRUE(mark) << id.toStdString();
        // The registered widget is a mark laid over the entry: its parent is the list's viewport
        // and the viewport's parent is the view. Its geometry is therefore already in the
        // coordinates that indexAt expects.
        auto* list = qobject_cast<QAbstractItemView*>(mark->parentWidget()->parentWidget());
        ASSERT_TRUE(list);
        const QModelIndex entry = list->indexAt(mark->geometry().center());
        ASSERT_TRUE(entry.isValid());
        // The limit of ten ends the loop when the selection does not get there, so the entry has
        // to lie at most ten steps below the current one.
        for (int i = 0; i < 10 && list->currentIndex() != entry; ++i) QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        processEvents();
    }
};

// The coach leads through the add sheet's tabs, modes and list entries: each
// move finds the control it points at, and the cashier's press there leads
// to the next hint.
TEST_P(CoachedAddSheetTest, TheArrowLeadsFromControlToControlAndThePressThereMovesOn) {
    const AddSheetWalk& walk = GetParam();
    // The wallet's id is known only once it is stored, so the walks write {wallet} and the loop
    // below fills it in.
    const QString walletId = awaitTask(registry.find<WalletRepository>()->add(u"فودافون كاش"_s));
    awaitTask(
        registry.find<CategoryRepository>()->upsertCategory({std::nullopt, u"جرابات"_s}, u"cat-1"_s, u"boss-1"_s));
    FirstUseTraining record = trainingRecordAt(walk.task);
    // Holds what the earlier tasks of the training would have recorded. All walks get the same
    // refs, though each uses just some of them.
    record.refs = {{u"walletId"_s, walletId}, {u"walletName"_s, u"فودافون كاش"_s}, {u"categoryName"_s, u"جرابات"_s}};
    startWith(record);
    showPage("inventory");
    for (const CoachMove& move : walk.moves) {
        // replace changes the string in place, so it works on a copy of the shared parameter. With
        // the id w1, coach.wallet.option.{wallet} becomes coach.wallet.option.w1.
        const QString at = QString(move.pointsAt).replace(u"{wallet}"_s, walletId);
        const QString on = QString(move.on).replace(u"{wallet}"_s, walletId);
        if (!at.isEmpty()) {
            // The failure text includes the card's instruction, which tells at which hint the walk
            // got stuck.
            ASSERT_TRUE(waitUntil([&] { return pointsAt(at); })) << walk.name << ": " << at.toStdString() << " / "
                                                                 << cardText(u"real-coach-instruction"_s).toStdString();
            EXPECT_FALSE(card()->geometry().intersects(coachHost->arrow()->state()->target.adjusted(-10, -10, 10, 10)))
                << walk.name << ": the card leaves " << at.toStdString() << " clear";
            expectArrowOverOpenList(at);
        }
        // The control to act on is waited for separately, since it need not be the one the arrow
        // points at.
        ASSERT_TRUE(waitUntil([&] { return services.targets.mounted(on); })) << walk.name << ": " << on.toStdString();
        switch (move.act) {
        case CoachMove::Open:
            // pressTarget reads its id as Latin-1, so a target with Arabic in its id cannot use
            // Open; the purchase walk's category entry uses Choose. The temporary byte array lives
            // until the call returns.
            pressTarget(on.toLatin1().constData());
            break;
        case CoachMove::Click:
            clickAt(on);
            break;
        case CoachMove::Choose:
            choose(on);
            break;
        case CoachMove::None:
            break;
        }
    }
}

// Two walks leave the shown path on purpose. In the wallet walk the payment list is opened while
// the arrow is at the amount, and the arrow has to follow into the list and come back. In the
// machine walk the second mode is pressed, and the next hint has to lead back to the first.
INSTANTIATE_TEST_SUITE_P(
    Walks, CoachedAddSheetTest,
    testing::Values(
        AddSheetWalk{"wallet_charge",
                     TrainingTask::walletFunding,
                     {{u"inventory.add"_s, CoachMove::Open, u"inventory.add"_s},
                      {u"coach.add.tab.wallet"_s, CoachMove::Click, u"coach.add.tab.wallet"_s},
                      {u"coach.add.wallet.second"_s, CoachMove::Click, u"coach.add.wallet.second"_s},
                      {u"add.wallet.select"_s, CoachMove::Open, u"add.wallet.select"_s},
                      {u"coach.wallet.option.{wallet}"_s, CoachMove::Choose, u"coach.wallet.option.{wallet}"_s},
                      {u"add.wallet.amount"_s, CoachMove::Open, u"add.wallet.payment"_s},
                      {u"coach.payment.cash"_s, CoachMove::Choose, u"coach.payment.cash"_s},
                      {u"add.wallet.amount"_s, CoachMove::None, u"add.wallet.amount"_s}}},
        AddSheetWalk{"purchase",
                     TrainingTask::purchase,
                     {{u"inventory.add"_s, CoachMove::Open, u"inventory.add"_s},
                      {u"coach.add.category.second"_s, CoachMove::Click, u"coach.add.category.second"_s},
                      {u"add.purchase.category"_s, CoachMove::Open, u"add.purchase.category"_s},
                      {u"coach.purchase.category.جرابات"_s, CoachMove::Choose, u"coach.purchase.category.جرابات"_s},
                      {u"add.purchase.name"_s, CoachMove::None, u"add.purchase.name"_s}}},
        AddSheetWalk{"machine",
                     TrainingTask::machine,
                     {{u"inventory.add"_s, CoachMove::Open, u"inventory.add"_s},
                      {u"coach.add.tab.machine"_s, CoachMove::Click, u"coach.add.tab.machine"_s},
                      {u"add.machine.name"_s, CoachMove::Click, u"coach.add.machine.second"_s},
                      {u"coach.add.machine.first"_s, CoachMove::Click, u"coach.add.machine.first"_s},
                      {u"add.machine.name"_s, CoachMove::None, u"add.machine.name"_s}}}),
    [](const testing::TestParamInfo<AddSheetWalk>& info) { return std::string(info.param.name); });

// The card over an open sheet leaves its title and the field the arrow points at clear.
TEST_F(CoachHostShellTest, TheCardLeavesTheOpenSheetsTitleAndTheTargetClear) {
    FirstUseTraining record = trainingRecordAt(TrainingTask::maintenance);
    record.maintenanceStep = 3; // the name field of the receive form
    startWith(record);
    showPage("maintenance");
    pressTarget("maintenance.add");
    ASSERT_TRUE(waitUntil([this] { return services.targets.mounted(u"form.name"_s) && card()->isVisible(); }));
    QLabel* title = nullptr;
    // The title has no id here, so it is found by its visible text; if several labels matched, the
    // last would be kept.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == u"إضافة جهاز صيانة"_s) title = label;
    ASSERT_TRUE(title);
    // mapTo needs the card's parent to be an ancestor of the title, which is so while the sheet
    // and the card share the main window.
    const QRect titleInLayer(title->mapTo(card()->parentWidget(), QPoint(0, 0)), title->size());
    // The card may take its place after the sheet has opened, so its geometry is read afresh at
    // each try.
    EXPECT_TRUE(waitUntil([&] { return !card()->geometry().intersects(titleInLayer); }))
        << "card " << card()->geometry().y() << ", title " << titleInLayer.y();
    // Beside the form, narrowed to the room there, rather than over its fields.
    EXPECT_EQ(card()->height(), 272);
    // The card may give up at most 40 of its usual 340 px in width, while its height stays at 272.
    EXPECT_GE(card()->width(), 300);
    // The coach scrolls the field into view first.
    EXPECT_TRUE(waitUntil([this] {
        // Scrolling moves the field, so its rectangle is read again at each try. expectArrowAt
        // below does not wait and needs the arrow to have caught up.
        const std::optional<QRect> field = services.targets.rect(u"form.name"_s);
        return field && coachHost->arrow()->state() &&
               coachHost->arrow()->state()->target ==
                   field->translated(-card()->parentWidget()->mapToGlobal(QPoint(0, 0)));
    }));
    expectArrowAt(u"form.name"_s);
    EXPECT_FALSE(card()->geometry().intersects(titleInLayer));
    saveScreenshot(window.get(), u"coach_over_receive_form"_s);
}

// Typing the product's name completes the form's fields the coach asks for: it
// waits with scrolling to the save button while the name is typed into, so the
// field and its keyboard frame stay in the sheet's view.
TEST_F(CoachHostShellTest, TheProductNameBeingTypedStaysInViewUnderTheCoach) {
    const QString id = LocalOutboxService::instance().generateUuidV4();
    // The category goes straight into the local store before the window is built. Its name has to
    // match the record's categoryName and the target id coach.category.Chargers used below.
    LocalCategoryStore::instance().upsertLocal(CategoryModel{id, u"Chargers"_s}, u"dev-0"_s, id, u"op-0"_s,
                                               u"shop-1"_s);
    FirstUseTraining record = trainingRecordAt(TrainingTask::product);
    record.refs.insert(u"categoryName"_s, u"Chargers"_s);
    startWith(record);
    showPage("inventory");
    pressTarget("coach.category.Chargers");
    pressTarget("products.add");
    QLineEdit* name = selectField("product.name");
    ASSERT_TRUE(name);
    TavlemBottomSheet* sheet = nullptr;
    // Climbs from the field to the nearest sheet around it, so the view checked is the one that
    // scrolls this field.
    for (QWidget* w = name->parentWidget(); w && !sheet; w = w->parentWidget())
        sheet = qobject_cast<TavlemBottomSheet*>(w);
    ASSERT_TRUE(sheet);
    type(u"شاحن"_s);
    ASSERT_TRUE(waitUntil([name] { return name->text() == u"شاحن"_s; })) << name->text().toStdString();
    QWidget* view = sheet->scrollArea()->viewport();
    // Long enough for a scroll to the save button to have run.
    waitUntil([] { return false; }, 800);
    // The field's rectangle is taken in viewport coordinates, where scrolling shifts it. contains
    // asks for the whole field, so one partly scrolled out fails.
    EXPECT_TRUE(view->rect().contains(QRect(name->mapTo(view, QPoint(0, 0)), name->size())))
        << "the field at " << name->mapTo(view, QPoint(0, 0)).y() << " in a view " << view->height() << " high";
    const KeyboardHighlightFrame* frame = keys->highlight();
    ASSERT_TRUE(frame && frame->isVisible());
    // Panel and frame are compared in the coordinates of the frame's parent, because the frame
    // need not be a child of the sheet.
    const QRect panel(sheet->panel()->mapTo(frame->parentWidget(), QPoint(0, 0)), sheet->panel()->size());
    EXPECT_TRUE(panel.contains(frame->geometry()))
        << "frame top " << frame->geometry().top() << ", sheet top " << panel.top();
}

// A press on the card (here: shrinking it) leaves the typing in the field it was in.
TEST_F(CoachHostShellTest, APressOnTheCardLeavesTheTypingInTheSheetsField) {
    FirstUseTraining record = trainingRecordAt(TrainingTask::maintenance);
    record.maintenanceStep = 4; // the phone field of the receive form
    startWith(record);
    showPage("maintenance");
    pressTarget("maintenance.add");
    QLineEdit* phone = selectField("form.phone");
    ASSERT_TRUE(phone);
    type(u"01"_s);
    ASSERT_TRUE(waitUntil([phone] { return phone->text() == u"01"_s; })) << phone->text().toStdString();

    // The button gets a real mouse press and not click(), because a press could move the focus,
    // and that is what is being tested.
    QTest::mouseClick(windowButton(u"تصغير الإرشاد"_s), Qt::LeftButton);
    processEvents();
    EXPECT_TRUE(coachHost->minimized());
    EXPECT_TRUE(phone->hasFocus());
    // The field is not selected again. The result 0123 shows that the typing went on after the 01
    // and did not replace it.
    type(u"23"_s);
    EXPECT_TRUE(waitUntil([phone] { return phone->text() == u"0123"_s; })) << phone->text().toStdString();
    EXPECT_EQ(GuidedTargetRegistry::readText(services.targets.keyFor(u"form.name"_s)), QString())
        << "nothing went into the first field";
}

// The receive form under the coach opens in its first field, not on its save
// button: typing goes into the name, and Enter ends the field and saves nothing.
TEST_F(CoachHostShellTest, TheReceiveFormOpensInItsFirstFieldSoTypingGoesThere) {
    FirstUseTraining record = trainingRecordAt(TrainingTask::maintenance);
    record.maintenanceStep = 3; // the name field of the receive form
    startWith(record);
    showPage("maintenance");
    pressTarget("maintenance.add");
    GuidedTargetRegistry& targets = services.targets;
    ASSERT_TRUE(waitUntil([this, &targets] { return targets.mounted(u"form.name"_s) && card()->isVisible(); }));
    // Unlike selectField, this expects the target itself to be the line edit, and it selects
    // nothing, so the focus checked next was set by the form.
    auto* name = qobject_cast<QLineEdit*>(targets.keyFor(u"form.name"_s));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->hasFocus());

    type(u"سامي"_s);
    EXPECT_EQ(name->text(), u"سامي"_s);
    // Enter has to end the editing without setting off the save button; the open form and the
    // empty store below show both.
    press(Qt::Key_Return);
    EXPECT_FALSE(keys->editedField());
    EXPECT_EQ(name->text(), u"سامي"_s);
    EXPECT_TRUE(targets.mounted(u"form.save"_s)) << "the form stays open";
    // Asks the repository itself, since an open form alone would not prove that nothing was
    // written.
    EXPECT_EQ(awaitTask(registry.find<MaintenanceRepository>()->getMaintenanceSnapshot()).size(), 0) << "nothing saved";
}
