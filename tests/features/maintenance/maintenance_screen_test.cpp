/*
 * Runs the workshop page and its sheets in a real window over the local store: columns and tabs,
 * the first loading, the receiving form, the unlock pattern, the card menu, the details and the
 * archive. A test stores its jobs, opens the page at a chosen width, acts by keys or by calling a
 * card's longPressed or tapped, and then reads the cards, the notice and the store. Most of this
 * happens after the event loop has turned, hence the many waits. Tests of keyboard travel first
 * put a KeyboardNavigationHost on the window and send their keys to the window instead of to a
 * widget.
 */
#include "workshop_fixture.h"

#include "app/feature_dependencies.h"
#include "features/maintenance/maintenance_archive_screen.h"
#include "features/maintenance/maintenance_countdown.h"
#include "features/maintenance/maintenance_form_sheet.h"
#include "features/maintenance/maintenance_job_sheets.h"
#include "features/maintenance/maintenance_operation_card.h"
#include "features/maintenance/maintenance_screen.h"
#include "features/maintenance/pattern_lock_widget.h"
#include "local_db/local_maintenance_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "repositories/maintenance_repository.h"
#include "services/guided_task_events.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "ui/widgets/keyboard_navigation_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {
MaintenanceModel openJob(const QString& customer, const QString& model,
                         const QString& status = QStringLiteral("REPAIRING")) {
    MaintenanceModel job;
    job.customerName = customer;
    job.deviceModel = model;
    job.problem = QStringLiteral("شاشة");
    job.status = status;
    // Looked for by the details test, which checks where this code may be read.
    job.password = QStringLiteral("1234");
    return job;
}

// Gathers the customers of the given lists into one sorted list, so that a comparison depends
// neither on the column nor on the order of the cards. By code point, Latin names sort before
// Arabic ones.
QStringList cardNames(const QList<MaintenanceList*>& lists) {
    QStringList names;
    for (MaintenanceList* list : lists)
        for (MaintenanceOperationCard* card : list->cards()) names << card->job().customerName;
    names.sort();
    return names;
}
} // namespace

class MaintenanceScreenTest : public WorkshopFixture {
protected:
    MaintenanceScreen* openScreen(int width) {
        auto* screen = new MaintenanceScreen(m_repository, auditActorSource(m_auditLog), m_print.router, m_ui->page);
        static_cast<QVBoxLayout*>(m_ui->page->layout())->insertWidget(1, screen, 1);
        // The width decides between columns and tabs, so it is fixed before the page shows and
        // waited for afterwards.
        screen->setFixedWidth(width);
        screen->show();
        waitUntil([&] { return screen->width() == width; });
        return screen;
    }
    QList<MaintenanceModel> stored() { return LocalMaintenanceStore::instance().fetchMaintenance(kShop); }
    // Finds a descendant by type and name; null when no widget has both.
    template <class T>
    T* in(QWidget* root, const QString& name) {
        return root->findChild<T*>(name);
    }
};

TEST_F(MaintenanceScreenTest, TwoColumnsFrom1000PxAndTabsBelowAndTheSearchFoldsCase) {
    add(openJob(QStringLiteral("Samir Phones"), QStringLiteral("iPhone 11")));
    add(openJob(QStringLiteral("هالة"), QStringLiteral("SAMSUNG A15"), QStringLiteral("READY")));
    add(openJob(QStringLiteral("كريم"), QStringLiteral("Redmi")));
    // 1000 is the smallest width that still gives two columns; 999 is tried below.
    MaintenanceScreen* wide = openScreen(1000);
    ASSERT_TRUE(waitUntil([&] { return cardNames(wide->visibleLists()).size() == 3; }));
    EXPECT_TRUE(wide->isWide());
    QStringList titles;
    for (QLabel* title : wide->findChildren<QLabel*>(QStringLiteral("maintenance-pane-title"))) titles << title->text();
    // The column's title and the tab's label for jobs in repair differ in their last letter, and
    // both are compared exactly.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("في الصيانه"), QStringLiteral("في الانتظار")}));
    // The second list holds the jobs waiting for delivery, where the READY job belongs.
    EXPECT_EQ(wide->visibleLists().at(1)->cards().value(0)->job().customerName, QStringLiteral("هالة"));
    m_ui->screenshot(QStringLiteral("maintenance_wide"));

    wide->searchField()->setFocus();
    typeText(wide->searchField(), QStringLiteral("sam"));
    // "sam" meets the customer Samir in one job and the model SAMSUNG in the other, so the search
    // covers both fields and ignores case. The Redmi job drops out.
    EXPECT_EQ(cardNames(wide->visibleLists()), (QStringList{QStringLiteral("Samir Phones"), QStringLiteral("هالة")}));

    wide->setFixedWidth(999);
    ASSERT_TRUE(waitUntil([&] { return !wide->isWide(); }));
    QStringList tabs;
    for (int i = 0; i < wide->tabs()->count(); ++i) tabs << wide->tabs()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("في الصيانة"), QStringLiteral("في الانتظار"), QStringLiteral("الكل")}));
    EXPECT_TRUE(wide->tabs()->isVisible());
    // The search survives the change of layout. Of its two hits only Samir's job is in repair,
    // which is what the first tab shows.
    EXPECT_EQ(cardNames(wide->visibleLists()), QStringList{QStringLiteral("Samir Phones")});
    wide->tabs()->setFocus();
    QTest::keyClick(wide->tabs(), Qt::Key_Left); // right to left: the next tab lies to the left
    QTest::keyClick(wide->tabs(), Qt::Key_Left);
    ASSERT_EQ(wide->tabs()->currentIndex(), 2);
    // The third tab joins both states, so the two hits of the search are together again.
    EXPECT_EQ(cardNames(wide->visibleLists()), (QStringList{QStringLiteral("Samir Phones"), QStringLiteral("هالة")}));
    m_ui->screenshot(QStringLiteral("maintenance_narrow"));
}

