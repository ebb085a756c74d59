/*
 * Runs the audit chip against a real local database: rows go in through LocalAuditLogStore, the
 * chip reads them back through auditActorSource, and the checks look at its texts, its visibility
 * and the history sheet a click opens. The fixture holds one reader service and one window for a
 * test. Rows are recorded before addChip, because the chip loads as soon as it is made and addChip
 * waits for that load to end. The last test stands apart and checks the clock text without a
 * database or window.
 */
#include "ui/widgets/audit_actor_chip.h"
#include "local_db/local_audit_log_store.h"
#include "local_db/tavlem_local_database.h"
#include "services/supabase_session_service.h"
#include "support/temp_app_dir.h"
#include "ui/theme/figure_text.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include "app/feature_dependencies.h"
#include "services/audit_log_reader_service.h"
#include "themed_window.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A details sheet of shop-1 with the chip between two lines of the record.
class AuditActorChipTest : public TempAppDirTest {
protected:
    // The base set-up runs first and its tear-down last, so the database session and the window
    // live between the two. The shop id set here has to stay the one record() writes, or the rows
    // would belong to another shop than the session's.
    void SetUp() override {
        TempAppDirTest::SetUp();
        TavlemLocalDatabase::instance().openedDatabase();
        SupabaseSessionService::instance().setSavedShopId("shop-1");
        ui = std::make_unique<ThemedWindow>();
    }
    void TearDown() override {
        // The chips are children of the window's page, so dropping the window here ends them
        // before the base class tears down.
        ui.reset();
        TempAppDirTest::TearDown();
    }

    // An audit row of invoice `entityId` by `actor` (a blank name and e-mail: unknown).
    void record(const QString& entityId, const QString& action, const QDateTime& at, const QString& actor = "سارة",
                const QString& summary = {}) {
        LocalAuditLogEntryInput entry;
        entry.shopId = "shop-1";
        entry.entity = "v2_invoices";
        entry.entityId = entityId;
        entry.action = action;
        entry.actorName = actor;
        entry.actorRole = "employee";
        entry.happenedAt = at;
        // Assigned only when a test gives a text; otherwise the entry keeps the default of its own
        // struct instead of an empty summary.
        if (!summary.isEmpty()) entry.summary = summary;
        LocalAuditLogStore::instance().insertLocal(entry);
    }

    // Puts label, chip and label at positions 1 to 3 of the page's column, leaving the item at 0
    // in place. A second call in the same test pushes the earlier widgets down, so position 1 is
    // the newest upper label and `below` the newest lower one. Returns once the chip has loaded
    // and pending events have run, so geometry can be read. The cast needs the page's layout to be
    // a QVBoxLayout.
    AuditActorChip* addChip(const QString& entityId, const QStringList& entityIds = {}) {
        auto* above = new QLabel("فاتورة 1042", ui->page);
        auto* chip = new AuditActorChip(auditActorSource(auditLog), "v2_invoices", entityId, entityIds, ui->page);
        below = new QLabel("الإجمالي", ui->page);
        auto* column = static_cast<QVBoxLayout*>(ui->page->layout());
        column->insertWidget(1, above);
        column->insertWidget(2, chip);
        column->insertWidget(3, below);
        EXPECT_TRUE(waitUntil([&] { return !chip->isLoading(); }));
        processEvents();
        return chip;
    }

    static QDateTime at(int daysAgo, int hour, int minute) {
        return QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(hour, minute), Qt::LocalTime);
    }

    AuditLogReaderService auditLog;
    std::unique_ptr<ThemedWindow> ui;
    QLabel* below = nullptr;
};

TEST_F(AuditActorChipTest, RecordWithoutRowsOrWithoutIdShowsNothingAndTakesNoSpace) {
    record("inv-9", "create_sale_invoice", at(0, 10, 0));
    // Two ways to have nothing: inv-1 has no rows, and a blank id shows nothing even though inv-9,
    // passed among the further ids, has one.
    for (const auto& [id, ids] : {std::pair<QString, QStringList>{"inv-1", {}}, {"  ", {"inv-9"}}}) {
        AuditActorChip* chip = addChip(id, ids);
        EXPECT_TRUE(chip->entries().isEmpty()) << id.toStdString();
        EXPECT_TRUE(chip->isHidden());
        const QWidget* above = ui->page->layout()->itemAt(1)->widget();
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a label on rows
        // 0 to 19 and the next starting at 26 leave 26 - 19 - 1 = 6 pixels. Only the layout's own
        // spacing may remain.
        EXPECT_EQ(below->geometry().top() - above->geometry().bottom() - 1, ui->page->layout()->spacing())
            << "no gap where the chip would be";
        delete chip;
    }
}

TEST_F(AuditActorChipTest, OneEntryNamesTheActionActorAndTimeOnly) {
    // Recorded yesterday at 09:05: the chip shows the time, not the date.
    record("inv-1", "create_sale_invoice", at(1, 9, 5), "");
    // The blank actor turns into the unknown name, while the role from record() is still shown
    // beside it.
    AuditActorChip* chip = addChip("inv-1");
    ASSERT_EQ(chip->entries().size(), 1);
    EXPECT_TRUE(chip->isVisible());
    EXPECT_EQ(chip->headline(), QStringLiteral("آخر إجراء: إنشاء فاتورة بيع"));
    EXPECT_EQ(chip->actorLine(), QStringLiteral("بواسطة: غير معروف (موظف)"));
    EXPECT_EQ(chip->timeText(), "09:05 ص");
    EXPECT_FALSE(chip->isTappable());
    ui->screenshot("audit_actor_chip_one");

    // The click is sent although the chip says it is not tappable, to show that the press itself
    // has no effect.
    QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
    processEvents();
    EXPECT_FALSE(ui->window.findChild<TavlemBottomSheet*>()) << "a single entry opens no history";
}

