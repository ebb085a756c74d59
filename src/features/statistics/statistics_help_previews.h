#pragma once

#include "features/help/help_previews.h"

// The figures' help previews over the examples: "period", "activities",
// "entries", "inventory", "stockFilter", "invoice", "request", "reorder",
// "liquidity".
QCoro::Task<void> showStatisticsHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                            QString parentTitle = QStringLiteral("الإحصاء"));
// Registers them under "statistics".
void registerStatisticsHelpPreviews(HelpPreviewRegistry& registry);
