/*
 * Gives the accounts page tests their page, their stored data and their views of the result. The
 * store helpers write customers and entries straight into the local stores under one user and
 * shop, and openAccounts() then builds the page over the same database and waits until it has
 * loaded. Tests read back either what the page shows, through card() and shownIds(), or what was
 * stored and queued, through the stored lists and the outbox count. Teardown waits for the uploads
 * that these writes set off.
 */
#include "features/transactions/accounts_page_fixture.h"

#include "local_db/local_customer_store.h"
#include "local_db/local_transaction_store.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/customer_repository.h"
#include "repositories/transaction_repository.h"
#include "sync/outbox_sync_service.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QLayout>
#include <QTest>

// Waits up to 20 seconds for the drain to end and runs the events left over before the base class
// takes its part down. A drain that does not end is reported as a failure.
void AccountsPageTest::TearDown() {
    EXPECT_TRUE(waitUntil([this] { return !m_drain.isDraining(); }, 20000));
    processEvents();
    HistoryPageTest::TearDown();
}

// Data stored before this call is part of the first load; rows written afterwards reach the page
// as changes. The window must be active before keys are sent to it.
TransactionsScreen* AccountsPageTest::openAccounts() {
    accounts = new TransactionsScreen({m_registry.find<CustomerRepository>(), m_registry.find<TransactionRepository>()},
                                      m_printRouter);
    auto* stack = new TavlemPageStack(accounts, window.get());
    window->layout()->addWidget(stack);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(waitUntil([&] { return accounts->isLoaded(); }));
    processEvents();
    return accounts;
}

// The operation id is derived from the customer id, so "k" is written under "op-k". An empty phone
// leaves the field unset rather than storing an empty text.
void AccountsPageTest::storeCustomer(const QString& id, const QString& name, const QString& phone) {
    CustomerModel customer;
    customer.id = id;
    customer.userId = kUser;
    customer.name = name;
    if (!phone.isEmpty()) customer.phone = phone;
    customer.createdAt = QDateTime::currentDateTime();
    LocalCustomerStore::instance().upsertLocal(customer, QStringLiteral("device"), id, kShop,
                                               QStringLiteral("op-") + id);
}

// Writing an existing id again changes that entry instead of adding one, which is how tests move
// an entry to another customer. The name is stored as given and is not checked against the
// customer.
void AccountsPageTest::storeEntry(const QString& id, const QString& customerId, const QString& name,
                                  const QString& debtType, double amount, const QDateTime& at, bool archived) {
    TransactionModel entry;
    entry.id = id;
    entry.userId = kUser;
    entry.type = QStringLiteral("أجل");
    entry.name = name;
    entry.amount = amount;
    entry.debtType = debtType;
    entry.timestamp = at;
    entry.customerId = customerId;
    entry.isArchived = archived;
    LocalTransactionStore::instance().upsertLocal(QStringLiteral("device"), id, QStringLiteral("op-") + id, kShop,
                                                  entry);
}

QList<TransactionModel> AccountsPageTest::storedEntries() {
    return LocalTransactionStore::instance().fetchTransactions(kShop);
}

QList<CustomerModel> AccountsPageTest::storedCustomers() {
    return LocalCustomerStore::instance().fetchCustomers(kShop);
}

// Counts every operation with this action in the table, whatever its state, since the query
// filters by nothing else.
int AccountsPageTest::outboxCount(const QString& action) {
    return TavlemLocalDatabase::instance()
        .openedDatabase()
        .select(QStringLiteral("SELECT id FROM local_outbox_operations WHERE action = ?"), {action})
        .size();
}

// Returns null when no card shows this customer. Look the card up again after a write, because a
// redraw may replace it.
CustomerSummaryCard* AccountsPageTest::card(const QString& customerId) const {
    for (CustomerSummaryCard* c : accounts->cards())
        if (c->customerId() == customerId) return c;
    return nullptr;
}

QStringList AccountsPageTest::shownIds() const {
    QStringList ids;
    for (const CustomerGroupInfo& account : accounts->shownAccounts()) ids << account.customerId;
    return ids;
}
