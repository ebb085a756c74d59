#pragma once

#include "ui/help/page_help.h"

#include <QList>
#include <QString>

// The tours of the statistics sheets and pages and of the liquidity sheet:
// "period", "activities", "entries", "inventory", "stockFilter", "invoice",
// "request", "reorder", "liquidity". Every list starts with an "intro" step
// without target; the targets are names shared by the detail sheets
// ("detail.choices", "detail.apply", "detail.rows", ...), each resolved in
// the sheet that runs the tour. Any other section gives no steps.
QList<PageHelpStep> statisticsDetailSteps(const QString& section);
