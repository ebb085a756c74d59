#pragma once

#include "features/help/help_previews.h"

struct PosRootServices;

// Every feature's help previews, each registered by its feature: what the
// shell's page tours open from their cards. The sales sheets' previews are
// handed what the root made for the sales page.
HelpPreviewRegistry featureHelpPreviews(const PosRootServices& pos);
