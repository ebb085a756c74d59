/*
 * Tests the archive of delivered maintenance jobs, and the workshop page where the two share
 * behaviour, against a real local database. Deliveries are written with SQL and a page learns of
 * later ones through the change bus, so a test that writes while a page is open has to announce
 * the table afterwards. The page then reads rows in windows, newest first, and the tests compare
 * the listed serial numbers. Later tests replace the backend or the repository's remote calls, to
 * hold a read or a delete at a known point.
 */
#include "workshop_fixture.h"

#include "app/feature_dependencies.h"
#include "features/maintenance/maintenance_archive_screen.h"
#include "features/maintenance/maintenance_operation_card.h"
#include "features/maintenance/maintenance_screen.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "services/supabase_session_service.h"
#include "ui/widgets/keyboard_navigation_host.h"

#include <QAbstractButton>
#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace {
// Keeps the order of the rows, so comparing the list checks the sorting as well as the content.
QList<qint64> listedSerials(const QList<MaintenanceArchiveRow*>& rows) {
    QList<qint64> serials;
    for (MaintenanceArchiveRow* row : rows) serials << row->entry().listedJob().serialNumber;
    return serials;
}

// Adds up the cards of the lists now visible; a page showing no list counts as 0.
int workshopCards(MaintenanceScreen* workshop) {
    int cards = 0;
    for (MaintenanceList* list : workshop->visibleLists()) cards += list->cards().size();
    return cards;
}

bool asksForSignIn(QWidget* page) {
    auto* hint = page->findChild<QLabel*>(QStringLiteral("maintenance-signed-out"));
    return hint && hint->isVisible() && hint->text() == QStringLiteral("يرجى تسجيل الدخول");
}
} // namespace

// The archive page over delivered jobs stored as the pulls store them, each
// delivered a minute after the one before.
class MaintenanceArchivePageTest : public WorkshopFixture {
protected:
    // `code` is the unlock code as this device holds it (none without the right to see it).
    static void deliver(int serial, const QString& code = {}, bool pattern = false) {
        // A delivery is two rows: a job marked deleted, and a maintenance invoice whose document
        // id is the job's id with a fixed suffix. The archive lists the job although it is marked
        // deleted. An empty code is stored as NULL, not as empty text.
        TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
        const QString id = QStringLiteral("job-%1").arg(serial);
        db.execute(
            QStringLiteral(
                "INSERT INTO v2_maintenance_jobs (id, shop_id, firebase_doc_id, serial_number, customer_name, "
                "device_model, problem, password, is_pattern, is_deleted) VALUES (?, ?, ?, ?, ?, 'Redmi', 'شاشة', ?, ?, 1)"),
            {id, kShop, id, QString::number(serial), QStringLiteral("عميل %1").arg(serial),
             code.isEmpty() ? QVariant() : QVariant(code), pattern ? 1 : 0});
        // The serial is turned into minutes after ten o'clock: 45 gives 10:45 and 75 gives 11:15.
        // A higher serial is thus a later delivery, which the expected orders rely on.
        const QString at =
            QStringLiteral("2026-01-05T%1:%2:00").arg(10 + serial / 60).arg(serial % 60, 2, 10, QLatin1Char('0'));
        db.execute(
            QStringLiteral("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, "
                           "happened_at, created_at, updated_at) VALUES (?, ?, ?, 'MAINTENANCE', ?, ?, ?, ?)"),
            {id + QStringLiteral("-inv"), kShop, id + QStringLiteral("_maintenance_invoice"),
             QStringLiteral("M-%1").arg(serial), at, at, at});
    }
    // Announces a table on the change bus and lets the open pages handle it. Call it after the
    // rows are written, or the page reads the old state.
    static void changed(const QString& table) {
        LocalDbChangeBus::instance().notify(table);
        processEvents();
    }
    // The workshop takes an audit source that the archive does not. The choice is made at compile
    // time, so each page type is compiled with its own constructor alone. The page becomes a child
    // of the fixture's page, which owns it.
    template <class Page>
    Page* openPage() {
        Page* page = nullptr;
        if constexpr (std::is_same_v<Page, MaintenanceScreen>)
            page = new Page(m_repository, auditActorSource(m_auditLog), m_print.router, m_ui->page);
        else
            page = new Page(m_repository, m_print.router, m_ui->page);
        static_cast<QVBoxLayout*>(m_ui->page->layout())->insertWidget(1, page, 1);
        page->show();
        return page;
    }
    MaintenanceArchiveScreen* openArchive() { return openPage<MaintenanceArchiveScreen>(); }
    // Sends the key to the window and not to a chosen widget, so it takes the same way as a key
    // pressed by a user.
    void pressKey(Qt::Key key) {
        QTest::keyClick(m_ui->window.windowHandle(), key);
        processEvents();
    }
    // Counts down from the given serial: newestFirst(45, 20) is 45 to 26.
    static QList<qint64> newestFirst(int from, int count) {
        QList<qint64> serials;
        for (int serial = from; serial > from - count; --serial) serials << serial;
        return serials;
    }
};

