/*
 * Links the accounts page to the customer statement. A statementRequested signal finds the page
 * stack, fetches the repositories from the registry at that moment and opens the statement with
 * them. The add and edit callbacks built by entrySheets travel along and open the debt sheets
 * later, when the statement calls them.
 */
#include "app/statement_launcher.h"

#include "app/repository_registry.h"
#include "features/transactions/customer_details_screen.h"
#include "features/transactions/debt_entry_sheet.h"
#include "features/transactions/transactions_screen.h"
#include "repositories/customer_repository.h"
#include "repositories/transaction_repository.h"
#include "services/page_user.h"

namespace {

// Both callbacks hold a shared pointer to the repository, which keeps it alive for as long as the
// statement keeps the callbacks.
StatementEntrySheets entrySheets(std::shared_ptr<TransactionRepository> transactions) {
    StatementEntrySheets sheets;
    sheets.add = [transactions](QWidget* context, const QList<CustomerModel>& customers,
                                const std::optional<CustomerModel>& customer) {
        // Read when the sheet is asked for, not when the callback is built, so a change of user in
        // between counts. Without a user no sheet opens.
        const QString userId = PageUser::currentId();
        if (userId.isEmpty()) return;
        auto task = showAddTransactionSheet(context, {customers, transactions, userId, customer, std::nullopt});
        Q_UNUSED(task);
    };
    sheets.edit = [transactions](QWidget* context, const QList<CustomerModel>& customers,
                                 const std::optional<CustomerModel>& customer, const TransactionModel& row) {
        const QString userId = PageUser::currentId();
        if (userId.isEmpty()) return;
        auto task = showEditTransactionSheet(context, customers, customer, row, transactions, userId);
        Q_UNUSED(task);
    };
    return sheets;
}

} // namespace

void StatementLauncher::attach(TransactionsScreen* page, const RepositoryRegistry& registry, PrinterService& printer,
                               PdfPrintRouter& printRouter) {
    // The page is also the context object, so the connection ends with it and the captured pointer
    // is not used afterwards.
    QObject::connect(page, &TransactionsScreen::statementRequested, page,
                     [page, &registry, &printer, &printRouter](const QString& customerId, const QString& customerName) {
                         TavlemPageStack* stack = TavlemPageStack::of(page);
                         // An id of blanks trims to nothing and opens no statement, while " 42 "
                         // opens the one for 42. A page outside a stack is ignored as well.
                         if (!stack || customerId.trimmed().isEmpty()) return;
                         auto transactions = registry.find<TransactionRepository>();
                         openCustomerStatement(stack, {customerId.trimmed(), customerName},
                                               {.transactions = transactions,
                                                .customers = registry.find<CustomerRepository>(),
                                                .entrySheets = entrySheets(transactions),
                                                .printer = &printer,
                                                .printRouter = &printRouter});
                     });
}
