/*
 * Exercises the Excel and PDF exports of the statistics report and of the movement ledger. The
 * tests build small inputs in memory with fixed figures, turn them into bytes, and read those
 * bytes back as workbook cells or as text pulled out of the PDF. What an export may contain
 * depends on the permissions held when it is built, so a test grants its rights first and changes
 * them again to see an export refused. Those permissions and the file chooser are shared by the
 * whole process, which is why the fixture puts both back after a test.
 */
#include "features/statistics/export/statistics_export.h"
#include "features/statistics/export/export_file.h"
#include "features/statistics/ledger/statistics_ledger_export.h"
#include "ledger/movement_ledger_builder.h"
#include "models/user_permissions.h"
#include "services/pdf_print_router.h"
#include "services/shop_context.h"
#include "statistics/spreadsheet_workbook.h"
#include "support/await_task.h"
#include "support/cups_print_route.h"
#include "support/granted_actions.h"
#include "support/temp_app_dir.h"
#include "support/workbook_reader.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Cost and profit are each half the revenue, so a sale of 100 costs 50 and earns 50. The workbook
// checks further down rely on that split.
StatisticsEntry sale(const QString& invoice, double revenue) {
    StatisticsEntry entry;
    entry.invoiceId = invoice;
    entry.invoiceNumber = invoice;
    entry.invoiceType = QStringLiteral("SALE");
    entry.kind = QStringLiteral("category");
    entry.label = QStringLiteral("اكسسوارات");
    entry.name = QStringLiteral("سماعة");
    entry.time = QDateTime(QDate(2026, 4, 2), QTime(10, 0));
    entry.qty = 1;
    entry.revenue = revenue;
    entry.cost = revenue / 2;
    entry.profit = revenue / 2;
    entry.tier = QStringLiteral("retail");
    return entry;
}

// The entries are assigned directly instead of being selected by period, so a report for "today"
// still holds the sales of 2 April 2026 whatever day the test runs. summarise() comes last, once
// the rows it works from are in place.
StatisticsReport threeSales(const QString& periodKey) {
    StatisticsReport report;
    report.period = StatisticsPeriod::resolve(periodKey);
    report.entries = {sale(QStringLiteral("S-1"), 100), sale(QStringLiteral("S-2"), 50),
                      sale(QStringLiteral("S-3"), 30)};
    report.generatedAt = QDateTime(QDate(2026, 4, 2), QTime(18, 0));
    report.stats.lowStock = {{QStringLiteral("شاحن"), 0, QStringLiteral("شواحن"), {}, 0}};
    report.balances = {{QStringLiteral("رصيد الدرج"), 1250.5}};
    report.summarise();
    return report;
}

// Gives the text of a PDF by way of a temporary file and the pdftotext program, which must be on
// the path. If it can't be started the result is empty, and the callers' searches for text then
// fail.
QString pdfText(const QByteArray& pdf) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("r.pdf")));
    file.open(QIODevice::WriteOnly);
    file.write(pdf);
    // Closing flushes the buffered bytes to disk; the other process could otherwise read a cut-off
    // file.
    file.close();
    QProcess run;
    // "-raw" keeps the text in the order the page draws it, and the final "-" sends it to standard
    // output.
    run.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), file.fileName(), QStringLiteral("-")});
    run.waitForFinished(30000);
    return QString::fromUtf8(run.readAllStandardOutput());
}

// Rows count from 1 as in cell names, so the value of A1 is at index 0. An empty cell gives an
// empty string, which keeps list positions in step with row numbers.
QStringList firstColumn(const QJsonObject& sheet) {
    QStringList values;
    const QJsonObject cells = sheet.value(QStringLiteral("cells")).toObject();
    for (int row = 1; row <= sheet.value(QStringLiteral("rows")).toInt(); ++row)
        values
            << cells.value(QStringLiteral("A%1").arg(row)).toObject().value(QStringLiteral("v")).toVariant().toString();
    return values;
}

