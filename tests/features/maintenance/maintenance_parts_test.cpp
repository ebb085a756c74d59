/*
 * Opens a job's spare-part sheets the way a user does and compares what the sheet, the notice and
 * the local store say afterwards. A test stores a job, choose() opens the page and picks a menu
 * action by key, and the sheet is then worked through its named widgets. The job has to be stored
 * before choose() runs, because that helper waits for a first card. Uploads and pulls end at once,
 * except where a test holds the product pull open to look at the sheet in mid-search.
 */
#include "workshop_fixture.h"

#include "features/maintenance/maintenance_operation_card.h"
#include "features/maintenance/maintenance_parts_sheets.h"
#include "features/maintenance/maintenance_screen.h"
#include "local_db/local_maintenance_store.h"
#include "support/await_task.h"

#include <QAbstractButton>
#include <QCoroSignal>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QVBoxLayout>

// The spare-part sheets of a job, opened from its menu on the workshop page,
// over a repository whose uploads and pulls stay on this device.
class MaintenancePartsTest : public WorkshopFixture {
protected:
    void SetUp() override {
        WorkshopFixture::SetUp();
        m_remote = MaintenanceRepository::defaultRemote(m_drain, m_pullers);
        // Ends without marking a single queued operation, so what a test changes stays waiting in
        // the outbox. The co_return is what makes the lambda a coroutine.
        m_remote.flush = [](QString, int) -> QCoro::Task<void> { co_return; };
        m_remote.pullJobs = m_remote.pullInvoices = m_remote.pullTreasuries = m_remote.pullProducts = noPull;
        m_repository->setRemote(m_remote);
    }
    static QCoro::Task<void> noPull(QString) { co_return; }

    MaintenanceModel jobWith(const QStringList& parts) {
        MaintenanceModel job;
        job.customerName = QStringLiteral("هالة");
        job.deviceModel = QStringLiteral("Redmi Note 12");
        job.problem = QStringLiteral("شاشة");
        job.status = QStringLiteral("REPAIRING");
        job.usedParts = parts;
        return add(job);
    }
    // The workshop page with the job's menu action chosen.
    void choose(const QString& action) {
        auto* screen = new MaintenanceScreen(m_repository, auditActorSource(m_auditLog), m_print.router, m_ui->page);
        static_cast<QVBoxLayout*>(m_ui->page->layout())->insertWidget(1, screen, 1);
        screen->show();
        // The list fills after the page is shown, and first() on an empty list is not allowed. A
        // failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return !screen->visibleLists().first()->cards().isEmpty(); }));
        // Calls longPressed by name, so the menu opens without holding a real press.
        QMetaObject::invokeMethod(screen->visibleLists().first()->cards().first(), "longPressed");
        press(shown(QStringLiteral("menu.") + action), Qt::Key_Space);
    }
    QStringList storedParts(const QString& jobId) {
        // A job that is not found reads as one without parts.
        return LocalMaintenanceStore::instance().findLive(kShop, jobId).value_or(MaintenanceModel{}).usedParts;
    }

    MaintenanceRepository::Remote m_remote;
};

TEST_F(MaintenancePartsTest, AJobWithoutPartsGetsANoticeAndNoSheet) {
    jobWith({});
    choose(QStringLiteral("MANAGE_PARTS"));
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("لا توجد قطع غيار لهذا الجهاز"); }))
        << noticeText().toStdString();
    EXPECT_TRUE(noSheetShown());
    EXPECT_FALSE(m_ui->host->findChild<MaintenanceUsedPartsSheet*>());
}