TEST_F(MaintenanceScreenTest, TheProgressShowsUntilTheFirstListOfEachUserComes) {
    add(openJob(QStringLiteral("Samir Phones"), QStringLiteral("iPhone 11")));
    // Without a saved shop the list waits for a backend that refuses the connection, then comes empty.
    SupabaseSessionService::instance().clearSavedShopId();
    BackendConfig config;
    config.url = QStringLiteral("http://127.0.0.1:9");
    config.publishableKey = QStringLiteral("key");
    // The backend is set up before the page opens, because the page starts loading as soon as it
    // has no saved shop to read from.
    BackendClient::initialize(config);
    MaintenanceScreen* workshop = openScreen(1000);
    // True only while none of the visible lists is hidden behind the progress.
    const auto listsShown = [&] {
        bool shown = true;
        for (MaintenanceList* list : workshop->visibleLists()) shown = shown && list->isVisible();
        return shown;
    };
    EXPECT_TRUE(workshop->loadingIndicator()->isVisible());
    EXPECT_FALSE(listsShown());
    // Only the lists give way to the progress; the search field keeps its place.
    EXPECT_TRUE(workshop->searchField()->isVisible());

    ASSERT_TRUE(waitUntil([&] { return !workshop->loadingIndicator()->isVisible(); }));
    EXPECT_TRUE(listsShown());
    // The stored job belongs to the saved shop, which was cleared, so it must not turn up here.
    EXPECT_TRUE(cardNames(workshop->visibleLists()).isEmpty());
    int emptyLists = 0;
    // Adds one for each visible label with the empty text. At this width there are two columns, so
    // two are expected.
    for (QLabel* label : workshop->findChildren<QLabel*>())
        emptyLists += label->isVisible() && label->text() == QStringLiteral("لا يوجد بيانات");
    EXPECT_EQ(emptyLists, 2);

    // Another owner of the saved shop: that shop's list comes at once.
    signIn(QStringLiteral("owner-2"));
    // No wait comes before these checks: the list has to be there when the sign-in returns.
    EXPECT_FALSE(workshop->loadingIndicator()->isVisible());
    EXPECT_EQ(cardNames(workshop->visibleLists()), QStringList{QStringLiteral("Samir Phones")});

    // A third one whose shop is not known yet sees the progress, not the jobs of the one before.
    SupabaseSessionService::instance().clearSavedShopId();
    ShopContext& context = ShopContext::instance();
    // The task is kept and not awaited yet. It has begun to switch the user, and the checks below
    // look at the page in that state, before the shop is known.
    auto switching =
        context.setContext(QStringLiteral("owner-3"), QString(), ShopContext::kDefaultShopName, context.permissions());
    EXPECT_TRUE(workshop->loadingIndicator()->isVisible());
    EXPECT_FALSE(listsShown());
    // The cards of the user before have to go at the start of the switch, not when the new list
    // arrives.
    EXPECT_TRUE(cardNames(workshop->visibleLists()).isEmpty());
    // A QCoro task can only be moved, and waiting for it here lets the switch finish before the
    // test goes on.
    QCoro::waitFor(std::move(switching));
    ASSERT_TRUE(waitUntil([&] { return !workshop->loadingIndicator()->isVisible(); }));
    EXPECT_TRUE(cardNames(workshop->visibleLists()).isEmpty());
}

