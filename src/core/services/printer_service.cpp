/*
 * Checks the rights and the printer mode, renders an invoice to a PDF and passes it to the print
 * router; two stored switches for the time after issuing follow at the end. printInvoiceById()
 * looks the invoice up and continues in printInvoice(), which wraps printChecked() and turns
 * exceptions into notices. The page is held through a QPointer along the whole path, because it
 * may be destroyed while a coroutine waits.
 */
#include "services/printer_service.h"

#include "errors/tavlem_error.h"
#include "printing/business_print_data.h"
#include "printing/print_document.h"
#include "services/pdf_print_router.h"
#include "services/permission_access.h"
#include "utils/app_preferences.h"
#include "utils/log.h"

void PrinterService::notify(const QPointer<QObject>& context, const QString& message) const {
    // Once the page is gone the message is dropped entirely, log line included.
    if (!context) return;
    if (m_notice) m_notice(message);
    tlog::info(QStringLiteral("Printer"), message);
}

QCoro::Task<void> PrinterService::printInvoice(QObject* context, InvoiceModel invoice) {
    const QPointer<QObject> page(context);
    try {
        co_await printChecked(page, invoice);
    } catch (const std::exception& e) {
        // A stored sale stays stored: a rendering failure is only reported.
        notify(page, QStringLiteral("تعذر الطباعة: ") + errorText(e));
    }
}

QCoro::Task<void> PrinterService::printChecked(QPointer<QObject> page, InvoiceModel invoice) {
    // One of the three keys is enough. checkAny() has already told the user about a refusal, so no
    // notice follows here.
    if (!PermissionAccess::checkAny({"home.print", "history.print", "transactions.export"})) co_return;
    const bool purchase =
        invoice.invoiceType == QLatin1String("PURCHASE") || invoice.invoiceType == QLatin1String("RETURN_PURCHASE");
    // Purchases and their returns need the cost right in addition to a print key.
    if (purchase && !PermissionAccess::check(QStringLiteral("data.cost.view"))) co_return;
    const QString mode = AppPreferences::instance().getString(QStringLiteral("printer_mode"), QStringLiteral("system"));
    // Asked before the mode is judged, because an enabled station lets the job through even when
    // the mode is not "system".
    const bool station = co_await m_router.receiptStationEnabled();
    if (mode != QLatin1String("system") && !station) {
        notify(page, QStringLiteral("اختر طابعة النظام من إعدادات الطباعة."));
        co_return;
    }
    const QString jobName = QStringLiteral("invoice-") + invoice.id + QStringLiteral(".pdf");
    // Rendering stays outside the try below, so its failure reaches printInvoice() and gets the
    // general message rather than the one about the print window.
    const RenderedPrintDocument rendered = PrintDocument::render(PrintKind::invoice, {invoicePrintData(invoice)});
    try {
        const QByteArray bytes = rendered.bytes;
        // The PDF is already rendered, so the requested page size is ignored. The bytes are
        // captured by value, which keeps the callback valid after this scope ends.
        const PdfPrintRouter::Layout layout = [bytes](QSizeF) { return bytes; };
        co_await m_router.layoutPdf(rendered.pageFormat, jobName, layout, false);
    } catch (const std::exception& e) {
        notify(page, QStringLiteral("فشل فتح نافذة الطباعة: ") + errorText(e));
    }
}

QCoro::Task<void> PrinterService::printInvoiceById(QObject* context, QString invoiceId) {
    const QPointer<QObject> page(context);
    try {
        std::optional<InvoiceModel> invoice;
        // Without a reader the result stays empty and is reported as an invoice that was not
        // found.
        if (m_reader) invoice = m_reader(invoiceId);
        if (!invoice) {
            notify(page, QStringLiteral("لم يتم العثور على الفاتورة (") + invoiceId + QStringLiteral(")."));
            co_return;
        }
        co_await printInvoice(page, *invoice);
    } catch (const std::exception& e) {
        notify(page, QStringLiteral("تعذر الطباعة: ") + errorText(e));
    }
}

bool InvoicePrintPreference::load() {
    // Off until the user has stored a choice; the cash drawer switch below works the same way.
    return AppPreferences::instance().getBool(QStringLiteral("print_invoice_after_issue")).value_or(false);
}
void InvoicePrintPreference::save(bool value) {
    AppPreferences::instance().setBool(QStringLiteral("print_invoice_after_issue"), value);
}
bool InvoiceCashDrawerPreference::load() {
    return AppPreferences::instance().getBool(QStringLiteral("open_cash_drawer_after_issue")).value_or(false);
}
void InvoiceCashDrawerPreference::save(bool value) {
    AppPreferences::instance().setBool(QStringLiteral("open_cash_drawer_after_issue"), value);
}
