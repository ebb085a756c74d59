#pragma once

#include "features/help/help_previews.h"

// The accounts' help previews over the examples: "transaction",
// "editTransaction", "customer", "editCustomer", "deleteTransaction",
// "invoice", "filter", "summaryPdf", "customerOptions", "statement",
// "archived", "archive", "statementPdf".
QCoro::Task<void> showTransactionsHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                              QString parentTitle = QStringLiteral("المعاملات"));
// Registers them under "transactions".
void registerTransactionsHelpPreviews(HelpPreviewRegistry& registry);
