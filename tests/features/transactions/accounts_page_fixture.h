#pragma once

#include "features/history/history_fixture.h"
#include "features/transactions/transactions_screen.h"
#include "features/transactions/transactions_widgets.h"

#include <QDateTime>

// The accounts page in a 1280x800 window (under a page stack, as in the
// shell) over a real database file of a saved shop, driven by keys.
class AccountsPageTest : public HistoryPageTest {
protected:
    // Lets the uploads the writes started end before the database goes.
    void TearDown() override;
    TransactionsScreen* openAccounts();

    static void storeCustomer(const QString& id, const QString& name, const QString& phone = {});
    static void storeEntry(const QString& id, const QString& customerId, const QString& name, const QString& debtType,
                           double amount, const QDateTime& at, bool archived = false);
    static QList<TransactionModel> storedEntries();
    static QList<CustomerModel> storedCustomers();
    static int outboxCount(const QString& action);

    CustomerSummaryCard* card(const QString& customerId) const;
    QStringList shownIds() const;
    // Presses the shown control named `name` of the top sheet.
    template <class T>
    void pressShown(const QString& name) {
        activate(shown<T>(name));
    }

    TransactionsScreen* accounts = nullptr;
};
