#pragma once

#include "features/maintenance/maintenance_help_options.h"
#include "models/maintenance_model.h"

#include <QCoroTask>

#include <memory>

class MaintenanceRepository;
class PdfPrintRouter;
class QWidget;

// Asks for a scope and shows its report. Needs "maintenance.print"; while the
// report is built a progress overlay covers the page and leaves on every path.
// In a preview or during the picker's tour neither a scope nor the report can be
// chosen. The report prints through `printRouter` (none in a preview).
QCoro::Task<void> showMaintenanceReportPicker(QWidget* context, std::shared_ptr<MaintenanceRepository> repository,
                                              PdfPrintRouter* printRouter, MaintenanceHelpOptions help = {});

// Shows the job's receipt "maintenance_receipt_<serial>.pdf". Needs
// "maintenance.print"; a render failure reaches the caller. It prints through `printRouter`.
QCoro::Task<void> showMaintenanceReceiptPreview(QWidget* context, PdfPrintRouter& printRouter, MaintenanceModel job);