TEST_F(MaintenanceArchivePageTest, DownPastTheLastRowReadsTheNextWindow) {
    // With windows of 20 rows, 45 deliveries need three reads: 20, 20 and 5.
    for (int serial = 1; serial <= 45; ++serial) deliver(serial);
    auto* host = new KeyboardNavigationHost(&m_ui->window);
    MaintenanceArchiveScreen* archive = openArchive();
    ASSERT_TRUE(waitUntil([&] { return archive->rows().size() == MaintenanceArchiveScreen::kRowsPerWindow; }));
    EXPECT_EQ(listedSerials(archive->rows()), newestFirst(45, 20));

    // The number of presses is bounded, so a page that stops reading fails the next check instead
    // of looping forever.
    for (int i = 0; i < 200 && archive->rows().size() < 45; ++i) pressKey(Qt::Key_Down);
    // The whole list is compared, so a row repeated or skipped where two windows meet would show.
    EXPECT_EQ(listedSerials(archive->rows()), newestFirst(45, 45));
    // The keys go on into the rows read last, and the end of the archive reads nothing more.
    const auto onLastRow = [&] {
        // The selection may rest on the row itself or on a control inside it; both count as having
        // reached it.
        QWidget* selected = host->selected();
        return selected && (selected == archive->rows().last() || archive->rows().last()->isAncestorOf(selected));
    };
    for (int i = 0; i < 80 && !onLastRow(); ++i) pressKey(Qt::Key_Down);
    EXPECT_TRUE(onLastRow());
    pressKey(Qt::Key_Down);
    EXPECT_EQ(archive->rows().size(), 45);

    // A search starts again from the first window of what it keeps.
    delete host;
    archive->searchField()->setFocus();
    typeText(archive->searchField(), QStringLiteral("عميل 1"));
    // The text matches customer 1 and customers 10 to 19, eleven rows that fit in one window.
    // Customer 21 is left out, since its number starts with 2.
    EXPECT_EQ(listedSerials(archive->rows()), (QList<qint64>{19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 1}));
}

TEST_F(MaintenanceArchivePageTest, ARowsActionsOpenFromTheKeysWithALongPress) {
    deliver(1);
    auto* host = new KeyboardNavigationHost(&m_ui->window);
    MaintenanceArchiveScreen* archive = openArchive();
    ASSERT_TRUE(waitUntil([&] { return archive->rows().size() == 1; }));
    // Other controls of the page may take the selection before the first row does, so a few
    // presses are allowed.
    for (int i = 0; i < 5 && host->selected() != archive->rows().first(); ++i) pressKey(Qt::Key_Down);
    ASSERT_EQ(host->selected(), archive->rows().first());

    // Shift with Return is the keyboard's form of a long press.
    QTest::keyClick(m_ui->window.windowHandle(), Qt::Key_Return, Qt::ShiftModifier);
    QAbstractButton* edit = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        edit = m_ui->window.findChild<QAbstractButton*>(QStringLiteral("archive-edit"));
        return edit && edit->isVisible();
    }));
    EXPECT_EQ(edit->text(), QStringLiteral("تعديل العملية"));
    EXPECT_TRUE(m_ui->window.findChild<QAbstractButton*>(QStringLiteral("archive-delete")));
    pressKey(Qt::Key_Escape);
}