TEST_F(MaintenanceScreenTest, TheReceiveFormSavesWhatWasTypedOrKeepsItAfterARefusal) {
    MaintenanceModel three = openJob(QStringLiteral("a"), QStringLiteral("b"));
    // The highest serial number in the store, so the job saved by the form should get 10.
    three.serialNumber = 9;
    add(three);
    MaintenanceScreen* screen = openScreen(1200);
    auto* addButton = in<QWidget>(screen, QStringLiteral("maintenance-add-wide"));
    press(addButton, Qt::Key_Space);
    auto* form = openContent<MaintenanceFormSheet>();
    ASSERT_TRUE(form);
    // At 1280x800 every field shows whole, from the name to the accessories, with no scrolling.
    for (const QString& name : {QStringLiteral("form.name"), QStringLiteral("form.accessories")}) {
        // The region that can be seen equals the whole field only if nothing cuts it off, which a
        // check of isVisible() would not tell.
        QWidget* field = in<QWidget>(form, name);
        EXPECT_TRUE(waitUntil([&] { return field->visibleRegion().boundingRect() == field->rect(); }))
            << name.toStdString();
    }
    const auto type = [&](const QString& name, const QString& text) {
        // Looked up as a plain QWidget, since the problem is a multi-line editor and not a line
        // edit like the price.
        QWidget* field = in<QWidget>(form, name);
        field->setFocus();
        typeText(field, text);
    };
    type(QStringLiteral("form.name"), QStringLiteral("هالة"));
    type(QStringLiteral("form.model"), QStringLiteral("Redmi Note 12"));
    type(QStringLiteral("form.problem"), QStringLiteral("شاشة مكسورة"));
    // A problem that starts with a Latin word still reads right to left.
    auto* problem = m_ui->host->findChild<QPlainTextEdit*>(QStringLiteral("form.problem"));
    ASSERT_TRUE(problem);
    // Shows what Qt does by itself: a document starting with a Latin word runs left to right. The
    // opposite result below therefore comes from the form's field.
    EXPECT_EQ(QTextDocument(QStringLiteral("screen"), nullptr).firstBlock().textDirection(), Qt::LeftToRight);
    const QString typed = problem->toPlainText();
    problem->document()->setPlainText(QStringLiteral("screen ") + typed);
    EXPECT_EQ(problem->document()->firstBlock().textDirection(), Qt::RightToLeft);
    // Puts back the typed text, so that the saved problem is the one entered by keys.
    problem->document()->setPlainText(typed);
    type(QStringLiteral("form.price"), QStringLiteral("400"));
    type(QStringLiteral("form.deposit"), QStringLiteral("450"));
    // 400 less 450 leaves -50: the preview shows the negative rest, and only saving refuses it.
    EXPECT_EQ(form->previewTexts().last(), QStringLiteral("متبقي: -50"));
    // Filled amounts still say which is which: each name shows whole just before its own field.
    for (const auto& [name, label] : {std::pair{QStringLiteral("form.price"), QStringLiteral("الإجمالي *")},
                                      std::pair{QStringLiteral("form.deposit"), QStringLiteral("العربون")}}) {
        auto* field = in<QLineEdit>(form, name);
        auto* caption = in<QLabel>(form, name + QStringLiteral(".label"));
        EXPECT_EQ(caption->text(), label);
        EXPECT_EQ(caption->buddy(), field);
        EXPECT_EQ(caption->visibleRegion().boundingRect(), caption->rect()) << name.toStdString();
        // Caption and field may have different parents, so both are mapped to the form before
        // their places are compared.
        const QRect at(caption->mapTo(form, QPoint(0, 0)), caption->size());
        const QRect fieldAt(field->mapTo(form, QPoint(0, 0)), field->size());
        // Right to left: the name comes first, on the field's right, on the field's line.
        EXPECT_GT(at.left(), fieldAt.right()) << name.toStdString();
        // Takes the x from the field itself and only the y from the caption, so this tests the
        // line alone. The side was tested just above.
        EXPECT_TRUE(fieldAt.contains(fieldAt.center().x(), at.center().y())) << name.toStdString();
        // A caption narrower than its size hint would have its text cut, even with its whole
        // rectangle in sight.
        EXPECT_GE(at.width(), caption->sizeHint().width()) << name.toStdString();
    }
    press(in<QWidget>(form->window(), QStringLiteral("form.save")), Qt::Key_Space);
    EXPECT_EQ(noticeText(), QStringLiteral("أدخل إجماليًا وعربونًا صحيحين، والعربون لا يتجاوز الإجمالي"));
    // Only the job added at the start is there; the refused one was not stored.
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(in<QLineEdit>(form, QStringLiteral("form.name"))->text(), QStringLiteral("هالة"));

    // A failing listener of the saved event does not reopen the save.
    const int listener = GuidedTaskEvents::instance().listen(
        [](const GuidedTaskEvent&) { throw StateError(QStringLiteral("coach failed")); });
    QLineEdit* deposit = in<QLineEdit>(form, QStringLiteral("form.deposit"));
    // Removes the 450 first, so that the field ends with 150 alone, which the total of 400 covers.
    deposit->clear();
    type(QStringLiteral("form.deposit"), QStringLiteral("150"));
    press(in<QWidget>(form->window(), QStringLiteral("form.save")), Qt::Key_Space);
    // Declines the label offered after the save, so nothing is printed in this test.
    press(shown(QStringLiteral("question-cancel")), Qt::Key_Space);
    ASSERT_TRUE(noSheetShown());
    // The events object is shared by the whole program, so a listener left behind would go on
    // throwing in later tests.
    GuidedTaskEvents::instance().removeListener(listener);
    EXPECT_EQ(noticeText(), QStringLiteral("تم حفظ عملية الصيانة ✅"));
    ASSERT_EQ(stored().size(), 2);
    // The new job is expected at the head of the list, before the one added first.
    const MaintenanceModel saved = stored().first();
    EXPECT_EQ(saved.serialNumber, 10);
    EXPECT_EQ(saved.status, QStringLiteral("REPAIRING"));
    EXPECT_DOUBLE_EQ(saved.deposit, 150);
}

