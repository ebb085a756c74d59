#pragma once

#include "features/help/help_previews.h"

// The repairs' help previews over the example job: "add", "edit", "menu",
// "ready", "details", "addPart", "parts", "pattern", "report".
QCoro::Task<void> showMaintenanceHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                             QString parentTitle = QStringLiteral("الصيانة"));
// Registers them under "maintenance".
void registerMaintenanceHelpPreviews(HelpPreviewRegistry& registry);
