#include "app/statement_launcher.h"

#include "app/application_services.h"
#include "app/repository_registry.h"
#include "repositories/customer_repository.h"
#include "repositories/transaction_repository.h"

StatementLauncher::StatementLauncher(QWidget* page, StatementEntrySheets sheets)
    : QObject(page), m_page(page), m_sheets(std::move(sheets)) {}

bool StatementLauncher::attach(QWidget* page, StatementEntrySheets sheets) {
    auto* launcher = new StatementLauncher(page, std::move(sheets));
    if (QObject::connect(page, SIGNAL(statementRequested(QString)), launcher, SLOT(open(QString)))) return true;
    delete launcher;
    return false;
}

void StatementLauncher::open(const QString& customerId) {
    TavlemPageStack* stack = m_page ? TavlemPageStack::of(m_page) : nullptr;
    if (!stack || customerId.trimmed().isEmpty()) return;
    const RepositoryRegistry& registry = applicationRegistry();
    openCustomerStatement(stack, {customerId.trimmed(), QString()},
                          {.transactions = registry.find<TransactionRepository>(),
                           .customers = registry.find<CustomerRepository>(),
                           .entrySheets = m_sheets});
}
