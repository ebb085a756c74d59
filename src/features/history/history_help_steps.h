#pragma once

#include "ui/help/page_help.h"

// The tour of the operation details sheet: in `returnMode` the selection of
// the items to return, otherwise the record of `invoiceType` ("SALE",
// "PURCHASE", "EXPENSE", ...). Steps about controls only some kinds show
// (amount, repair device, cash audit) are always listed and drop out in the
// sheet when their control is absent.
QList<PageHelpStep> historyDetailsHelpSteps(bool returnMode, const QString& invoiceType);

// The tour of the return confirmation of a purchase (`purchaseReturn`) or a sale.
QList<PageHelpStep> historyReturnHelpSteps(bool purchaseReturn);

// The tour of the period sheet: the ready periods, then the custom one.
QList<PageHelpStep> historyFilterHelpSteps();
