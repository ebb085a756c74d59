/*
 * Follows invoices, barcode labels and cash drawer commands from their models to the point where
 * they would leave the program. PrinterService and BarcodePrintService share one PdfPrintRouter,
 * which hands finished PDFs to a recording backend, while CashDrawerService talks to a recording
 * channel. The tests then inspect the recorded jobs, the decoded pages, the drawer arguments and
 * the notices. Results of asynchronous calls are awaited before they're checked.
 */
#include "../printing/pdf_inspection.h"
#include "errors/tavlem_error.h"
#include "printing/business_print_data.h"
#include "services/barcode_print_service.h"
#include "services/cash_drawer_channel.h"
#include "services/cash_drawer_service.h"
#include "services/pdf_print_router.h"
#include "services/permission_access.h"
#include "services/print_backend.h"
#include "services/printer_service.h"
#include "support/await_task.h"
#include "support/temp_app_dir.h"
#include "utils/app_preferences.h"

#include <gtest/gtest.h>

namespace {

// Records what would have gone to the system's printing.
struct RecordingPrintBackend : PrintBackend {
    struct Job {
        QString printer, name;
        QSizeF format;
        QByteArray pdf;
    };
    QList<Job> jobs;
    bool printWithDialog(const QString& name, QSizeF format, const QByteArray& pdf) override {
        // The empty printer name marks a job that went through the dialog, as opposed to one sent
        // to a named printer.
        jobs.append({QString(), name, format, pdf});
        return true;
    }
    bool printToPrinter(const QString& printer, const QString& name, QSizeF format, const QByteArray& pdf) override {
        jobs.append({printer, name, format, pdf});
        return true;
    }
    QList<LocalPrinter> listPrinters() override { return {}; }
};

// Tests fill printers and reply to play the connected system, and read opened to see which
// arguments each drawer command carried.
struct RecordingDrawerChannel : CashDrawerChannel {
    QVariantList printers;
    QVariantMap reply{{"success", true}};
    QList<QVariantMap> opened;
    QVariantList listPrinters() override { return printers; }
    QVariantMap openDrawer(const QVariantMap& arguments) override {
        opened.append(arguments);
        return reply;
    }
};

class PrintingServicesTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        printer.setNoticeSink([this](const QString& m) { notices.append(m); });
        // Refused permissions land in the same list as the printing notices, so a check on notices
        // sees both kinds.
        PermissionAccess::setDenialNoticeSink([this](const QString& m) { notices.append(m); });
    }
    std::shared_ptr<RecordingPrintBackend> backend = std::make_shared<RecordingPrintBackend>();
    std::shared_ptr<RecordingDrawerChannel> channel = std::make_shared<RecordingDrawerChannel>();
    QStringList notices;
    // The router is built from the backend and both services from the router, so the declaration
    // order must be kept.
    PdfPrintRouter router{*backend};
    PrinterService printer{router};
    BarcodePrintService labels{router};
};

// Three pieces at the buying price of 12.5 make 37.5. The selling price of 20 differs on purpose,
// so using the wrong one would show.
InvoiceModel purchase(const QString& id) {
    InvoiceModel invoice;
    invoice.id = id;
    invoice.invoiceType = "PURCHASE";
    CartItemModel line;
    line.product.name = "شاحن";
    line.product.priceBuy = 12.5;
    line.product.priceSell = 20;
    line.quantity = 3;
    invoice.items = {line};
    invoice.totalAmount = 37.5;
    return invoice;
}

} // namespace

