/*
 * Follows a label, a receipt and a report from the workshop page to the print backend or the
 * preview page. The page sits at the base of a page stack, previews are pushed on top of it, and a
 * recorder in place of a printer notes the job names or fails on demand. The tests therefore read
 * three things: the recorder's jobs, the top and depth of the stack, and the notice text. The last
 * test needs no page and checks the report's file name and contents directly.
 */
#include "workshop_fixture.h"

#include "app/feature_dependencies.h"
#include "errors/tavlem_error.h"
#include "features/maintenance/maintenance_form_sheet.h"
#include "features/maintenance/maintenance_operation_card.h"
#include "features/maintenance/maintenance_pdf_preview.h"
#include "features/maintenance/maintenance_report.h"
#include "features/maintenance/maintenance_screen.h"
#include "local_db/local_maintenance_store.h"
#include "repositories/maintenance_repository.h"
#include "services/pdf_print_router.h"
#include "services/print_backend.h"
#include "support/await_task.h"
#include "ui/widgets/pdf_preview_page.h"

#include <QLineEdit>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Records the jobs handed to printing; with a refusal set, every job fails with it.
struct WorkshopPrintRecorder : PrintBackend {
    // Names of the jobs that went through, in order. A refused job is not among them.
    QStringList jobs;
    QString refusal;
    bool printWithDialog(const QString& name, QSizeF, const QByteArray&) override { return take(name); }
    bool printToPrinter(const QString&, const QString& name, QSizeF, const QByteArray&) override { return take(name); }
    QList<LocalPrinter> listPrinters() override { return {}; }
    // Both ways of printing end here. The refusal is thrown before the name is recorded, so after
    // a failure the list is as it was, and the thrown text is what the page's notice repeats.
    bool take(const QString& name) {
        if (!refusal.isEmpty()) throw BusinessError(refusal);
        jobs << name;
        return true;
    }
};

MaintenanceModel workshopJob(const QString& customer, const QString& status, qint64 serial) {
    MaintenanceModel job;
    job.customerName = customer;
    job.deviceModel = QStringLiteral("Redmi Note 12");
    job.problem = QStringLiteral("شاشة");
    job.status = status;
    job.serialNumber = serial;
    job.totalPrice = 400;
    // A code that occurs nowhere else in the job, so the report test can search the printed cells
    // for it.
    job.password = QStringLiteral("9876");
    return job;
}
} // namespace

class MaintenancePrintingTest : public WorkshopFixture {
protected:
    void SetUp() override { WorkshopFixture::SetUp(); }
    // The page as the shell has it: the base of a page stack.
    MaintenanceScreen* openScreen() {
        auto* screen = new MaintenanceScreen(m_repository, auditActorSource(m_auditLog), m_printRouter);
        // The screen is the base of the stack: depth() is 0 while no preview covers it, and
        // popAll() comes back to it.
        m_stack = new TavlemPageStack(screen, m_ui->page);
        static_cast<QVBoxLayout*>(m_ui->page->layout())->insertWidget(1, m_stack, 1);
        m_stack->show();
        waitUntil([&] { return screen->isVisible(); });
        return screen;
    }
    void openMenu(MaintenanceScreen* screen) {
        ASSERT_TRUE(waitUntil([&] { return !screen->visibleLists().first()->cards().isEmpty(); }));
        QMetaObject::invokeMethod(screen->visibleLists().first()->cards().first(), "longPressed");
    }
    PdfPreviewPage* previewPage() {
        PdfPreviewPage* page = nullptr;
        // The top page is cast afresh on each try, so a page that is still the screen gives null
        // and the wait goes on. After a timeout the result is null, which the callers check.
        waitUntil([&] { return (page = qobject_cast<PdfPreviewPage*>(m_stack->top())) != nullptr; });
        return page;
    }
    bool progressGone() {
        // The widget has to be gone from the tree. One that was merely hidden would still be
        // found.
        return waitUntil(
            [&] { return !m_ui->host->findChild<QWidget*>(QStringLiteral("maintenance-report-progress")); });
    }

