#pragma once

#include "features/help/help_previews.h"

class PrinterService;

// Every feature's help previews, each registered by its feature: what the
// shell's page tours open from their cards. The sales sheets' previews are
// handed the application's printer.
HelpPreviewRegistry featureHelpPreviews(PrinterService& printer);