TEST_F(MaintenanceScreenTest, ThePatternGridChoosesTheCellsADragComesNear) {
    PatternLockWidget grid;
    // Three cells to a side make each 80 px wide, and the distances further down rest on that: 0.3
    // of 80 is 24.
    grid.setFixedSize(240, 240);
    grid.show();
    QString reported;
    // Keeps only the last report, which after the release should hold the whole drag.
    QObject::connect(&grid, &PatternLockWidget::patternChanged, [&](const QString& text) { reported = text; });
    const QSizeF size(240, 240);
    const auto centre = [&](int cell) { return PatternLockWidget::centreOf(size, cell).toPoint(); };
    // The drag goes from corner to corner through the middle: cells are counted from 0, so the
    // path is 2, 4, 6.
    QTest::mousePress(&grid, Qt::LeftButton, {}, centre(2));
    QTest::mouseMove(&grid, centre(4));
    QTest::mouseMove(&grid, centre(6));
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, centre(6));
    EXPECT_EQ(reported, QStringLiteral("2,4,6"));
    // The hit radius is 0.3 of a cell: 24 px here.
    EXPECT_EQ(PatternLockWidget::cellAt(size, QPointF(centre(4)) + QPointF(23, 0), {}), 4);
    // One pixel inside the radius still chooses cell 4, one pixel outside chooses none.
    EXPECT_EQ(PatternLockWidget::cellAt(size, QPointF(centre(4)) + QPointF(25, 0), {}), std::nullopt);
    // An entry that is not a number is passed over, and the cells around it are kept in their
    // order.
    EXPECT_EQ(PatternLockWidget(QStringLiteral("3,x,5")).cells(), (QList<int>{3, 5}));
}

TEST_F(MaintenanceScreenTest, APatternTypedOnTheGridIsSavedWithEnter) {
    KeyboardNavigationHost keys(&m_ui->window);
    // The sheet's task ends only when the sheet closes, so it is started here and left running
    // while the test types. Its outcome is read from drawn.
    const auto drawn = startTask(showMaintenancePatternSheet(m_ui->page, QString(), {}));
    QWidget* grid = shown(QStringLiteral("pattern-grid"));
    ASSERT_TRUE(grid);
    ASSERT_TRUE(waitUntil([&] { return grid->hasFocus(); }));
    const auto key = [&](Qt::Key k) {
        // Sent to the window, so that the key takes the usual way through focus and keyboard
        // navigation instead of going straight to the grid.
        QTest::keyClick(m_ui->window.windowHandle(), k);
        QCoreApplication::processEvents();
    };
    // A digit chooses the cell one below it, as keys count from 1 and cells from 0: 1, 5 and 9
    // give 0, 4 and 8.
    key(Qt::Key_1);
    // The keys start on the grid; an arrow leaves it (and takes the focus away), the
    // arrows come back to it like to any control, and digits go on choosing cells.
    ASSERT_TRUE(waitUntil([&] { return keys.selected() == grid; }));
    key(Qt::Key_Down);
    ASSERT_NE(keys.selected(), grid);
    // At most four steps back, so a grid that cannot be reached ends in a failed check and not in
    // an endless loop.
    for (int i = 0; i < 4 && keys.selected() != grid; ++i) key(Qt::Key_Up);
    ASSERT_EQ(keys.selected(), grid);
    // The grid is selected by the navigation without having Qt's focus, and the digits that follow
    // must reach it all the same.
    EXPECT_FALSE(grid->hasFocus());
    for (const Qt::Key digit : {Qt::Key_5, Qt::Key_9}) key(digit);
    // Digits reach the grid once the scanner has seen they are typed by hand.
    EXPECT_TRUE(waitUntil([&] {
        return static_cast<PatternLockWidget*>(grid)->cells() == QList<int>{0, 4, 8};
    })) << static_cast<PatternLockWidget*>(grid)->patternText().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return drawn->done; }));
    ASSERT_TRUE(drawn->value) << drawn->error.toStdString();
    // The task hands back the same comma-separated text that a drag reports.
    EXPECT_EQ(*drawn->value, QStringLiteral("0,4,8"));
    EXPECT_TRUE(noSheetShown());
}

TEST_F(MaintenanceScreenTest, ThePatternSheetOpensWithItsInstructionsAndTheWholeGridInView) {
    // The shell's 1280x800 window leaves its sheets 744 px below the top bar.
    m_ui->window.resize(1280, 800);
    QCoreApplication::processEvents();
    // Takes off the window what the host has beyond 744. With a host of 760, for example, the
    // window would shrink by 16 to 784. The first resize must have been processed, or the measured
    // height is the old one.
    m_ui->window.resize(1280, 800 - (m_ui->host->height() - 744));
    ASSERT_TRUE(waitUntil([&] { return m_ui->host->height() == 744; }));
    KeyboardNavigationHost keys(&m_ui->window);
    const auto drawn = startTask(showMaintenancePatternSheet(m_ui->page, QString(), {}));
    QWidget* grid = shown(QStringLiteral("pattern-grid"));
    ASSERT_TRUE(grid);
    ASSERT_TRUE(waitUntil([&] { return grid->hasFocus(); }));
    auto* hint = shown(QStringLiteral("pattern-hint"));
    ASSERT_TRUE(hint);
    QScrollArea* area = nullptr;
    // Climbs from the grid to the sheet around it and stops at the first one found, whose scroll
    // area is the one to measure.
    for (QWidget* w = grid->parentWidget(); w && !area; w = w->parentWidget())
        if (auto* sheet = qobject_cast<TavlemBottomSheet*>(w)) area = sheet->scrollArea();
    ASSERT_TRUE(area);
    QCoreApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->value(), 0); // the title above the instructions too
    // Mapped into the viewport, a part lies inside its rectangle only if it is in view from edge
    // to edge without scrolling.
    for (QWidget* part : {hint, grid})
        EXPECT_TRUE(area->viewport()->rect().contains(QRect(part->mapTo(area->viewport(), QPoint(0, 0)), part->size())))
            << part->objectName().toStdString() << " at " << part->mapTo(area->viewport(), QPoint(0, 0)).y()
            << " in a view " << area->viewport()->height() << " high";
    // Closing by Escape ends the waiting task too, which must not be left running after the test.
    QTest::keyClick(m_ui->window.windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return drawn->done; }));
    EXPECT_TRUE(noSheetShown());
}

