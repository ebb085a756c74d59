#pragma once

class PrinterService;
class TransactionsScreen;

// Opens the statement of the customer the accounts page asks for, on the page
// stack the page lies in, over the application's repositories, with the debt
// entry sheets for adding and editing its rows and `printer` for its invoices.
namespace StatementLauncher {
void attach(TransactionsScreen* page, PrinterService& printer);
}
