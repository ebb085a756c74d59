// A receipt printed on a computer without a printer: the system print dialog
// (answered here as a cashier would) keeps the receipt's own page and saves
// the program's vector PDF as it is, named as the job.
#include "../printing/pdf_inspection.h"
#include "printing/print_template_store.h"
#include "services/pdf_print_router.h"
#include "services/permission_access.h"
#include "services/printer_service.h"
#include "services/shop_context.h"
#include "support/temp_app_dir.h"
#include "ui/printing/dialog_print_backend.h"
#include "utils/app_paths.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>

namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so an 80 mm receipt is about 226.77 points wide.
constexpr double kPointsPerMm = 72 / 25.4;

class PrintToFileTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        printer.setNoticeSink([this](const QString& m) { m_notices << m; });
    }

    // Presses "print" in the print dialog once it shows, noting the page it offers.
    void answerTheDialog() {
        // The dialog is modal and holds up the code that opened it, so the answer has to come from
        // a timer that runs in the dialog's own event loop.
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            // Until the dialog is the active modal widget, the timer just tries again 10 ms later.
            if (!dialog) return;
            // The page and title are copied before accept, because the dialog may be gone once
            // printing goes on.
            m_offeredPage = dialog->printer()->pageLayout().fullRect(QPageLayout::Point).size();
            m_dialogTitle = dialog->windowTitle();
            // The timer is still emitting its signal here, so it's deleted later and not on the
            // spot.
            poll->deleteLater();
            dialog->accept();
        });
        poll->start(10);
    }

    QStringList m_notices;
    DialogPrintBackend m_printers;
    // Each of these objects is built from the one declared above it, so their order must stay as
    // it is.
    PdfPrintRouter m_router{m_printers};
    PrinterService printer{m_router};
    QSizeF m_offeredPage;
    QString m_dialogTitle;
};

// Thirty lines of 2 pieces at 25 make 1500. That total is written by hand below, so it must change
// along with the lines.
InvoiceModel saleOfThirtyLines() {
    InvoiceModel invoice;
    invoice.id = QStringLiteral("S-12");
    invoice.invoiceType = QStringLiteral("SALE");
    invoice.customerName = QStringLiteral("عميل نقدي");
    for (int i = 0; i < 30; ++i) {
        CartItemModel line;
        line.product.name = QStringLiteral("شاحن سريع %1").arg(i + 1);
        line.product.priceSell = 25;
        line.quantity = 2;
        invoice.items << line;
    }
    invoice.totalAmount = invoice.paidAmount = 1500;
    return invoice;
}

TEST_F(PrintToFileTest, ReceiptIsSavedAsItsOwnVectorPdfNamedAsTheJob) {
    // With a printer installed the dialog could offer that printer and no file would be written,
    // so the test stops here.
    ASSERT_TRUE(QPrinterInfo::availablePrinterNames().isEmpty())
        << "this test answers the dialog of a computer without printers";
    PrintTemplate receipt = PrintTemplateStore::load(PrintKind::invoice);
    receipt.width = 80;
    // The width is stored under the current scope, because printInvoice is given no template and
    // has to find it in the store.
    PrintTemplateStore::save(receipt, PrintTemplateStore::scope());

    QObject page;
    // The timer must be running before printInvoice, which opens the dialog and would otherwise
    // wait for a cashier.
    answerTheDialog();
    printer.printInvoice(&page, saleOfThirtyLines());
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join('\n').toStdString();
    EXPECT_EQ(m_dialogTitle, QStringLiteral("invoice-S-12.pdf"));
    EXPECT_NEAR(m_offeredPage.width(), 80 * kPointsPerMm, 0.5) << "the dialog keeps the receipt's page";
    // Ten points for each of the thirty lines is a loose lower bound of 300, enough to show that
    // the page grew with the receipt.
    EXPECT_GT(m_offeredPage.height(), 30 * 10.0);

    QFile saved(AppPaths::documentsDir() + QStringLiteral("/invoice-S-12.pdf"));
    // A file can exist before its content is written, so the wait also asks for a size above zero.
    ASSERT_TRUE(waitUntil([&] { return saved.exists() && saved.size() > 0; })) << "saved off the UI thread";
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray pdf = saved.readAll();
    EXPECT_LT(pdf.size(), 200 * 1024) << "vector text, not a page image";
    // The whole receipt must fit on one long page, and below its height must equal the page the
    // dialog offered.
    ASSERT_EQ(pdf_inspection::pageCount(pdf), 1);
    const QSizeF size = pdf_inspection::pageSize(pdf, 0);
    EXPECT_NEAR(size.width(), 80 * kPointsPerMm, 0.5);
    EXPECT_NEAR(size.height(), m_offeredPage.height(), 0.5);
    const QString text = pdf_inspection::text(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("S-12"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1500.00"))) << text.toStdString();
    // Extracted right-to-left text has no spaces here and may place the number on either side of
    // the name, so both orders are accepted.
    EXPECT_TRUE(text.contains(QStringLiteral("شاحنسريع30")) || text.contains(QStringLiteral("30شاحنسريع")))
        << text.toStdString();
    pdf_inspection::screenshot(pdf, QStringLiteral("receipt_printed_to_file"));
}

} // namespace