TEST_F(MaintenanceScreenTest, TheCountdownReadsBothDeliveryForms) {
    // The day comes before the month: 7/4 is the seventh of April.
    const auto at = MaintenanceCountdown::parseDeliveryDate(QStringLiteral("7/4/2026 - 09:05"));
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, QDateTime(QDate(2026, 4, 7), QTime(9, 5)));
    EXPECT_EQ(MaintenanceCountdown::parseDeliveryDate(QStringLiteral("2025-03-05T14:30:00")),
              QDateTime(QDate(2025, 3, 5), QTime(14, 30)));
    // A day past the end of the month runs on into the next: January has 31 days, so the 32nd is 1
    // February. Without a time the date means midnight.
    EXPECT_EQ(MaintenanceCountdown::parseDeliveryDate(QStringLiteral("32/1/2026")),
              QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
    // Days appear in front only when there are some: two days and five seconds give 2:00:00:05,
    // while 59 seconds start with the hours.
    EXPECT_EQ(MaintenanceCountdown::formatDuration(2 * 86400 + 5), QStringLiteral("2:00:00:05"));
    EXPECT_EQ(MaintenanceCountdown::formatDuration(59), QStringLiteral("00:00:59"));
    // A date that cannot be read leaves no time remaining instead of failing.
    EXPECT_EQ(MaintenanceCountdown::remainingSeconds(QStringLiteral("غدا"), QDateTime::currentDateTime()), 0);
    MaintenanceModel job = openJob(QStringLiteral("a"), QStringLiteral("b"));
    job.deliveryDate = QStringLiteral("غير مقروء");
    MaintenanceOperationCard card(job, QDateTime::currentDateTime());
    // The card treats an unreadable date the same way and shows a countdown of zero.
    EXPECT_TRUE(card.countdownText().contains(QStringLiteral("00:00:00")));
    // A fraction is written with two decimals, a whole amount with none.
    EXPECT_EQ(MaintenanceOperationCard::money(150.5), QStringLiteral("150.50"));
    EXPECT_EQ(MaintenanceOperationCard::money(150), QStringLiteral("150"));
}

TEST_F(MaintenanceScreenTest, TheMenuDeliversAndDeletesFromTheKeyboard) {
    const MaintenanceModel ready =
        add(openJob(QStringLiteral("هالة"), QStringLiteral("Redmi"), QStringLiteral("READY")));
    add(openJob(QStringLiteral("كريم"), QStringLiteral("iPhone")));
    MaintenanceScreen* screen = openScreen(1200);
    ASSERT_TRUE(waitUntil([&] { return cardNames(screen->visibleLists()).size() == 2; }));
    // Finds the card by its customer, because the two jobs stand in different columns and the
    // first card of a list would not do for both.
    const auto longPressCard = [&](const QString& name) {
        for (MaintenanceList* list : screen->visibleLists())
            for (MaintenanceOperationCard* card : list->cards())
                if (card->job().customerName == name) QMetaObject::invokeMethod(card, "longPressed");
    };
    longPressCard(QStringLiteral("هالة"));
    ASSERT_TRUE(shown(QStringLiteral("menu.DELIVER")));
    // The job is already READY, so the menu must not offer to mark it as such.
    EXPECT_FALSE(m_ui->host->findChild<QWidget*>(QStringLiteral("menu.MARK_READY")));
    press(shown(QStringLiteral("menu.DELIVER")), Qt::Key_Space);
    // This notice is for a delivery that is stored here and still waits for its upload.
    ASSERT_TRUE(
        waitUntil([&] { return noticeText() == QStringLiteral("تم التسليم محليًا وستتم المزامنة عند عودة الاتصال"); }));
    ASSERT_TRUE(waitUntil([&] { return cardNames(screen->visibleLists()) == QStringList{QStringLiteral("كريم")}; }));

    // The menu has to be gone before the next one opens, or its rows could be taken for the new
    // ones.
    ASSERT_TRUE(noSheetShown());
    longPressCard(QStringLiteral("كريم"));
    ASSERT_TRUE(shown(QStringLiteral("menu.DELETE")));
    press(shown(QStringLiteral("menu.DELETE")), Qt::Key_Space);
    ASSERT_TRUE(shown(QStringLiteral("confirm-danger")));
    m_ui->screenshot(QStringLiteral("maintenance_confirm_delete"));
    press(shown(QStringLiteral("confirm-danger")), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("تم الحذف ✅"); }));
    // No job is left in the workshop, one having been delivered and the other deleted. Only the
    // delivered one is expected in the archive.
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(LocalMaintenanceStore::instance().fetchDeliveredArchive(kShop).value(0).job().documentId,
              ready.documentId);
}

