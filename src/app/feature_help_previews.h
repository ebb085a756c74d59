#pragma once

#include "features/help/help_previews.h"

// Every feature's help previews, each registered by its feature: what the
// shell's page tours open from their cards.
HelpPreviewRegistry featureHelpPreviews();
