#pragma once

#include "ui/help/page_help.h"

// The tour of the add-to-cart sheet for a line of `kind` ("goods", "pos" or
// "wallets"); `showPricing`: the sheet offers the retail or wholesale choice.
// Steps whose control the sheet does not show are left out here already.
QList<PageHelpStep> saleSheetHelpSteps(const QString& kind, bool showPricing);

// The tour of the confirm-invoice sheet; `showDrawer`: the sheet offers to
// open the cash drawer. The steps of one payment tab carry its name as section.
QList<PageHelpStep> confirmSheetHelpSteps(bool showDrawer);
