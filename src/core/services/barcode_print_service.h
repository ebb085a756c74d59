#pragma once

#include "models/maintenance_model.h"

#include <QList>
#include <QString>

// One label request: the product name, the encoded barcode, the selling price and how many labels.
struct BarcodePrintItem {
    QString name;
    QString barcode;
    double price = 0;
    int copies = 0;
};

// Prints product labels and repair-job labels; failures reach the caller.
class BarcodePrintService {
public:
    static void printBarcodes(const QList<BarcodePrintItem>& items);
    static void printMaintenanceLabel(const MaintenanceModel& job);
};
