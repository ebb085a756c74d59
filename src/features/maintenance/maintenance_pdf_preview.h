#pragma once

#include "features/maintenance/maintenance_help_options.h"
#include "models/maintenance_model.h"

#include <QCoroTask>

#include <memory>

class MaintenanceRepository;
class QWidget;

// Asks for a scope and shows its report. Needs "maintenance.print"; while the
// report is built a progress overlay covers the page and leaves on every path.
// In a preview or during the picker's tour neither a scope nor the report can be chosen.
QCoro::Task<void> showMaintenanceReportPicker(QWidget* context, std::shared_ptr<MaintenanceRepository> repository,
                                              MaintenanceHelpOptions help = {});

// Shows the job's receipt "maintenance_receipt_<serial>.pdf". Needs
// "maintenance.print"; a render failure reaches the caller.
QCoro::Task<void> showMaintenanceReceiptPreview(QWidget* context, MaintenanceModel job);