TEST_F(AuditActorChipTest, ManyEntriesAcrossTheRecordsIdsOpenTheHistoryNewestFirst) {
    record("inv-1", "create_sale_invoice", at(3, 8, 0), "سارة");
    record("local-7", "create_sale_return", at(2, 12, 30), "عمر", "تعديل الكمية");
    record("inv-1", "create_transaction", at(1, 17, 45), "", {});
    record("inv-1", "update_transaction", at(0, 9, 15), "منى");
    record("inv-1", "delete_transaction", at(0, 11, 20), "هادي");
    record("inv-2", "delete_invoice", at(0, 12, 0), "غريب");
    // A row whose time is missing sorts last and shows "-".
    record("inv-1", "create_sale_invoice", at(0, 13, 0), "بلا وقت");
    // record() needs a time, so it is blanked afterwards, with the actor's name picking the row.
    // At 13:00 today it would otherwise have been the newest entry and have taken the chip's actor
    // and time.
    TavlemLocalDatabase::instance().database().execute("UPDATE v2_audit_logs SET happened_at = '' WHERE actor_name = ?",
                                                       {QStringLiteral("بلا وقت")});

    AuditActorChip* chip = addChip("inv-1", {"local-7"});
    // Seven rows exist: five of inv-1, one of local-7 and one of inv-2. The last is left out
    // although its 12:00 is later than the 11:20 the chip shows.
    ASSERT_EQ(chip->entries().size(), 6);
    EXPECT_EQ(chip->headline(), QStringLiteral("سجل التعديلات: 6 إجراءات"));
    EXPECT_EQ(chip->actorLine(), QStringLiteral("بواسطة: هادي (موظف)"));
    EXPECT_EQ(chip->timeText(), "11:20 ص");
    EXPECT_TRUE(chip->isTappable());
    ui->screenshot("audit_actor_chip_many");

    QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
    TavlemBottomSheet* sheet = nullptr;
    // The predicate keeps the pointer it finds, so the sheet can be used as soon as the wait ends.
    ASSERT_TRUE(waitUntil([&] { return (sheet = ui->window.findChild<TavlemBottomSheet*>()) != nullptr; }));
    processEvents();
    // findChildren answers in child order, not by position on screen, so the list compared below
    // is the order in which the rows were built.
    const QList<QLabel*> times = sheet->findChildren<QLabel*>("audit-history-time");
    ASSERT_EQ(times.size(), 6);
    QStringList shown;
    for (QLabel* time : times) shown << time->text();
    const QString day = QStringLiteral("yyyy/MM/dd");
    // The 12-hour clock of the sheets the chip sits in.
    EXPECT_EQ(shown,
              QStringList({at(0, 11, 20).toString(day) + " - 11:20 ص", at(0, 9, 15).toString(day) + " - 09:15 ص",
                           at(1, 17, 45).toString(day) + " - 05:45 م", at(2, 12, 30).toString(day) + " - 12:30 م",
                           at(3, 8, 0).toString(day) + " - 08:00 ص", "-"}));
    const auto labels = sheet->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == QStringLiteral("تعديل الكمية"); }));
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == QStringLiteral("سجل التعديلات"); }));
    ui->screenshot("audit_history_sheet");
    QTest::keyClick(sheet, Qt::Key_Escape);
}

TEST_F(AuditActorChipTest, ChangingTheRecordLoadsItsOwnEntries) {
    record("inv-1", "create_sale_invoice", at(0, 8, 0), "سارة");
    record("inv-2", "print_invoice", at(0, 9, 0), "عمر");
    AuditActorChip* chip = addChip("inv-1");
    ASSERT_EQ(chip->actorLine(), QStringLiteral("بواسطة: سارة (موظف)"));

    // A reload replaced at once by a second: only the second shows.
    chip->setRecord("v2_invoices", "inv-3");
    chip->setRecord("v2_invoices", "inv-2");
    // This wait relies on isLoading() being true as soon as setRecord returns; otherwise it would
    // end at once and the checks would read the former record's entries.
    ASSERT_TRUE(waitUntil([&] { return !chip->isLoading(); }));
    EXPECT_EQ(chip->actorLine(), QStringLiteral("بواسطة: عمر (موظف)"));
    chip->setRecord("v2_invoices", "inv-9");
    ASSERT_TRUE(waitUntil([&] { return !chip->isLoading(); }));
    EXPECT_TRUE(chip->isHidden());
}

TEST(ClockText, MidnightAndNoonReadOnTheTwelveHourClock) {
    // Hour 0 and hour 12 both read as 12 and differ only in the suffix; 13:30 becomes 01:30, and
    // 9:05 keeps a leading zero.
    const std::pair<QTime, const char*> cases[] = {
        {QTime(0, 56), "12:56 ص"}, {QTime(9, 5), "09:05 ص"}, {QTime(12, 0), "12:00 م"}, {QTime(13, 30), "01:30 م"}};
    for (const auto& [time, text] : cases)
        EXPECT_EQ(clockText(time), QString::fromUtf8(text)) << time.toString().toStdString();
}

} // namespace
