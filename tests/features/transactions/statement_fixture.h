#pragma once

#include "features/history/history_fixture.h"
#include "features/transactions/customer_details_screen.h"

// A customer's statement on the page stack of the history fixture's
// 1280x800 window over a real database file of a saved shop, driven by keys.
class StatementPageTest : public HistoryPageTest {
protected:
    void SetUp() override;

    // Pushes the statement of `person` and waits for its lists.
    CustomerDetailsScreen* openStatement(const StatementPerson& person, StatementEntrySheets sheets = {});

    void storeCustomer(const QString& id, const QString& name, const std::optional<QString>& phone = std::nullopt);
    // A stored debt row of customer `customerId` ("له" or "عليه").
    TransactionModel storeEntry(const QString& id, const QString& customerId, const QString& debtType, double amount,
                                const std::optional<QDateTime>& time, const QString& note = {});
    void storeEntry(const TransactionModel& row);
    // The actions queued for upload, oldest first (audit entries left out).
    static QStringList outboxActions();
    TavlemPage* topPage() const { return stack->top(); }

    TavlemPageStack* stack = nullptr;
    CustomerDetailsScreen* statement = nullptr;
};
