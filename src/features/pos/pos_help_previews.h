#pragma once

#include "features/help/help_previews.h"
#include "features/pos/home_pos_dependencies.h"

// The home page's help previews over the examples: "confirm" opens the
// invoice confirmation, "goods", "pos" and "wallets" the sale sheet of an
// example item of that kind.
QCoro::Task<void> showHomeHelpPreview(QWidget* context, QString section, PosServices services,
                                      HelpExitAll onExitAllHelp);
// Registers them under "home".
void registerHomeHelpPreviews(HelpPreviewRegistry& registry, PosServices services);
