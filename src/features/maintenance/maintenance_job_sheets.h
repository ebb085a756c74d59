#pragma once

#include "features/maintenance/maintenance_help_options.h"
#include "models/maintenance_model.h"
#include "ui/widgets/audit_actor_chip.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class MaintenanceRepository;
class PdfPrintRouter;

// The sheets that act on one repair job of the workshop page.

// A question with two answers; true only when the confirm button was chosen.
struct MaintenanceQuestion {
    QString title;
    QString message;
    QString cancelLabel;
    QString confirmLabel;
    bool danger = false; // a red confirm button
};
QCoro::Task<bool> askMaintenanceQuestion(QWidget* context, MaintenanceQuestion question);
// A red-confirm question with "إلغاء".
QCoro::Task<bool> confirmDanger(QWidget* context, QString message, QString confirmLabel, QString title);

// The action chosen in a job's menu: MARK_READY, DELIVER, MARK_REPAIRING,
// ADD_PART, MANAGE_PARTS, EDIT, RECEIPT, PRINT_LABEL or DELETE. The menu only
// chooses; the page carries the action out.
struct MaintenanceMenuResult {
    QString action;
};

// The job's action menu; none when dismissed. Rows the user may not use are
// hidden by their permission targets. In a preview or during its tour no row chooses.
QCoro::Task<std::optional<MaintenanceMenuResult>> showMaintenanceMenuSheet(QWidget* context, MaintenanceModel job,
                                                                           MaintenanceHelpOptions help = {});

// The whole job, read-only. The unlock code or pattern shows only to users with
// "maintenance.update" or "maintenance.status", masked until the eye is pressed.
// In a preview or during its tour its print and receipt buttons do nothing.
// `audit` is where its chip reads who acted on the job and `printRouter` where
// its label and receipt print (none of either in a preview).
QCoro::Task<void> showMaintenanceDetailsSheet(QWidget* context, MaintenanceModel job, AuditActorSource audit,
                                              PdfPrintRouter* printRouter, MaintenanceHelpOptions help = {});

// One stroke on the unlock grid: its pattern text, none when cancelled. In a
// preview or during its tour a stroke reports nothing and "إلغاء" does nothing.
QCoro::Task<std::optional<QString>> showMaintenancePatternSheet(QWidget* context, QString initialPattern,
                                                                MaintenanceHelpOptions help = {});

// Delivers the job and tells how far it got: uploaded, queued, or saved with a failed upload.
QCoro::Task<void> deliverMaintenanceWithNotice(QWidget* context, MaintenanceModel job,
                                               std::shared_ptr<MaintenanceRepository> repository);

// The job's receipt preview, printing through `printRouter`; a failure becomes the notice "خطأ: ...".
void openReceiptPreview(QWidget* context, PdfPrintRouter& printRouter, const MaintenanceModel& job);
