/*
 * Opens the real repair sheets on an example job so the help can show them without stored data.
 * The section name picks the sheet, and the shared help options mark it as a preview and carry the
 * way out of all help layers. The registry entry at the end makes the same function reachable
 * under the maintenance key.
 */
#include "features/maintenance/maintenance_help_previews.h"

#include "features/help/help_examples.h"
#include "features/maintenance/maintenance_form_sheet.h"
#include "features/maintenance/maintenance_job_sheets.h"
#include "features/maintenance/maintenance_parts_sheets.h"
#include "features/maintenance/maintenance_pdf_preview.h"

using HelpExamples::kHelpExampleId;

QCoro::Task<void> showMaintenanceHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                             QString parentTitle) {
    // The menu sheet chooses its rows and its tour from the job's status, not from this section,
    // so "ready" depends on the example job being made ready here.
    const MaintenanceModel job = HelpExamples::maintenanceJob(section == QLatin1String("ready"));
    const MaintenanceFormSheet::SaveRoute noRoute;
    const std::optional<MaintenanceModel> newJob;
    const MaintenanceHelpOptions help{
        .educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
    if (section == QLatin1String("add")) {
        // The repository and printer are null in these calls, so a sheet must check its preview
        // flag before using either.
        co_await showAddEditMaintenanceSheet(context, newJob, nullptr, nullptr, noRoute, help);
    } else if (section == QLatin1String("edit")) {
        const std::optional<MaintenanceModel> edited = job;
        co_await showAddEditMaintenanceSheet(context, edited, nullptr, nullptr, noRoute, help);
    } else if (isHelpSection(section, {"menu", "ready"})) {
        // An unmatched section falls through all branches and the task completes with nothing
        // opened, whereas the tour lookup throws.
        co_await showMaintenanceMenuSheet(context, job, help);
    } else if (section == QLatin1String("details")) {
        co_await showMaintenanceDetailsSheet(context, job, {}, nullptr, help);
    } else if (section == QLatin1String("addPart")) {
        co_await addPartFromInventorySheet(context, kHelpExampleId, nullptr, help);
    } else if (section == QLatin1String("parts")) {
        co_await showUsedPartsSheet(context, kHelpExampleId, job.usedParts, nullptr, help);
    } else if (section == QLatin1String("pattern")) {
        const QString emptyPattern;
        co_await showMaintenancePatternSheet(context, emptyPattern, help);
    } else if (section == QLatin1String("report")) {
        co_await showMaintenanceReportPicker(context, nullptr, nullptr, help);
    }
}

void registerMaintenanceHelpPreviews(HelpPreviewRegistry& registry) {
    // A function pointer carries no default arguments, so a call through the registry has to
    // supply the parent title itself.
    registry.add(QStringLiteral("maintenance"), QStringLiteral("الصيانة"), showMaintenanceHelpPreview);
}