// A job moved to the other column by its menu keeps the keyboard selection:
// the next key goes on from its card there, not from the card that took its
// place or the page's first button.
TEST_F(MaintenanceScreenTest, AJobMovedByItsMenuKeepsTheKeysOnItsCard) {
    const struct {
        const char* move;
        QString customer;
        QList<Qt::Key> toAction; // from the menu's first action to the move, then Enter
        bool readyAfter;
    } cases[] = {
        {"to the waiting column", QStringLiteral("كريم"), {}, true},
        {"back to repairing", QStringLiteral("هالة"), {Qt::Key_Down}, false},
    };
    // Two jobs in each column, so that another card takes the place of the one that moves. That is
    // the card the selection could wrongly land on.
    add(openJob(QStringLiteral("هالة"), QStringLiteral("Redmi"), QStringLiteral("READY")));
    add(openJob(QStringLiteral("منى"), QStringLiteral("Oppo"), QStringLiteral("READY")));
    add(openJob(QStringLiteral("كريم"), QStringLiteral("iPhone")));
    add(openJob(QStringLiteral("سامي"), QStringLiteral("Galaxy")));
    MaintenanceScreen* screen = openScreen(1200);
    ASSERT_TRUE(waitUntil([&] { return cardNames(screen->visibleLists()).size() == 4; }));
    KeyboardNavigationHost keys(&m_ui->window);
    const auto key = [&](Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(m_ui->window.windowHandle(), pressed, modifiers);
        processEvents();
    };
    // Looks the card up anew on each call, as a card seen before a move may have been replaced.
    // Gives null while the job has none.
    const auto cardOf = [&](const QString& customer) -> MaintenanceOperationCard* {
        for (MaintenanceList* list : screen->visibleLists())
            for (MaintenanceOperationCard* card : list->cards())
                if (card->job().customerName == customer) return card;
        return nullptr;
    };
    // The cases share one page: the second starts from the columns as the first left them, with
    // three jobs waiting and one in repair.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.move);
        // Selected afresh while the first lists may still redraw the card.
        ASSERT_TRUE(waitUntil([&] {
            MaintenanceOperationCard* card = cardOf(c.customer);
            // Ends the wait only when the selection rests on the card that stands there now;
            // otherwise the card is selected again and the next try looks.
            if (keys.selected() == card) return true;
            KeyboardNavigationHost::preselect(card);
            return false;
        }));
        // Shift and Enter open the menu of the selected card.
        key(Qt::Key_Return, Qt::ShiftModifier);
        ASSERT_TRUE(shown(QStringLiteral("menu.EDIT")));
        // The action to mark a job ready comes first, so that case needs no arrow; going back to
        // repair is one step down.
        for (Qt::Key k : c.toAction) key(k);
        key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] {
            // Waits for the job to have changed state, not just for its card to exist, since the
            // old card is there right after the key.
            const MaintenanceOperationCard* moved = cardOf(c.customer);
            return moved && moved->job().isDone() == c.readyAfter;
        }));
        ASSERT_TRUE(noSheetShown());
        ASSERT_TRUE(waitUntil([&] { return keys.selected() == cardOf(c.customer); }))
            << (keys.selected() ? keys.selected()->objectName().toStdString() : std::string("nothing"));
    }
}

// With a server that takes every upload at once, a part and a delivery say they were synced.
TEST_F(MaintenanceScreenTest, APartAndADeliveryTheServerTookSaySo) {
    MaintenanceRepository::Remote remote = MaintenanceRepository::defaultRemote(m_drain, m_pullers);
    // Stands in for the server by marking as applied whatever is queued when the upload runs,
    // including the operation the page has just added.
    remote.flush = [](QString shopId, int) -> QCoro::Task<void> {
        LocalOutboxService& outbox = LocalOutboxService::instance();
        for (const LocalOutboxActiveOperation& operation : outbox.activeOperations(shopId))
            outbox.markApplied(operation.operationId, shopId);
        co_return;
    };
    const auto noPull = [](QString) -> QCoro::Task<void> { co_return; };
    // Pulls bring nothing, so the local product and job stay as the test stored them.
    remote.pullProducts = remote.pullJobs = remote.pullInvoices = remote.pullTreasuries = noPull;
    m_repository->setRemote(remote);
    addProduct(QStringLiteral("شاشة Redmi"), QStringLiteral("قطع"), 180, 90);
    add(openJob(QStringLiteral("هالة"), QStringLiteral("Redmi Note 12"), QStringLiteral("READY")));
    MaintenanceScreen* screen = openScreen(1200);
    ASSERT_TRUE(waitUntil([&] { return cardNames(screen->visibleLists()).size() == 1; }));
    // Long-presses each visible card, which opens a single menu because this test has only one
    // job.
    const auto choose = [&](const QString& action) {
        for (MaintenanceList* list : screen->visibleLists())
            for (MaintenanceOperationCard* card : list->cards()) QMetaObject::invokeMethod(card, "longPressed");
        press(shown(QStringLiteral("menu.") + action), Qt::Key_Space);
    };

    // The part is found, chosen and added by keys alone.
    KeyboardNavigationHost keys(&m_ui->window);
    const auto key = [&](Qt::Key pressed) {
        QTest::keyClick(m_ui->window.windowHandle(), pressed);
        processEvents();
    };
    choose(QStringLiteral("ADD_PART"));
    auto* search = static_cast<QLineEdit*>(shown(QStringLiteral("part-search")));
    // The keys typed next go to the field, and the arrow after them starts from there.
    search->setFocus();
    typeText(search, QStringLiteral("redmi"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("part-result")); }));
    // One step down from the field leads to the result that was found.
    key(Qt::Key_Down);
    ASSERT_EQ(keys.selected(), shown(QStringLiteral("part-result")));
    key(Qt::Key_Return);
    // Choosing a result puts the product's full name in place of the typed word.
    EXPECT_EQ(search->text(), QStringLiteral("شاشة Redmi"));
    // The selection moves on to the confirm button by itself, so the next Enter adds the part.
    // Without this wait the key could still meet the result.
    ASSERT_TRUE(waitUntil([&] { return keys.selected() == shown(QStringLiteral("part.confirm")); }));
    m_ui->screenshot(QStringLiteral("maintenance_part_chosen"));
    key(Qt::Key_Return);
    // The wording tells an uploaded part from one that is only stored, and depends on the outbox
    // having been cleared above.
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("تمت إضافة شاشة Redmi ومزامنتها بنجاح"); }))
        << noticeText().toStdString();
    ASSERT_TRUE(noSheetShown());

    choose(QStringLiteral("DELIVER"));
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("تم التسليم وتسجيل الفاتورة ومزامنتها بنجاح"); }))
        << noticeText().toStdString();
}