TEST_F(MaintenanceArchivePageTest, ANewDeliveryComesFirstAndAFailedReadShowsItsError) {
    for (int serial = 1; serial <= 3; ++serial) deliver(serial);
    MaintenanceArchiveScreen* archive = openArchive();
    ASSERT_TRUE(waitUntil([&] { return archive->rows().size() == 3; }));
    deliver(4);
    // Just the invoice table is announced, so this also shows that the page listens to it and not
    // to the jobs table alone.
    changed(QStringLiteral("v2_invoices"));
    ASSERT_TRUE(waitUntil([&] { return archive->rows().size() == 4; }));
    EXPECT_EQ(listedSerials(archive->rows()), newestFirst(4, 4));

    TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
    // With the table renamed, a read of the jobs fails in the database itself, which gives the
    // page a real error to show.
    db.execute(QStringLiteral("ALTER TABLE v2_maintenance_jobs RENAME TO jobs_elsewhere"));
    changed(QStringLiteral("v2_maintenance_jobs"));
    ASSERT_TRUE(waitUntil([&] { return !archive->errorLabel()->isHidden(); }));
    const QString prefix = QStringLiteral("تعذر تحميل أرشيف الصيانة: ");
    EXPECT_TRUE(archive->errorLabel()->text().startsWith(prefix));
    // The message must be longer than its prefix: the error's own text has to follow it.
    EXPECT_GT(archive->errorLabel()->text().size(), prefix.size());
    // The four rows are taken away when the read fails, so old data does not stand beside the
    // error. The search stays usable.
    EXPECT_TRUE(archive->rows().isEmpty());
    EXPECT_TRUE(archive->searchField()->isEnabled());

    db.execute(QStringLiteral("ALTER TABLE jobs_elsewhere RENAME TO v2_maintenance_jobs"));
    // The page recovers by itself on the next change, with no need to open it again.
    changed(QStringLiteral("v2_maintenance_jobs"));
    ASSERT_TRUE(waitUntil([&] { return archive->rows().size() == 4; }));
    EXPECT_TRUE(archive->errorLabel()->isHidden());
}

TEST_F(MaintenanceArchivePageTest, WithoutAUserBothPagesAskForASignInAndReadNothing) {
    for (int serial = 1; serial <= 2; ++serial) deliver(serial);
    MaintenanceModel open;
    open.customerName = QStringLiteral("سامي");
    // An open job gives the workshop something to show, so its zero cards below come from the
    // missing user and not from an empty shop.
    add(open);
    signIn({});
    auto* workshop = openPage<MaintenanceScreen>();
    MaintenanceArchiveScreen* archive = openArchive();
    // A delivery is stored and announced while nobody is signed in. Neither page may react to it
    // now, but it must be there after the sign-in.
    deliver(3);
    changed(QStringLiteral("v2_invoices"));
    changed(QStringLiteral("v2_maintenance_jobs"));
    for (QWidget* page : {static_cast<QWidget*>(workshop), static_cast<QWidget*>(archive)}) {
        EXPECT_TRUE(asksForSignIn(page));
        EXPECT_FALSE(page->findChild<QLineEdit*>()->isVisible());
    }
    EXPECT_EQ(workshopCards(workshop), 0);
    EXPECT_TRUE(archive->rows().isEmpty());

    // An owner comes into the context: both pages follow the shop's jobs and take keys.
    signIn(kOwner);
    // The workshop shows its one open job. The archive shows three deliveries, the one stored
    // while signed out included.
    ASSERT_TRUE(waitUntil([&] { return workshopCards(workshop) == 1 && archive->rows().size() == 3; }));
    EXPECT_FALSE(asksForSignIn(workshop));
    EXPECT_FALSE(asksForSignIn(archive));
    archive->searchField()->setFocus();
    typeText(archive->searchField(), QStringLiteral("عميل 2"));
    EXPECT_EQ(listedSerials(archive->rows()), QList<qint64>{2});

    // Signed out again: the rows go with the reader.
    signIn({});
    EXPECT_TRUE(asksForSignIn(archive));
    EXPECT_TRUE(asksForSignIn(workshop));
    EXPECT_TRUE(archive->rows().isEmpty());
}