    std::shared_ptr<WorkshopPrintRecorder> m_printer = std::make_shared<WorkshopPrintRecorder>();
    // Declared after m_printer because its initializer dereferences that pointer, and members are
    // built in the order of their declaration.
    PdfPrintRouter m_printRouter{*m_printer};
    TavlemPageStack* m_stack = nullptr;
};

TEST_F(MaintenancePrintingTest, TheMenuAndTheDetailsPrintTheLabelAndOpenTheReceipt) {
    // The serial number 17 comes back in the label's job name and in the receipt's file name.
    add(workshopJob(QStringLiteral("هالة"), QStringLiteral("REPAIRING"), 17));
    MaintenanceScreen* screen = openScreen();
    openMenu(screen);
    press(shown(QStringLiteral("menu.PRINT_LABEL")), Qt::Key_Space);
    // The label goes to the printer straight from the menu, with no preview between.
    ASSERT_TRUE(waitUntil([&] { return m_printer->jobs == QStringList{QStringLiteral("Maintenance_Label_17")}; }));

    ASSERT_TRUE(noSheetShown());
    openMenu(screen);
    press(shown(QStringLiteral("menu.RECEIPT")), Qt::Key_Space);
    PdfPreviewPage* receipt = previewPage();
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->title(), QStringLiteral("معاينة إيصال الاستلام"));
    EXPECT_EQ(receipt->fileName(), QStringLiteral("maintenance_receipt_17.pdf"));
    // The page count is waited for, since the document may still be loading when the preview page
    // is already on the stack.
    ASSERT_TRUE(waitUntil([&] { return receipt->preview()->document()->pageCount() == 1; }));
    m_ui->screenshot(QStringLiteral("maintenance_receipt_preview"));
    press(receipt->preview()->printButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return m_printer->jobs.size() == 2; }));
    // A receipt is printed under its file name, extension included, while the label's job name has
    // none.
    EXPECT_EQ(m_printer->jobs.last(), QStringLiteral("maintenance_receipt_17.pdf"));
    press(receipt->backButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return m_stack->depth() == 0; }));

    // The details sheet closes for the receipt page; its label failure is a notice.
    m_printer->refusal = QStringLiteral("الطابعة غير متصلة");
    // From here the recorder refuses each job. Tapping the card opens the details, where the menu
    // was opened by a long press.
    QMetaObject::invokeMethod(screen->visibleLists().first()->cards().first(), "tapped");
    press(shown(QStringLiteral("details-print-label")), Qt::Key_Space);
    EXPECT_EQ(noticeText(), QStringLiteral("خطأ: الطابعة غير متصلة"));
    // Pressed on the same details sheet, so the failed label must have left it open.
    press(shown(QStringLiteral("details-receipt")), Qt::Key_Space);
    ASSERT_TRUE(previewPage());
    EXPECT_TRUE(noSheetShown());

    // Printing alone shows the two print rows and nothing else.
    m_stack->popAll();
    grantOnly({QStringLiteral("maintenance.print")});
    // The menu is opened after the rights were cut, so its rows are chosen by the new ones.
    openMenu(screen);
    // Waits until the menu stands before its rows are collected; the loop below looks only once.
    ASSERT_TRUE(shown(QStringLiteral("menu.RECEIPT")));
    QStringList rows;
    for (QWidget* row : m_ui->host->findChildren<QWidget*>())
        if (row->objectName().startsWith(QStringLiteral("menu.")) && row->isVisible()) rows << row->objectName();
    // findChildren goes by the widget tree, so the names are sorted to compare them without regard
    // to the order of the rows.
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("menu.PRINT_LABEL"), QStringLiteral("menu.RECEIPT")}));
}

