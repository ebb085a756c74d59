#pragma once

#include "models/operation_context.h"
#include "models/transaction_model.h"

#include <QString>
#include <QStringList>

// The local writes of hand-entered debt entries and of a customer's permanent
// deletion: each stores the entry (or its soft deletes), its derived history
// invoice and drawer row, and its upload rows in one transaction.
class LocalTransactionBackend {
public:
    // The stored entry (id, type "أجل" when blank, customer id, time).
    TransactionModel createTransaction(const OperationContext& context, const TransactionModel& entry);
    TransactionModel updateTransaction(const OperationContext& context, const TransactionModel& entry);
    void deleteTransaction(const OperationContext& context, const QString& id);
    void setTransactionsArchived(const OperationContext& context, bool archived, const QStringList& ids);

    struct CustomerDeletion {
        QStringList accountIds;
        QStringList entryIds;
        QString summary;
    };
    // The operation id of each account's "delete_customer" upload, in order.
    QStringList deleteCustomers(const OperationContext& context, const CustomerDeletion& deletion);
    // Brings back what a deletion the server refused took away, and drops its uploads.
    void restoreCustomers(const OperationContext& context, const CustomerDeletion& deletion,
                          const QStringList& operationIds);
};