class StatisticsExportTest : public TempAppDirTest {
protected:
    // Without this reset the next test would start with the reduced rights, or with a chooser that
    // answers with this test's path.
    void TearDown() override {
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        ExportFile::setChooser({});
        TempAppDirTest::TearDown();
    }
    CupsPrintRoute print;
};

} // namespace

TEST_F(StatisticsExportTest, ProfitAndInventoryAreLeftOutWithoutTheirRights) {
    // The cost right is granted while the profit, inventory and balances rights are held back.
    // This gives four sheets, against six when those three are granted as well in the next test.
    grantOnly({QStringLiteral("statistics.export"), QStringLiteral("statistics.overview"),
               QStringLiteral("inventory.cost.view")});
    const QJsonObject book = readWorkbookBack(
        StatisticsExport::buildExcel(threeSales(QStringLiteral("today")), QStringLiteral("كل الأنشطة")));
    EXPECT_EQ(book.value("_order").toArray(),
              QJsonArray({"ملخص الأداء", "تفاصيل الفترة", "الفترة السابقة", "الأرصدة الحالية"}));
    // The Arabic words searched for mean profit, profits, cost and stock. No label of the summary
    // sheet may contain one of them.
    for (const QString& label : firstColumn(book.value(QStringLiteral("ملخص الأداء")).toObject())) {
        EXPECT_FALSE(label.contains(QStringLiteral("ربح")) || label.contains(QStringLiteral("أرباح")) ||
                     label.contains(QStringLiteral("تكلفة")) || label.contains(QStringLiteral("مخزون")))
            << label.toStdString();
    }
    const QJsonObject details = book.value(QStringLiteral("تفاصيل الفترة")).toObject().value("cells").toObject();
    const double costs[] = {50, 25, 15};
    for (int row = 2; row <= 4; ++row) {
        EXPECT_EQ(details.value(QStringLiteral("J%1").arg(row)).toObject().value("v").toString(),
                  QStringLiteral("محجوب"));
        EXPECT_EQ(details.value(QStringLiteral("I%1").arg(row)).toObject().value("v").toDouble(), costs[row - 2]);
    }
    // Without the balances right the balance sheet keeps only its closing note.
    const QJsonObject balances = book.value(QStringLiteral("الأرصدة الحالية")).toObject();
    // What remains is the heading "account" and the word "notice"; the drawer balance of 1250.5
    // put in by threeSales() has no row.
    EXPECT_EQ(firstColumn(balances), QStringList({"الحساب", "تنبيه"}));
}

TEST_F(StatisticsExportTest, SummaryCountsAreNumbersAndThePeriodAllHasNoPreviousFigures) {
    grantOnly({QStringLiteral("statistics.export"), QStringLiteral("statistics.overview"),
               QStringLiteral("statistics.inventory"), QStringLiteral("inventory.cost.view"),
               QStringLiteral("statistics.profit"), QStringLiteral("statistics.balances")});
    // The period "all" leaves nothing before it to compare with, so the previous-period column
    // holds the text "not available" instead of a zero that would read as a real figure.
    const StatisticsReport report = threeSales(QStringLiteral("all"));
    const QList<QVariantList> rows = StatisticsExport::summary(report, QStringLiteral("كل الأنشطة"));
    for (const QVariantList& row : rows) {
        if (row[0] == QStringLiteral("عدد فواتير بيع البضاعة")) {
            // The three sales have different invoice numbers, so they count as three invoices.
            EXPECT_EQ(row[1], QVariant(3));
            EXPECT_EQ(row[2], QVariant(QStringLiteral("غير متاح")));
        }
        // The stock value describes the present and not a period, so its previous-period column
        // says "current balance" even here.
        if (row[0] == QStringLiteral("قيمة المخزون بسعر الشراء")) {
            EXPECT_EQ(row[2], QVariant(QStringLiteral("رصيد حالي")));
        }
    }
    const QJsonObject book = readWorkbookBack(StatisticsExport::buildExcel(report, QStringLiteral("كل الأنشطة")));
    EXPECT_EQ(book.value("_order").toArray().size(), 6);

    const QString text = pdfText(StatisticsExport::buildPdf(report, QStringLiteral("كل الأنشطة")));
    EXPECT_TRUE(text.contains(QStringLiteral("3.00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1 / 1")));

    // Being allowed to see the overview is not enough to export it. The report is already built,
    // so the refusal has to come from buildExcel() itself, as an exception.
    grantOnly({QStringLiteral("statistics.overview")});
    EXPECT_ANY_THROW(StatisticsExport::buildExcel(report, QStringLiteral("كل الأنشطة")));
}

