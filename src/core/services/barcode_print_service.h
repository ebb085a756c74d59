#pragma once

#include "models/maintenance_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>

class PdfPrintRouter;

// One label request: the product name, the encoded barcode, the selling price and how many labels.
struct BarcodePrintItem {
    QString name;
    QString barcode;
    double price = 0;
    int copies = 0;
};

// Prints product labels and repair-job labels; failures reach the caller,
// which awaits the print station when one is linked.
class BarcodePrintService {
public:
    // Labels go where `router` sends them; it outlives the service.
    explicit BarcodePrintService(PdfPrintRouter& router) : m_router(router) {}

    QCoro::Task<void> printBarcodes(QList<BarcodePrintItem> items);
    QCoro::Task<void> printMaintenanceLabel(MaintenanceModel job);

private:
    PdfPrintRouter& m_router;
};