// A failed return leaves the sheet open on the same rows; a return that succeeds
// takes its row off, and the last one closes the sheet.
TEST_F(MaintenancePartsTest, TheUsedPartsSheetStaysOpenUntilItsLastPartIsReturned) {
    // The same part stands in the list twice, so a return has to take off one entry and not each
    // one of that name: returning row 0 leaves the battery and the second screen.
    const MaintenanceModel job = jobWith({QStringLiteral("شاشة"), QStringLiteral("بطارية"), QStringLiteral("شاشة")});
    choose(QStringLiteral("MANAGE_PARTS"));
    auto* sheet = openContent<MaintenanceUsedPartsSheet>();
    ASSERT_TRUE(sheet);
    // Rows are addressed by their present position. After the first return, row 1 is the second
    // screen and row 0 the battery.
    const auto returnRow = [&](int row) {
        press(shown(QStringLiteral("used-part-%1").arg(row)), Qt::Key_Space);
        press(shown(QStringLiteral("confirm-danger")), Qt::Key_Space);
    };

    returnRow(0);
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("تم إرجاع شاشة للمخزن ✅"); }));
    EXPECT_EQ(sheet->parts(), (QStringList{QStringLiteral("بطارية"), QStringLiteral("شاشة")}));
    EXPECT_EQ(storedParts(job.documentId), sheet->parts());
    EXPECT_TRUE(sheet->isVisible());
    // Counts the buttons whose names start with used-part-. findChildren finds hidden ones as
    // well, so the returned row's button has to be gone, not just hidden.
    EXPECT_EQ(sheet->findChildren<QAbstractButton*>(QRegularExpression(QStringLiteral("^used-part-"))).size(), 2);
    m_ui->screenshot(QStringLiteral("maintenance_used_parts"));

    // Without the right to return parts the repository refuses: nothing changes here.
    grantOnly({QStringLiteral("maintenance.view"), QStringLiteral("maintenance.parts.add")});
    returnRow(1);
    ASSERT_TRUE(waitUntil([&] { return noticeText().startsWith(QStringLiteral("خطأ: ")); }))
        << noticeText().toStdString();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parts(), (QStringList{QStringLiteral("بطارية"), QStringLiteral("شاشة")}));
    EXPECT_EQ(sheet->findChildren<QAbstractButton*>(QRegularExpression(QStringLiteral("^used-part-"))).size(), 2);
    EXPECT_EQ(storedParts(job.documentId), sheet->parts());

    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    // The same row that was refused goes through now, so the refusal came from the missing right
    // and left the row usable.
    returnRow(1);
    ASSERT_TRUE(waitUntil([&] { return sheet->parts() == QStringList{QStringLiteral("بطارية")}; }));
    EXPECT_TRUE(sheet->isVisible());
    returnRow(0);
    ASSERT_TRUE(waitUntil([&] { return noticeText() == QStringLiteral("تم إرجاع بطارية للمخزن ✅"); }));
    EXPECT_TRUE(noSheetShown());
    // The sheet has closed by now, so the check reads the store rather than the sheet pointer.
    EXPECT_TRUE(storedParts(job.documentId).isEmpty());
}

// The first search of a sheet waits for the products to be pulled: the progress
// stands in for the results until the answer comes.
TEST_F(MaintenancePartsTest, AProgressShowsWhileASearchRuns) {
    addProduct(QStringLiteral("شاشة Redmi"), QStringLiteral("قطع"), 180, 90);
    // The product pull ends when the gate is named.
    QObject gate;
    QObject* pullHeld = &gate;
    // Suspends until the gate's name changes, which keeps the pull running for as long as the test
    // needs. The gate is a local of the test and has to outlive this wait.
    m_remote.pullProducts = [pullHeld](QString) -> QCoro::Task<void> {
        co_await qCoro(pullHeld, &QObject::objectNameChanged);
    };
    // The changed remote is handed over again before the sheet opens, so that its first search
    // meets the held pull.
    m_repository->setRemote(m_remote);
    jobWith({});
    choose(QStringLiteral("ADD_PART"));
    auto* sheet = openContent<MaintenanceAddPartSheet>();
    ASSERT_TRUE(sheet);
    auto* search = static_cast<QLineEdit*>(shown(QStringLiteral("part-search")));
    auto* progress = sheet->findChild<QProgressBar*>(QStringLiteral("part-search-progress"));
    auto* results = sheet->findChild<QWidget*>(QStringLiteral("part-results"));
    ASSERT_TRUE(progress && results);
    EXPECT_FALSE(progress->isVisible());

    search->setFocus();
    typeText(search, QStringLiteral("redmi"));
    // Checked without waiting: the pull is still held, so the search cannot have finished.
    EXPECT_TRUE(sheet->isSearching());
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(results->isVisible());
    // The sheet makes room for the progress: the field and the bar show whole.
    for (QWidget* shownWhole : {static_cast<QWidget*>(search), static_cast<QWidget*>(progress)})
        EXPECT_TRUE(waitUntil([&] {
            // The height catches a widget squeezed by the layout, the visible region one that is
            // cut off by its surroundings.
            return shownWhole->height() >= shownWhole->sizeHint().height() &&
                   shownWhole->visibleRegion().boundingRect() == shownWhole->rect();
        })) << shownWhole->objectName().toStdString();
    m_ui->screenshot(QStringLiteral("maintenance_part_searching"));

    // Qt emits objectNameChanged only for a name that differs, and the gate had none, so this
    // releases the pull.
    gate.setObjectName(QStringLiteral("open"));
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSearching(); }));
    EXPECT_FALSE(progress->isVisible());
    // Typing "redmi" finds the product spelled "Redmi", so the search ignores case.
    ASSERT_EQ(sheet->results().size(), 1);
    EXPECT_TRUE(results->isVisible());
}
