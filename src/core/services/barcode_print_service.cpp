/*
 * Turns label requests into print documents, renders them in one go and hands the bytes to the
 * router. Both print methods check a permission first and end silently without it. After that they
 * build the label values, render them under their print kind and await send, so an exception from
 * rendering or routing reaches the awaiting caller.
 */
#include "services/barcode_print_service.h"

#include "money/money.h"
#include "printing/business_print_data.h"
#include "printing/print_document.h"
#include "services/pdf_print_router.h"
#include "services/permission_access.h"

namespace {
// The layout callback ignores the page size it is offered and answers with the bytes already
// rendered, which it captures by value. Document and name are also taken by value, so they outlive
// a suspension.
QCoro::Task<void> send(PdfPrintRouter& router, RenderedPrintDocument rendered, QString jobName) {
    const QByteArray bytes = rendered.bytes;
    const PdfPrintRouter::Layout layout = [bytes](QSizeF) { return bytes; };
    co_await router.layoutPdf(rendered.pageFormat, jobName, layout, true);
}
} // namespace

QCoro::Task<void> BarcodePrintService::printBarcodes(QList<BarcodePrintItem> items) {
    if (!PermissionAccess::check(QStringLiteral("barcode.print"))) co_return;
    QList<PrintDocumentData> documents;
    for (const BarcodePrintItem& item : items) {
        // An unusable item is left out instead of failing the batch: copies of 2, 0 and 3 give two
        // documents, with 2 and 3 copies.
        if (item.copies <= 0 || item.barcode.trimmed().isEmpty()) continue;
        PrintDocumentData doc;
        doc.values = {{"product", item.name},
                      {"price", Money::currencyText(item.price)},
                      {"barcode", item.barcode},
                      {"barcodeText", item.barcode}};
        doc.copies = item.copies;
        documents.append(doc);
    }
    if (documents.isEmpty()) co_return;
    const QString jobName = QStringLiteral("Tavlem_Barcodes");
    const RenderedPrintDocument rendered = PrintDocument::render(PrintKind::barcode, documents);
    co_await send(m_router, rendered, jobName);
}

QCoro::Task<void> BarcodePrintService::printMaintenanceLabel(MaintenanceModel job) {
    if (!PermissionAccess::check(QStringLiteral("maintenance.print"))) co_return;
    const QString jobName = QStringLiteral("Maintenance_Label_") + QString::number(job.serialNumber);
    const QList<PrintDocumentData> documents{maintenancePrintData(job)};
    const RenderedPrintDocument rendered = PrintDocument::render(PrintKind::maintenanceLabel, documents);
    co_await send(m_router, rendered, jobName);
}