// An upload that failed for want of a network: a part taken is queued for later,
// while a delivery says its upload failed, with the error.
TEST_F(MaintenanceScreenTest, ADeliveryWhoseUploadFailedOfflineSaysSo) {
    // The notice repeats this text after its own words, so the last check joins the two.
    const QString offline = QStringLiteral("SocketException: Connection refused");
    MaintenanceRepository::Remote remote = MaintenanceRepository::defaultRemote(m_drain, m_pullers);
    // Marks the queued operations as failed and returns normally. The failure is therefore to be
    // found in the outbox and not in an exception from the upload.
    remote.flush = [offline](QString shopId, int) -> QCoro::Task<void> {
        LocalOutboxService& outbox = LocalOutboxService::instance();
        for (const LocalOutboxActiveOperation& operation : outbox.activeOperations(shopId))
            outbox.markFailed(offline, operation.operationId, shopId);
        co_return;
    };
    m_repository->setRemote(remote);
    const QString part = addProduct(QStringLiteral("شاشة Redmi"), QStringLiteral("قطع"), 180, 90);
    const MaintenanceModel job = add(openJob(QStringLiteral("هالة"), QStringLiteral("Redmi"), QStringLiteral("READY")));
    ProductModel product;
    // Only the id is filled in, and that has to be enough to take the part from stock.
    product.documentId = part;
    const MaintenancePartResult taken = awaitTask(m_repository->addPartFromInventory(job.documentId, product));
    // Neither failed nor synced: the part is taken and its upload is left for later, although the
    // error is the same one the delivery reports below.
    EXPECT_FALSE(taken.isFailed);
    EXPECT_FALSE(taken.isSynced);

    MaintenanceScreen* screen = openScreen(1200);
    ASSERT_TRUE(waitUntil([&] { return cardNames(screen->visibleLists()).size() == 1; }));
    for (MaintenanceList* list : screen->visibleLists())
        for (MaintenanceOperationCard* card : list->cards()) QMetaObject::invokeMethod(card, "longPressed");
    press(shown(QStringLiteral("menu.DELIVER")), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        return noticeText() == QStringLiteral("تم الحفظ محليًا لكن فشلت المزامنة: ") + offline;
    })) << noticeText().toStdString();
    // The failed upload does not undo the delivery: the job leaves the page and is found in the
    // local archive.
    EXPECT_TRUE(waitUntil([&] { return cardNames(screen->visibleLists()).isEmpty(); }));
    EXPECT_EQ(LocalMaintenanceStore::instance().fetchDeliveredArchive(kShop).size(), 1);
}

TEST_F(MaintenanceScreenTest, TheUnlockCodeShowsOnlyToItsRightsAndOnlyUnmasked) {
    const MaintenanceModel job = add(openJob(QStringLiteral("هالة"), QStringLiteral("Redmi")));
    MaintenanceScreen* screen = openScreen(1200);
    ASSERT_TRUE(waitUntil([&] { return !screen->visibleLists().first()->cards().isEmpty(); }));
    // A tap opens the details, where a long press would open the menu.
    QMetaObject::invokeMethod(screen->visibleLists().first()->cards().first(), "tapped");
    ASSERT_TRUE(waitUntil([&] { return m_ui->host->findChild<QLabel*>(QStringLiteral("details-password")); }));
    auto* code = m_ui->host->findChild<QLabel*>(QStringLiteral("details-password"));
    // The code is covered at first, even for a user who may read it, until the eye button is
    // pressed.
    EXPECT_FALSE(code->text().contains(QStringLiteral("1234")));
    press(m_ui->host->findChild<QWidget*>(QStringLiteral("details-password-eye")), Qt::Key_Space);
    EXPECT_TRUE(code->text().contains(QStringLiteral("1234")));
    m_ui->screenshot(QStringLiteral("maintenance_details"));
    m_ui->host->findChild<TavlemBottomSheet*>()->requestDismiss();
    // The first details sheet must be gone, or the search below could find its widgets instead of
    // those of the new one.
    ASSERT_TRUE(noSheetShown());

    grantOnly({QStringLiteral("maintenance.print")});
    QMetaObject::invokeMethod(screen->visibleLists().first()->cards().first(), "tapped");
    QWidget* details = shown(QStringLiteral("maintenance-details"));
    ASSERT_TRUE(details);
    // Without the right the label is not made at all, so there is nothing to uncover.
    EXPECT_FALSE(details->findChild<QLabel*>(QStringLiteral("details-password")));
    // The code must not appear under another name either, so the text of each label in the sheet
    // is searched.
    for (QLabel* label : details->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(QStringLiteral("1234")));
    Q_UNUSED(job);
}

