#pragma once

#include "models/transaction_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class LiveQuery;

// The debt and payment entries of the shop's customers and suppliers (table v2_transactions).
class LocalTransactionStore {
public:
    static LocalTransactionStore& instance();

    // `serverUpdatedAt` (mirror pulls): a live copy of that server version is left alone.
    void upsertLocal(const QString& deviceId, const QString& transactionId, const QString& operationId,
                     const QString& shopId, const TransactionModel& transaction,
                     const std::optional<QString>& serverUpdatedAt = std::nullopt);
    void markDeleted(const QString& deviceId, const QString& transactionId, const QString& shopId,
                     const QString& operationId = {});
    // Archives or restores the listed entries (ids trimmed, blanks and repeats dropped).
    void setArchived(bool archived, const QString& deviceId, const QString& operationId, const QString& shopId,
                     const QStringList& transactionIds);
    // Live entries, newest first.
    // Makes deleted entries live again (a deletion the server refused).
    void restoreDeleted(const QString& shopId, const QStringList& transactionIds);
    QList<TransactionModel> fetchTransactions(const QString& shopId);
    // `failed` hears of a read that could not be made.
    LiveQuery* watchTransactions(const QString& shopId, QObject* context,
                                 std::function<void(const QList<TransactionModel>&)> sink,
                                 std::function<void(const QString& message)> failed = {});

private:
    LocalTransactionStore() = default;
};