TEST(BusinessPrintData, FormatsInvoicesAndRepairJobs) {
    InvoiceModel invoice = purchase("S-17");
    PrintDocumentData doc = invoicePrintData(invoice);
    EXPECT_EQ(doc.values["number"], "رقم: S-17");
    EXPECT_EQ(doc.values["customer"], "مورد غير محدد");
    // A purchase row prints the buying price, 12.50, and its total is 3 × 12.50 = 37.50.
    EXPECT_EQ(doc.tables.first().rows.first(),
              (QMap<QString, QString>{{"name", "شاحن"}, {"qty", "3.00"}, {"price", "12.50"}, {"total", "37.50"}}));
    // The printed number is the last five characters of the id: "a1b2c3d4e5" becomes "3d4e5", and
    // an id as short as "X-9" stays whole.
    for (const auto& [id, printed] :
         std::vector<std::pair<QString, QString>>{{"ABCDE-1", "CDE-1"}, {"a1b2c3d4e5", "3d4e5"}, {"X-9", "X-9"}}) {
        invoice.id = id;
        EXPECT_EQ(invoicePrintData(invoice).values["number"], "رقم: " + printed);
    }
    invoice.invoiceType = "SALE";
    // A name made of spaces counts as missing, and the fallback depends on the type: a cash
    // customer for a sale, an unspecified supplier for the purchase above.
    invoice.customerName = "  ";
    EXPECT_EQ(invoicePrintData(invoice).values["customer"], "عميل نقدي");
    EXPECT_EQ(printMoney(-60), "-60.00");
    EXPECT_EQ(printMoney(1234567.5), "1234567.50");
    EXPECT_EQ(printDate(QDateTime(QDate(2026, 10, 9), QTime(7, 5))), "2026/10/09 07:05");
    EXPECT_EQ(printDate(std::nullopt), "");

    MaintenanceModel job;
    job.serialNumber = 37;
    job.totalPrice = 200;
    // The deposit exceeds the price by 100, and the debt is shown as 0.00 and not as -100.00.
    job.deposit = 300;
    const PrintDocumentData repair = maintenancePrintData(job);
    EXPECT_EQ(repair.values["debtValue"], "0.00 ج.م");
    EXPECT_EQ(repair.values["customer"], "العميل: ");
    EXPECT_EQ(repair.values["phone"], "");
    EXPECT_EQ(repair.values["number"], "رقم العملية: #37");
}

TEST_F(PrintingServicesTest, LabelsAndInvoicesGoOutUnderTheirJobNames) {
    // The last number of each label is its copies: two of "111", none of "222" and one of "333"
    // give three pages. The fourth label asks for 4 copies but has a blank code, so it's left out.
    awaitTask(
        labels.printBarcodes({{"أ", " 111 ", 12.5, 2}, {"ب", "222", 1, 0}, {"ج", "333", 1, 1}, {"د", "  ", 1, 4}}));
    ASSERT_EQ(backend->jobs.size(), 1);
    EXPECT_EQ(backend->jobs[0].name, "Tavlem_Barcodes");
    EXPECT_EQ(pdf_inspection::pageCount(backend->jobs[0].pdf), 3);
    // The spaces around the code survive in the barcode, so codes are tested for blankness but not
    // trimmed.
    EXPECT_EQ(pdf_inspection::decodeBarcodes(pdf_inspection::pageImage(backend->jobs[0].pdf, 0, 8)),
              QStringList{" 111 "});
    EXPECT_EQ(pdf_inspection::decodeBarcodes(pdf_inspection::pageImage(backend->jobs[0].pdf, 2, 8)),
              QStringList{"333"});

    // With no copies to print no job is sent, so the count stays at one.
    awaitTask(labels.printBarcodes({{"ب", "222", 1, 0}}));
    EXPECT_EQ(backend->jobs.size(), 1);

    InvoiceModel sale = purchase("S-12");
    sale.invoiceType = "SALE";
    awaitTask(printer.printInvoice(nullptr, sale));
    ASSERT_EQ(backend->jobs.size(), 2);
    EXPECT_EQ(backend->jobs[1].name, "invoice-S-12.pdf");
    // The default receipt is 58 mm wide: 58 × 72 / 25.4 = 164.41 points.
    EXPECT_NEAR(backend->jobs[1].format.width(), 164.41, 0.01);

    MaintenanceModel job;
    job.serialNumber = 37;
    awaitTask(labels.printMaintenanceLabel(job));
    EXPECT_EQ(backend->jobs.last().name, "Maintenance_Label_37");
}

TEST_F(PrintingServicesTest, NamedPrintersGetSanitisedJobNames) {
    EXPECT_TRUE(router.printToPrinter("XP-80", QSizeF(100, 100), "../../etc/passwd; rm -rf",
                                      [](QSizeF) { return QByteArray("%PDF"); }));
    ASSERT_EQ(backend->jobs.size(), 1);
    EXPECT_EQ(backend->jobs[0].printer, "XP-80");
    // Slashes, the semicolon and spaces each become an underscore, without merging neighbours, and
    // the dots at the start are dropped. So "../../etc" turns into "_.._etc" and "; " into two
    // underscores.
    EXPECT_EQ(backend->jobs[0].name, "_.._etc_passwd__rm_-rf");
    EXPECT_EQ(PdfPrintRouter::sanitizeJobName("invoice-S-12.pdf"), "invoice-S-12.pdf");
    // Arabic letters are kept; just the space is replaced.
    EXPECT_EQ(PdfPrintRouter::sanitizeJobName("فاتورة 5"), "فاتورة_5");
}

