#include "services/barcode_print_service.h"

#include "money/money.h"
#include "printing/business_print_data.h"
#include "printing/print_document.h"
#include "services/pdf_print_router.h"
#include "services/permission_access.h"

namespace {
void send(const RenderedPrintDocument& rendered, const QString& jobName) {
    const QByteArray bytes = rendered.bytes;
    PdfPrintRouter::layoutPdf(rendered.pageFormat, jobName, [bytes](QSizeF) { return bytes; }, true);
}
} // namespace

void BarcodePrintService::printBarcodes(const QList<BarcodePrintItem>& items) {
    if (!PermissionAccess::check(QStringLiteral("barcode.print"))) return;
    QList<PrintDocumentData> documents;
    for (const BarcodePrintItem& item : items) {
        if (item.copies <= 0 || item.barcode.trimmed().isEmpty()) continue;
        PrintDocumentData doc;
        doc.values = {{"product", item.name},
                      {"price", Money::currencyText(item.price)},
                      {"barcode", item.barcode},
                      {"barcodeText", item.barcode}};
        doc.copies = item.copies;
        documents.append(doc);
    }
    if (documents.isEmpty()) return;
    send(PrintDocument::render(PrintKind::barcode, documents), QStringLiteral("Tavlem_Barcodes"));
}

void BarcodePrintService::printMaintenanceLabel(const MaintenanceModel& job) {
    if (!PermissionAccess::check(QStringLiteral("maintenance.print"))) return;
    send(PrintDocument::render(PrintKind::maintenanceLabel, {maintenancePrintData(job)}),
         QStringLiteral("Maintenance_Label_") + QString::number(job.serialNumber));
}
