#pragma once

class PdfPrintRouter;
class PrinterService;
class RepositoryRegistry;
class TransactionsScreen;

// Opens the statement of the customer the accounts page asks for, on the page
// stack the page lies in, over the repositories of `registry`, with the debt
// entry sheets for adding and editing its rows, `printer` for its invoices and
// `printRouter` for its PDF. All outlive the page.
namespace StatementLauncher {
void attach(TransactionsScreen* page, const RepositoryRegistry& registry, PrinterService& printer,
            PdfPrintRouter& printRouter);
}