TEST_F(MaintenancePrintingTest, AfterASaveTheFormOffersTheLabelAndAFailedPrintKeepsTheJob) {
    struct Case {
        // Object name of the button that answers the question about the label.
        const char* answer;
        QString refusal;
        // Whether a job reaches the recorder. A confirmed print that is refused counts as false.
        bool prints;
        QString notice;
    };
    // The label is declined, printed, and refused by the printer. The job is saved in all three,
    // and only the refusal changes the notice.
    const QList<Case> cases{
        {"question-cancel", {}, false, QStringLiteral("تم حفظ عملية الصيانة ✅")},
        {"question-confirm", {}, true, QStringLiteral("تم حفظ عملية الصيانة ✅")},
        {"question-confirm", QStringLiteral("الطابعة غير متصلة"), false,
         QStringLiteral("تم الحفظ، لكن تعذرت طباعة الملصق: الطابعة غير متصلة")},
    };
    MaintenanceScreen* screen = openScreen();
    // Counts the saved jobs and doubles as the serial number expected next, since the store starts
    // empty. The second case thus expects Maintenance_Label_2, although the first printed nothing.
    int saved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The recorder is shared by the cases, so the label of the second must not be left over
        // for the third.
        m_printer->jobs.clear();
        m_printer->refusal = c.refusal;
        press(screen->findChild<QWidget*>(QStringLiteral("maintenance-add-wide")), Qt::Key_Space);
        QWidget* form = shown(QStringLiteral("maintenance-form"));
        ASSERT_TRUE(form);
        // The values hold Arabic and are read as UTF-8; the object names are plain Latin.
        for (const auto& [name, text] : {std::pair{"form.name", "هالة"},
                                         {"form.model", "Redmi"},
                                         {"form.problem", "شاشة"},
                                         {"form.price", "400"}}) {
            QWidget* field = form->findChild<QWidget*>(QString::fromLatin1(name));
            field->setFocus();
            typeText(field, QString::fromUtf8(text));
        }
        press(shown(QStringLiteral("form.save")), Qt::Key_Space);
        // The question comes up once the form is saved, and its answer decides only about the
        // label.
        QWidget* answer = shown(QString::fromLatin1(c.answer));
        ASSERT_TRUE(answer);
        if (saved == 0) m_ui->screenshot(QStringLiteral("maintenance_label_question"));
        press(answer, Qt::Key_Space);
        ASSERT_TRUE(noSheetShown());
        ++saved;
        EXPECT_EQ(m_printer->jobs,
                  c.prints ? QStringList{QStringLiteral("Maintenance_Label_%1").arg(saved)} : QStringList{});
        EXPECT_EQ(noticeText(), c.notice);
        // The count goes up by one in each case, so a failed print neither loses the job nor saves
        // it twice.
        EXPECT_EQ(LocalMaintenanceStore::instance().fetchMaintenance(kShop).size(), saved);
    }
}

TEST_F(MaintenancePrintingTest, TheReportPickerShowsTheScopeOrSaysWhyNot) {
    // The status is in small letters here, and the job still counts as ready for delivery.
    add(workshopJob(QStringLiteral("هالة"), QStringLiteral("ready"), 3));
    add(workshopJob(QStringLiteral("كريم"), QStringLiteral("REPAIRING"), 4));
    struct Case {
        const char* tile;
        QStringList rights; // empty: every right
        QString title;      // of the preview page; empty: the notice below
        QString notice;
    };
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // The order matters: grantOnly() is not undone within the loop, so the case with fewer rights
    // has to come last.
    const QList<Case> cases{
        {"report.ready", {}, QStringLiteral("عمليات في انتظار التسليم"), {}},
        {"report.archive", {}, {}, QStringLiteral("لا توجد عمليات في القسم المحدد")},
        {"report.archive", {QStringLiteral("maintenance.print")}, {}, QStringLiteral("تعذر إنشاء تقرير الصيانة: ")},
    };
    MaintenanceScreen* screen = openScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile);
        if (!c.rights.isEmpty()) grantOnly(c.rights);
        press(screen->findChild<QWidget*>(QStringLiteral("maintenance.report")), Qt::Key_Space);
        QWidget* create = shown(QStringLiteral("report.create"));
        ASSERT_TRUE(create);
        // No scope is chosen beforehand; the report can be created only after a tile was picked.
        EXPECT_FALSE(create->isEnabled());
        QWidget* tile = shown(QString::fromLatin1(c.tile));
        tile->setFocus();
        QTest::keyClick(tile, Qt::Key_Space);
        ASSERT_TRUE(create->isEnabled());
        if (c.title.isEmpty()) {
            press(create, Qt::Key_Space);
            // Only the beginning is compared, because the failure notice goes on with the error's
            // own text.
            ASSERT_TRUE(waitUntil([&] { return noticeText().startsWith(c.notice); }));
            EXPECT_TRUE(progressGone());
            // Neither an empty scope nor a failure may leave a preview page on the stack.
            EXPECT_EQ(m_stack->depth(), 0);
            continue;
        }
        m_ui->screenshot(QStringLiteral("maintenance_report_picker"));
        press(create, Qt::Key_Space);
        PdfPreviewPage* page = previewPage();
        ASSERT_TRUE(page);
        EXPECT_TRUE(progressGone());
        EXPECT_EQ(page->title(), c.title);
        EXPECT_EQ(page->fileName(), QStringLiteral("maintenance_ready_%1.pdf").arg(today));
        ASSERT_TRUE(waitUntil([&] { return page->preview()->document()->pageCount() == 1; }));
        m_ui->screenshot(QStringLiteral("maintenance_report_preview"));
        // Back to the base page, whose report button the next case presses.
        m_stack->popAll();
    }
}