TEST_F(MaintenanceScreenTest, TheArchiveSearchesDeliveredJobsAndRefusesChangesOffline) {
    for (const QString& name : {QStringLiteral("هالة"), QStringLiteral("Karim Shop")}) {
        // The model returned by add() is the one to deliver, and the price is set on this copy.
        MaintenanceModel job = add(openJob(name, QStringLiteral("Redmi"), QStringLiteral("READY")));
        job.totalPrice = 100;
        awaitTask(m_repository->deliverMaintenance(job));
    }
    MaintenanceScreen* screen = openScreen(1200);
    press(in<QWidget>(screen, QStringLiteral("maintenance.archive")), Qt::Key_Space);
    auto* archive = openContent<MaintenanceArchiveScreen>();
    ASSERT_TRUE(archive);
    ASSERT_TRUE(waitUntil([&] { return archive->rows().size() == 2; }));
    archive->searchField()->setFocus();
    // Capitals find "Karim Shop", so the archive's search ignores case just as the page's does.
    typeText(archive->searchField(), QStringLiteral("KARIM"));
    ASSERT_EQ(archive->rows().size(), 1);
    m_ui->screenshot(QStringLiteral("maintenance_archive"));

    press(archive->rows().first()->actionsButton(), Qt::Key_Space);
    press(shown(QStringLiteral("archive-delete")), Qt::Key_Space);
    // The deletion asks how to go about it, and this answer picks the adjusting way.
    press(shown(QStringLiteral("archive-delete-adjust")), Qt::Key_Space);
    // Only the fixed words are compared; the text of the connection error follows them.
    ASSERT_TRUE(
        waitUntil([&] { return noticeText().startsWith(QStringLiteral("تعذر تعديل الأرشيف. تحقق من الاتصال: ")); }));
    // A refused change has to release the screen again, or no further action could be started.
    EXPECT_FALSE(archive->isBusy());
    // Both deliveries are still there, so nothing was removed locally ahead of the server's
    // answer.
    EXPECT_EQ(LocalMaintenanceStore::instance().fetchDeliveredArchive(kShop).size(), 2);
}

// A menu scrolled down by keys and closed leaves nothing behind: the ready
// job's menu opens again at its top, its help button and title in sight.
TEST_F(MaintenanceScreenTest, TheReadyJobsMenuOpensAgainAtItsTopAfterItWasScrolledByKeys) {
    add(openJob(QStringLiteral("هالة"), QStringLiteral("Redmi"), QStringLiteral("READY")));
    MaintenanceScreen* screen = openScreen(1200);
    ASSERT_TRUE(waitUntil([&] { return cardNames(screen->visibleLists()).size() == 1; }));
    KeyboardNavigationHost keys(&m_ui->window);
    // Gives null when the menu does not come up. Otherwise it returns the first sheet under the
    // host, which is the menu only if an earlier sheet is gone.
    const auto openMenu = [&]() -> TavlemBottomSheet* {
        for (MaintenanceList* list : screen->visibleLists())
            for (MaintenanceOperationCard* card : list->cards()) QMetaObject::invokeMethod(card, "longPressed");
        if (!shown(QStringLiteral("menu.DELIVER"))) return nullptr;
        processEvents();
        return m_ui->host->findChildren<TavlemBottomSheet*>().value(0);
    };
    // True if the help button exists and lies wholly inside the scrolled view. Being visible alone
    // would not show that it was scrolled out.
    const auto orbShownWhole = [&](TavlemBottomSheet* sheet) {
        QWidget* orb = sheet->findChild<QWidget*>(QStringLiteral("sheet-help-orb"));
        QWidget* viewport = sheet->scrollArea()->viewport();
        return orb && viewport->rect().contains(QRect(orb->mapTo(viewport, QPoint()), orb->size()));
    };
    TavlemBottomSheet* sheet = openMenu();
    ASSERT_TRUE(sheet);
    // Without a scroll range the rest of the test would prove nothing, so this has to hold first.
    ASSERT_GT(sheet->scrollArea()->verticalScrollBar()->maximum(), 0) << "the menu scrolls at 1280x800";
    EXPECT_TRUE(orbShownWhole(sheet));
    // Enough steps to bring the selection to actions below the visible part, which makes the menu
    // scroll after it.
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(m_ui->window.windowHandle(), Qt::Key_Down);
        processEvents();
    }
    ASSERT_GT(sheet->scrollArea()->verticalScrollBar()->value(), 0) << "the last actions scrolled into view";
    QTest::keyClick(m_ui->window.windowHandle(), Qt::Key_Escape);
    // The closed sheet has to leave the host before the menu opens again, or openMenu() could
    // return the old one.
    ASSERT_TRUE(waitUntil([&] { return noSheetShown(); }));

    sheet = openMenu();
    ASSERT_TRUE(sheet);
    // A few more rounds of events give a late scroll the chance to happen, so the offset is read
    // once the menu has settled.
    for (int i = 0; i < 5; ++i) processEvents();
    EXPECT_EQ(sheet->scrollArea()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(orbShownWhole(sheet));
    m_ui->screenshot(QStringLiteral("maintenance_ready_menu_reopened"));
}