TEST_F(MaintenanceArchivePageTest, TheProgressShowsUntilTheFirstReadComes) {
    deliver(1);
    // The shop is not saved yet: it is asked of a backend that refuses the connection.
    SupabaseSessionService::instance().clearSavedShopId();
    BackendConfig config;
    config.url = QStringLiteral("http://127.0.0.1:9");
    config.publishableKey = QStringLiteral("key");
    // The backend is set up before the page opens, because opening it starts the first read.
    BackendClient::initialize(config);
    MaintenanceArchiveScreen* archive = openArchive();
    auto* empty = archive->findChild<QLabel*>(QStringLiteral("archive-empty"));
    // Checked straight after opening, before the request can be answered: the progress is shown
    // and the page does not yet claim to be empty.
    EXPECT_TRUE(archive->loadingIndicator()->isVisible());
    EXPECT_FALSE(empty->isVisible());

    ASSERT_TRUE(waitUntil([&] { return archive->loadingIndicator()->isHidden(); }));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(archive->rows().isEmpty());
    // The refused request ends in the empty text and not in the error label.
    EXPECT_TRUE(archive->errorLabel()->isHidden());
}

// The archive's sheet is narrower than its table: what the page says of an
// empty archive stands in the middle of what is visible, not of the whole table.
TEST_F(MaintenanceArchivePageTest, TheEmptyTextStandsInTheMiddleOfWhatIsVisible) {
    auto sheet = showMaintenanceArchive(m_ui->page, m_repository, m_print.router);
    auto* archive = qobject_cast<MaintenanceArchiveScreen*>(shown(QStringLiteral("maintenance-archive")));
    ASSERT_TRUE(archive);
    auto* empty = archive->findChild<QLabel*>(QStringLiteral("archive-empty"));
    ASSERT_TRUE(waitUntil([&] { return empty->isVisible(); }));
    const QWidget* visible = archive->findChild<QScrollArea*>()->viewport();
    // The test needs a visible part narrower than the table. If the whole table fitted, both
    // middles would be the same and the check would prove nothing.
    ASSERT_LT(visible->width(), 920);
    // The label and the viewport have different parents, so both centres are compared in screen
    // coordinates.
    const auto offCentre = [&] {
        return std::abs(empty->mapToGlobal(empty->rect().center()).x() -
                        visible->mapToGlobal(visible->rect().center()).x());
    };
    EXPECT_TRUE(waitUntil([&] { return offCentre() <= 2; })) << offCentre();
    // Drawn over the table, not under it: the grey text shows in a picture of the page.
    const QImage picture = archive->grab(QRect(empty->mapTo(archive, QPoint(0, 0)), empty->size())).toImage();
    bool grey = false;
    // A pixel whose green value is under 200 counts as text on the light page. The search stops at
    // the first one.
    for (int y = 0; y < picture.height() && !grey; ++y)
        for (int x = 0; x < picture.width() && !grey; ++x) grey = qGreen(picture.pixel(x, y)) < 200;
    EXPECT_TRUE(grey);
}

