/*
 * Opens one of the accounts' sheets or pages over fixed example data, picked by a section name.
 * The registry holds the function, and each call builds one help configuration and one example
 * transactions repository, then awaits the sheet or page that fits. Sections with a sheet of their
 * own call that sheet directly, while the rest wrap it in a page that is told which sheet to open
 * over itself. A name that matches no branch shows nothing and the task simply finishes.
 */
#include "features/transactions/transactions_help_previews.h"

#include "features/help/example_repositories.h"
#include "features/help/help_examples.h"
#include "features/transactions/customer_details_screen.h"
#include "features/transactions/customer_form_sheet.h"
#include "features/transactions/debt_entry_sheet.h"
#include "features/transactions/statement_sheets.h"
#include "features/transactions/transactions_screen.h"
#include "ui/widgets/tavlem_page_stack.h"

using HelpExamples::kHelpExampleId;

// The strings and the callback are taken by value because the coroutine goes on using them after
// its first suspension, when the caller's own may be gone.
QCoro::Task<void> showTransactionsHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                              QString parentTitle) {
    const TransactionsHelpBody::Config help{
        .educationalPreview = true, .onExitAllHelp = onExitAllHelp, .parentTitle = parentTitle};
    const auto repository = std::make_shared<ExampleTransactions>();
    // Both example lists must hold at least one entry: first() is called on them before the
    // section is looked at, even by sections that use neither.
    const QList<CustomerModel>& customers = HelpExamples::customers();
    const CustomerModel& first = customers.first();
    const TransactionModel& firstRow = HelpExamples::transactions().first();
    if (section == QLatin1String("transaction")) {
        DebtEntryRequest request{customers, repository, kHelpExampleId, first, std::nullopt, help};
        co_await showAddTransactionSheet(context, std::move(request));
    } else if (section == QLatin1String("editTransaction")) {
        co_await showEditTransactionSheet(context, customers, first, firstRow, repository, kHelpExampleId, help);
    } else if (isHelpSection(section, {"customer", "editCustomer"})) {
        // Stays empty for "customer", which gives a blank form, and holds the first example
        // customer for "editCustomer".
        std::optional<CustomerModel> edited;
        if (section == QLatin1String("editCustomer")) edited = first;
        const std::shared_ptr<CustomerRepository> accounts = std::make_shared<ExampleCustomers>();
        co_await showAddCustomerSheet(context, accounts, kHelpExampleId, edited, help);
    } else if (section == QLatin1String("deleteTransaction")) {
        // An empty function, as there is no list behind this sheet that would have to react to a
        // deletion.
        const std::function<void()> onDeleted;
        co_await showTransactionActionsSheet(context, onDeleted, firstRow, help);
    } else if (section == QLatin1String("invoice")) {
        const QString invoice = QStringLiteral("T-125");
        co_await showInvoiceDetailsSheet(context, invoice, nullptr, help);
    } else if (isHelpSection(section, {"filter", "summaryPdf", "customerOptions"})) {
        // The accounts page opens the section's sheet over itself and closes with it.
        auto* page = new TavlemPage(parentTitle);
        page->setObjectName(QStringLiteral("transactions-help-preview"));
        // The section travels inside the screen's help settings, and the screen opens the matching
        // sheet itself once it is first shown.
        page->setBody(new TransactionsScreen({std::make_shared<ExampleCustomers>(), repository}, {help, section}));
        co_await showHelpPreviewPage(context, page);
    } else if (isHelpSection(section, {"statement", "archived", "archive", "statementPdf"})) {
        // "archive" and "statementPdf" open their sheet over the example statement and close with it.
        const StatementPerson person{first.id, first.name};
        // The example's add control opens the example entry sheet (the preview itself presses nothing).
        StatementEntrySheets::Add add = [repository, help](QWidget* on, const QList<CustomerModel>& known,
                                                           const std::optional<CustomerModel>& customer) {
            auto task = showAddTransactionSheet(on, {known, repository, kHelpExampleId, customer, std::nullopt, help});
            Q_UNUSED(task);
        };
        CustomerStatementDependencies dependencies{.transactions = repository,
                                                   .customers = std::make_shared<ExampleCustomers>(),
                                                   .entrySheets = {.add = std::move(add), .edit = {}}};
        // Only the two sections that name a sheet are passed on. "statement" and "archived" become
        // an empty string, so the page stays open by itself; those two differ in the archived flag
        // below.
        const QString helpSection = isHelpSection(section, {"archive", "statementPdf"}) ? section : QString();
        auto* page = new CustomerDetailsScreen(person, std::move(dependencies), section == QLatin1String("archived"),
                                               help, helpSection);
        co_await showHelpPreviewPage(context, page);
    }
}

void registerTransactionsHelpPreviews(HelpPreviewRegistry& registry) {
    // A function pointer carries no default arguments, so a call through the registry has to
    // supply parentTitle itself.
    registry.add(QStringLiteral("transactions"), QStringLiteral("المعاملات"), showTransactionsHelpPreview);
}