TEST_F(StatisticsExportTest, SavedFilesGetTheirExtensionOnce) {
    EXPECT_EQ(ExportFile::withExtension(QStringLiteral("/tmp/تقرير"), QStringLiteral("xlsx")),
              QStringLiteral("/tmp/تقرير.xlsx"));
    // The ending is compared without regard to case, so R.XLSX doesn't become R.XLSX.xlsx.
    EXPECT_EQ(ExportFile::withExtension(QStringLiteral("/tmp/R.XLSX"), QStringLiteral("xlsx")),
              QStringLiteral("/tmp/R.XLSX"));
    const QString target = supportDir() + QStringLiteral("/report");
    // The chooser answers with a path that has no ending, and the file is then looked for with
    // .xlsx added. The suggested name carries the report's generatedAt date, not the day of the
    // run.
    ExportFile::setChooser([target](QWidget*, const ExportFile::Request& request) {
        EXPECT_EQ(request.suggestedName, QStringLiteral("Tavlem-statistics-2026-04-02.xlsx"));
        return target;
    });
    EXPECT_TRUE(
        StatisticsExport::saveExcel(threeSales(QStringLiteral("today")), QStringLiteral("كل الأنشطة"), nullptr));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral(".xlsx")));
    // An empty path means that the user gave up the choice; saveExcel() then answers false.
    ExportFile::setChooser([](QWidget*, const ExportFile::Request&) { return QString(); });
    EXPECT_FALSE(
        StatisticsExport::saveExcel(threeSales(QStringLiteral("today")), QStringLiteral("كل الأنشطة"), nullptr));
}

