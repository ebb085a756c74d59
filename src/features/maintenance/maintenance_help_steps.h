#pragma once

#include "ui/help/page_help.h"

#include <QList>
#include <QString>

// The tours of the repair-job sheets. Every list starts with an "intro" step
// without target; every other step points at the control of its own id.
// Sections: "add", "edit", "menu", "ready", "details", "addPart", "parts",
// "pattern", "report"; any other throws InvalidArgumentError naming "kind".
QList<PageHelpStep> maintenanceSheetHelpSteps(const QString& section);

// The title a repair-job sheet's help frame shows for a section ("add" ->
// "استلام جهاز صيانة"); throws like maintenanceSheetHelpSteps for an unknown one.
QString maintenanceHelpSectionTitle(const QString& section);