TEST_F(PrintingServicesTest, InvoicePrintingReportsInsteadOfThrowing) {
    QObject page;
    // Network mode is set without choosing a printer, so printing has nowhere to go and must end
    // in a notice.
    AppPreferences::instance().setString("printer_mode", "network");
    awaitTask(printer.printInvoice(&page, purchase("P-1")));
    EXPECT_TRUE(backend->jobs.isEmpty());
    // value(0) gives an empty string if no notice came, so the check fails cleanly where an index
    // would go out of range.
    EXPECT_EQ(notices.value(0), "اختر طابعة النظام من إعدادات الطباعة.");

    printer.setInvoiceReader([](const QString&) { return std::nullopt; });
    awaitTask(printer.printInvoiceById(&page, "S-404"));
    EXPECT_EQ(notices.last(), "لم يتم العثور على الفاتورة (S-404).");
    // A reader that throws must not break the page: the exception's text is appended to the
    // general failure notice.
    printer.setInvoiceReader(
        [](const QString&) -> std::optional<InvoiceModel> { throw StateError("قاعدة البيانات مغلقة"); });
    awaitTask(printer.printInvoiceById(&page, "S-1"));
    EXPECT_EQ(notices.last(), "تعذر الطباعة: قاعدة البيانات مغلقة");

    EXPECT_FALSE(InvoicePrintPreference::load());
    EXPECT_FALSE(InvoiceCashDrawerPreference::load());
    InvoicePrintPreference::save(true);
    EXPECT_TRUE(InvoicePrintPreference::load());
}

TEST_F(PrintingServicesTest, DrawerRanksPrintersAndOpensWithTheResolvedProfile) {
    CashDrawerService drawer(*channel);
    // The channel lists no printers yet, so the service has to fail by itself without sending a
    // command.
    const CashDrawerOpenResult none = awaitTask(drawer.openDrawer());
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.message, "لم يتم العثور على طابعة إيصالات متصلة.");
    EXPECT_TRUE(channel->opened.isEmpty());

    const CashDrawerPrinterInfo xp{"XP-80 Thermal", "Xprinter XP-80", "USB001", true};
    // A higher score marks a likelier receipt printer, and words such as "label" can push it below
    // zero.
    EXPECT_EQ(xp.receiptPrinterScore(), 75);
    EXPECT_EQ(CashDrawerPrinterInfo({"Zebra", "label barcode", "LPT1", false}).receiptPrinterScore(), -25);
    // Of these six entries three remain: the PDF printer, the blank name and the value that isn't
    // a map are dropped. The Star printer ranks first, and the equally ranked offices are sorted
    // by name, so A comes before B.
    channel->printers = {QVariantMap{{"name", "Microsoft Print to PDF"}},
                         QVariantMap{{"name", "  "}},
                         QVariant("x"),
                         QVariantMap{{"name", "B office"}},
                         QVariantMap{{"name", "A office"}},
                         QVariantMap{{"name", "Star TSP"}, {"portName", "usb://star"}}};
    const auto printers = drawer.listPrinters();
    ASSERT_EQ(printers.size(), 3);
    EXPECT_EQ(printers[0].name, "Star TSP");
    EXPECT_EQ(printers[1].name, "A office");
    EXPECT_EQ(CashDrawerService::commonProfilesFor(printers[0]).size(), 6);
    EXPECT_EQ(CashDrawerService::commonProfilesFor(printers[1]).size(), 4);

    EXPECT_TRUE(awaitTask(drawer.openDrawer()).success);
    EXPECT_EQ(channel->opened.last().value("protocol"), "starPrnt");

    // A confirmed profile takes precedence over the ranking: XP-80 Thermal isn't among the listed
    // printers, yet the next command goes to it with pin 1.
    drawer.saveConfirmedProfile({"XP-80 Thermal", CashDrawerProtocol::escPosAscii, 1, 25, 250});
    // When the channel reports an error code, the message carries it in brackets after the general
    // text.
    channel->reply = {{"success", false}, {"errorCode", 1801}};
    const CashDrawerOpenResult failed = awaitTask(drawer.openDrawer());
    EXPECT_EQ(failed.message, "تعذر إرسال أمر فتح الدرج إلى الطابعة. (Windows: 1801)");
    EXPECT_EQ(channel->opened.last().value("printerName"), "XP-80 Thermal");
    EXPECT_EQ(channel->opened.last().value("pin"), 1);

    // After the reset the command still goes to XP-80 Thermal, but with the escPos protocol in
    // place of the escPosAscii of the saved profile.
    drawer.resetProfile();
    channel->reply = {{"success", true}};
    const CashDrawerOpenResult fallback = awaitTask(drawer.openDrawer());
    EXPECT_EQ(fallback.message, "تم إرسال أمر فتح الدرج إلى XP-80 Thermal.");
    EXPECT_EQ(channel->opened.last().value("protocol"), "escPos");
}