TEST_F(MaintenancePrintingTest, TheReportNamesItsFileAndStatusAsTheJobStands) {
    EXPECT_EQ(MaintenanceReport::fileName(MaintenanceReportScope::ready, QDate(2025, 3, 5)),
              QStringLiteral("maintenance_ready_2025-03-05.pdf"));
    const MaintenanceModel ready = workshopJob(QStringLiteral("a"), QStringLiteral("ready"), 1);
    const MaintenanceModel repairing = workshopJob(QStringLiteral("b"), QStringLiteral("REPAIRING"), 2);
    // The last two entries count as delivered for different reasons: one has only a number in its
    // third field, the other only a time in its second. Either is enough, and it outweighs the
    // job's own status, be it REPAIRING or ready.
    const QList<MaintenanceArchiveEntry> items{{ready, std::nullopt, {}},
                                               {repairing, std::nullopt, {}},
                                               {repairing, std::nullopt, QStringLiteral("M-2")},
                                               {ready, QDateTime::currentDateTime(), {}}};
    // A fixed time with a one-digit hour and month shows the padding: 9:05 on 20 January becomes
    // 2026/01/20 09:05.
    const PrintDocumentData doc =
        MaintenanceReport::document(MaintenanceReportScope::archive, items, QDateTime(QDate(2026, 1, 20), QTime(9, 5)));
    EXPECT_EQ(doc.values.value(QStringLiteral("title")), QStringLiteral("أرشيف الصيانة"));
    EXPECT_EQ(doc.values.value(QStringLiteral("date")), QStringLiteral("2026/01/20 09:05"));
    EXPECT_EQ(doc.values.value(QStringLiteral("summary")), QStringLiteral("عدد العمليات: 4"));
    QStringList statuses;
    // value(0) gives an empty table when there is none, so a missing table fails the comparison
    // below instead of breaking the loop.
    for (const auto& row : doc.tables.value(0).rows) statuses << row.value(QStringLiteral("status"));
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("في الانتظار"), QStringLiteral("في الصيانة"),
                                     QStringLiteral("تم التسليم"), QStringLiteral("تم التسليم")}));
    const auto first = doc.tables.value(0).rows.value(0);
    EXPECT_EQ(first.value(QStringLiteral("number")), QStringLiteral("1"));
    // The whole amount 400 is printed with two decimals and the currency.
    EXPECT_EQ(first.value(QStringLiteral("total")), QStringLiteral("400.00 ج.م"));
    // The unlock code of the jobs must not reach paper, whatever column it might slip into.
    for (const auto& row : doc.tables.value(0).rows)
        for (const QString& cell : row) EXPECT_FALSE(cell.contains(QStringLiteral("9876")));
}
