#pragma once

#include "features/maintenance/maintenance_help_options.h"
#include "models/maintenance_model.h"
#include "ui/widgets/routed_pdf_preview.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>

#include <memory>

class MaintenanceRepository;

// A workshop PDF (a report or a device receipt) on its own page: the pages,
// A4 or Letter, a copy saved under the file name and printing.
class MaintenancePdfPreviewScreen : public TavlemPage {
    Q_OBJECT
public:
    MaintenancePdfPreviewScreen(const QString& title, const QByteArray& bytes, const QString& fileName,
                                const PdfPageFormat& pageFormat, QWidget* parent = nullptr);

    RoutedPdfPreview* preview() const { return m_preview; }
    QString fileName() const { return m_fileName; }

private:
    RoutedPdfPreview* m_preview;
    QString m_fileName;
};

// Asks for a scope and shows its report. Needs "maintenance.print"; while the
// report is built a progress overlay covers the page and leaves on every path.
// In a preview or during the picker's tour neither a scope nor the report can be chosen.
QCoro::Task<void> showMaintenanceReportPicker(QWidget* context, std::shared_ptr<MaintenanceRepository> repository,
                                              MaintenanceHelpOptions help = {});

// Shows the job's receipt "maintenance_receipt_<serial>.pdf". Needs
// "maintenance.print"; a render failure reaches the caller.
QCoro::Task<void> showMaintenanceReceiptPreview(QWidget* context, MaintenanceModel job);
