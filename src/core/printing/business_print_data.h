#pragma once

#include "models/invoice_model.h"
#include "models/maintenance_model.h"
#include "printing/print_data.h"

// The receipt of a sales or purchase invoice (kind invoice).
PrintDocumentData invoicePrintData(const InvoiceModel& invoice);
// The receipt or label of a repair job (maintenanceReceipt, maintenanceLabel).
PrintDocumentData maintenancePrintData(const MaintenanceModel& job,
                                       const QDateTime& printedAt = QDateTime::currentDateTime());
