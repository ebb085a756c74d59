/*
 * Puts a customer's statement page into the history fixture's window and fills the local database
 * under it. A test first stores customers and entries straight into the local stores, then calls
 * openStatement, which shows the window, pushes the page and waits for its lists. Afterwards
 * outboxActions tells which operations are queued.
 */
#include "features/transactions/statement_fixture.h"

#include "local_db/local_customer_store.h"
#include "local_db/local_transaction_store.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/customer_repository.h"
#include "repositories/transaction_repository.h"
#include "services/printer_service.h"
#include "ui/widgets/top_bar_notice.h"

#include <QLabel>
#include <QLayout>
#include <QTest>

// The base set-up must run first, as it provides the window. Without margins the page gets the
// full window size, and the notice host wraps the stack so that notices appear above whichever
// page is on top.
void StatementPageTest::SetUp() {
    HistoryPageTest::SetUp();
    window->layout()->setContentsMargins(0, 0, 0, 0);
    stack = new TavlemPageStack(new QLabel(QStringLiteral("المعاملات")));
    window->layout()->addWidget(new TopBarNoticeHost(stack));
}

CustomerDetailsScreen* StatementPageTest::openStatement(const StatementPerson& person, StatementEntrySheets sheets) {
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The page works with the fixture's own repositories and printers. The printers are passed by
    // address and so must outlive it.
    statement = openCustomerStatement(stack, person,
                                      {.transactions = m_registry.find<TransactionRepository>(),
                                       .customers = m_registry.find<CustomerRepository>(),
                                       .entrySheets = std::move(sheets),
                                       .printer = &m_invoicePrinter,
                                       .printRouter = &m_printRouter});
    EXPECT_TRUE(waitUntil([&] { return !statement->isLoading(); }));
    processEvents();
    return statement;
}

void StatementPageTest::storeCustomer(const QString& id, const QString& name, const std::optional<QString>& phone) {
    CustomerModel customer;
    customer.id = id;
    customer.userId = kUser;
    customer.name = name;
    customer.phone = phone;
    LocalCustomerStore::instance().upsertLocal(customer, QStringLiteral("device-1"), id, kShop);
}

// Every entry is of the deferred type; debtType gives its direction. An empty note is left unset
// instead of being stored as empty text.
TransactionModel StatementPageTest::storeEntry(const QString& id, const QString& customerId, const QString& debtType,
                                               double amount, const std::optional<QDateTime>& time,
                                               const QString& note) {
    TransactionModel row;
    row.id = id;
    row.userId = kUser;
    row.type = QStringLiteral("أجل");
    row.customerId = customerId;
    row.debtType = debtType;
    row.amount = amount;
    row.timestamp = time;
    if (!note.isEmpty()) row.note = note;
    storeEntry(row);
    return row;
}

void StatementPageTest::storeEntry(const TransactionModel& row) {
    // The operation id is derived from the row id, so storing the same row again reuses it.
    LocalTransactionStore::instance().upsertLocal(QStringLiteral("device-1"), row.id, QStringLiteral("op-") + row.id,
                                                  kShop, row);
}

QStringList StatementPageTest::outboxActions() {
    QStringList actions;
    // rowid follows the order of insertion.
    for (const DbRow& row : TavlemLocalDatabase::instance().openedDatabase().select(QStringLiteral(
             "SELECT action FROM local_outbox_operations WHERE action NOT LIKE '%audit%' ORDER BY rowid")))
        actions << row.value(QStringLiteral("action")).toString();
    return actions;
}