TEST_F(StatisticsExportTest, LedgerPdfRowsMarkCheckpointsPendingLegsAndDocumentsWithoutLegs) {
    // Three inputs lead to three kinds of row: a wallet with a balance but no movement, a cash
    // entry whose operation is pending, and a stock movement that names a product without a
    // quantity.
    MovementLedgerBuilder::Inputs in;
    in.now = QDateTime(QDate(2026, 4, 3), QTime(9, 0));
    in.journalStartedAt = QDateTime(QDate(2026, 4, 1), QTime(0, 0));
    in.wallets = {{{"id", "w1"}, {"name", "فودافون"}, {"current_balance", 75}}};
    // This id is the operation_id of the cash entry below, and the match is what marks its row as
    // temporary.
    in.pendingOperationIds = {QStringLiteral("op-p")};
    in.treasuries = {{{"id", "t1"},
                      {"type", "IN"},
                      {"amount", 40},
                      {"operation_id", "op-p"},
                      {"happened_at", "2026-04-02T10:00:00"}}};
    in.stockMovements = {{{"id", "sm1"}, {"product_name_snapshot", "شاي"}, {"happened_at", "2026-04-02T11:00:00"}}};
    StatisticsLedgerExport exported;
    exported.ledger = std::make_shared<MovementLedger>(MovementLedgerBuilder::build(in));
    exported.period = StatisticsPeriod::resolve(QStringLiteral("all"));
    // Both lists hold pointers into the ledger, so it is stored in the export first and must live
    // as long as they are used.
    exported.operations = exported.ledger->operations;
    exported.legs = exported.ledger->legs;
    exported.filterText = QStringLiteral("كل الحركات • كل المستخدمين");
    exported.generatedAt = in.now;
    const QList<QStringList> rows = exported.pdfRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][3], QStringLiteral("—")); // the carried wallet balance
    EXPECT_EQ(rows[0][6], QStringLiteral("75.00"));
    EXPECT_TRUE(rows[1][1].endsWith(QStringLiteral(" • مؤقت")));
    EXPECT_EQ(rows[2][2], QStringLiteral("مستند / إجراء"));
    const QList<QVariantList> movements = exported.movements();
    // Row 0 of movements() holds the headings. Row 1 is the carried balance, marked as such in
    // column 15, and row 2 is the pending entry, marked "local temporary".
    EXPECT_EQ(movements[1][9], QVariant(QStringLiteral("غير متاح")));
    EXPECT_EQ(movements[1][15], QVariant(QStringLiteral("رصيد مرحّل")));
    EXPECT_EQ(movements[2][15], QVariant(QStringLiteral("محلي مؤقت")));

    grantOnly({QStringLiteral("statistics.ledger"), QStringLiteral("statistics.export")});
    QByteArray printed;
    // This route takes the place of a printer: it runs the layout for the page size it receives
    // and keeps the PDF bytes. It writes through a pointer to a local variable, so the print has
    // to finish within this test, which awaitTask() sees to.
    print.router.setRoute(
        [out = &printed](QSizeF page, QString job, PdfPrintRouter::Layout layout, bool) -> QCoro::Task<bool> {
            EXPECT_EQ(job, QStringLiteral("Tavlem-ledger-2026-04-03.pdf"));
            *out = layout(page);
            co_return true;
        });
    EXPECT_TRUE(awaitTask(exported.printPdf(print.router)));
    const QString text = pdfText(printed);
    EXPECT_TRUE(text.contains(QStringLiteral("40.00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1 / 1")));

    // The workbook writes the movements row by row as it packs them: its sheet holds exactly what movements() lists,
    // with each leg's time as Qt formats it.
    const QJsonObject sheet =
        readWorkbookBack(exported.buildExcel()).value(QStringLiteral("الحركات والأرصدة")).toObject();
    const QJsonObject cells = sheet.value("cells").toObject();
    EXPECT_EQ(sheet.value("rows").toInt(), movements.size());
    for (int r = 0; r < movements.size(); ++r)
        for (int c = 0; c < movements[r].size(); ++c) {
            // Column names count from 1 and so do sheet rows, so the pair r = 0, c = 0 is cell A1.
            const QJsonValue got =
                cells.value(SpreadsheetWorkbook::columnName(c + 1) + QString::number(r + 1)).toObject().value("v");
            const QVariant& want = movements[r][c];
            // Numbers are compared as numbers, because the same double can be written as text in
            // more than one way.
            if (want.typeId() == QMetaType::Double)
                EXPECT_EQ(got.toDouble(), want.toDouble()) << r << ":" << c;
            else
                EXPECT_EQ(got.toString(), want.toString()) << r << ":" << c;
        }
    // Leg r is in row r + 1, below the headings. A leg without a valid time reads "start of the
    // log" instead of a date.
    for (int r = 0; r < exported.legs.size(); ++r) {
        const QDateTime time = exported.legs[r]->time;
        EXPECT_EQ(movements[r + 1][0].toString(),
                  time.isValid() ? time.toString(QStringLiteral("yyyy/MM/dd HH:mm")) : QStringLiteral("بداية السجل"));
    }
    // The same export succeeded a moment ago; with the ledger right gone, buildExcel() must throw.
    grantOnly({QStringLiteral("statistics.export")});
    EXPECT_ANY_THROW(exported.buildExcel());
}