// The record of a delivered job names its unlock code, as stored, between the
// fault and the accessories.
TEST_F(MaintenanceArchivePageTest, TheRecordShowsTheUnlockCodeBetweenTheFaultAndTheAccessories) {
    // A pattern and a password have different captions, and a job without a code shows a dash in
    // place of the password.
    const struct {
        int serial;
        QString code;
        bool pattern;
        QString line;
    } cases[] = {
        {1, QStringLiteral("2,4,6,8"), true, QStringLiteral("النمط المسجل: 2,4,6,8")},
        {2, QStringLiteral("1234"), false, QStringLiteral("كلمة المرور: 1234")},
        {3, QString(), false, QStringLiteral("كلمة المرور: -")},
    };
    for (const auto& c : cases) deliver(c.serial, c.code, c.pattern);
    MaintenanceArchiveScreen* archive = openArchive();
    ASSERT_TRUE(waitUntil([&] { return archive->rows().size() == 3; }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        MaintenanceArchiveRow* row = nullptr;
        // Rows are listed newest first while the cases run from serial 1, so the row is found by
        // its serial and not by its position.
        for (MaintenanceArchiveRow* listed : archive->rows())
            if (listed->entry().listedJob().serialNumber == c.serial) row = listed;
        ASSERT_TRUE(row);
        QTest::mouseClick(row, Qt::LeftButton);
        QWidget* details = shown(QStringLiteral("archive-details"));
        ASSERT_TRUE(details);
        QStringList lines;
        for (QLabel* label : details->findChildren<QLabel*>()) lines << label->text();
        const qsizetype fault = lines.indexOf(QStringLiteral("العطل: شاشة"));
        const qsizetype accessories = lines.indexOf(QStringLiteral("الملحقات: -"));
        // The labels are collected in the order the sheet holds them, so the code must come right
        // after the fault and the accessories right after the code.
        EXPECT_EQ(lines.indexOf(c.line), fault + 1) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(accessories, fault + 2);
        if (c.pattern) m_ui->screenshot(QStringLiteral("maintenance_archive_details"));
        // Open sheets are closed before the next case, so that the details found there belong to
        // the row just clicked.
        for (TavlemBottomSheet* sheet : m_ui->host->findChildren<TavlemBottomSheet*>())
            if (sheet->isVisible()) sheet->requestDismiss();
        ASSERT_TRUE(noSheetShown());
    }
}

// The edit form is told of a save the archive did not make: while another change
// of the archive runs, and once the page is gone.
TEST_F(MaintenanceArchivePageTest, AnEditTheArchiveDidNotStoreIsNotReportedSaved) {
    deliver(1);
    // The default remote is taken and the calls that would reach a server are replaced: flush and
    // the four pulls finish at once, and the remote procedure records its action.
    MaintenanceRepository::Remote remote = MaintenanceRepository::defaultRemote(m_drain, m_pullers);
    const auto noPull = [](QString) -> QCoro::Task<void> { co_return; };
    remote.flush = [](QString, int) -> QCoro::Task<void> { co_return; };
    remote.pullJobs = remote.pullInvoices = remote.pullTreasuries = remote.pullProducts = noPull;
    // A delete reaches the server and is answered when the gate is named.
    QObject gate;
    QObject* held = &gate;
    QStringList sent;
    // The action is noted before the wait, so a held delete already counts as sent. Its answer
    // comes when the gate's object name changes, which keeps the archive busy for as long as the
    // test wants. The gate and the list are locals of the test that this function refers to, so
    // they must outlive its calls.
    remote.rpc = [held, &sent](QString, QVariantMap args) -> QCoro::Task<QVariant> {
        sent << args.value(QStringLiteral("p_action")).toString();
        if (args.value(QStringLiteral("p_action")) == QStringLiteral("delete"))
            co_await qCoro(held, &QObject::objectNameChanged);
        co_return QVariant();
    };
    m_repository->setRemote(remote);
    MaintenanceArchiveScreen* archive = openArchive();
    ASSERT_TRUE(waitUntil([&] { return archive->rows().size() == 1; }));
    // Goes from the first row's actions to the edit form and returns the form's save button.
    const auto openEdit = [&] {
        press(archive->rows().first()->actionsButton(), Qt::Key_Space);
        press(shown(QStringLiteral("archive-edit")), Qt::Key_Space);
        return shown(QStringLiteral("form.save"));
    };
    QWidget* save = openEdit();
    ASSERT_TRUE(save);

    // A delete started from the page under the form is still running.
    QMetaObject::invokeMethod(archive->rows().first(), "actionsRequested");
    press(shown(QStringLiteral("archive-delete")), Qt::Key_Space);
    press(shown(QStringLiteral("archive-delete-only")), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return archive->isBusy(); }));
    press(save, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return noticeText().startsWith(QStringLiteral("تعذر الحفظ: ")); }))
        << noticeText().toStdString();
    // A refused save leaves the form open and its button enabled, so what was typed is kept and
    // can be sent again.
    EXPECT_TRUE(save->isVisible());
    EXPECT_TRUE(save->isEnabled());
    // Naming the gate answers the delete and frees the archive.
    gate.setObjectName(QStringLiteral("open"));
    ASSERT_TRUE(waitUntil([&] { return !archive->isBusy(); }));
    // The refused save sent no action of its own; the delete is the sole one.
    EXPECT_EQ(sent, QStringList{QStringLiteral("delete")});

    // The page is gone while its form is open.
    delete archive;
    // The form is not part of the deleted page, so its button can still be pressed. The save must
    // report a failure, with no success notice and nothing sent.
    press(save, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return noticeText().startsWith(QStringLiteral("تعذر الحفظ: ")); }))
        << noticeText().toStdString();
    EXPECT_NE(noticeText(), QStringLiteral("تم التحديث ✅"));
    EXPECT_TRUE(save->isVisible());
    EXPECT_EQ(sent, QStringList{QStringLiteral("delete")});
}
