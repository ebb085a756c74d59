#pragma once

#include "models/live_list_patch.h"
#include "models/transaction_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The person a read of entries is after: rows keyed to `customerId` and rows
// carrying `name`.
struct TransactionPerson {
    QString customerId;
    QString name;
};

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
    // Makes deleted entries live again (a deletion the server refused).
    void restoreDeleted(const QString& shopId, const QStringList& transactionIds);
    // Live entries, newest first.
    QList<TransactionModel> fetchTransactions(const QString& shopId);
    // The live entries, newest first as first read; a change re-reads only the
    // rows it names (the sink hears which) and an entry added later joins at
    // the end. `failed` hears of a read that could not be made.
    QObject* watchTransactions(const QString& shopId, QObject* context,
                               std::function<void(const QList<TransactionModel>&, const LiveListPatch&)> sink,
                               std::function<void(const QString& message)> failed = {});
    // The live entries that may be `person`'s, in no particular order: every
    // row whose trimmed customer id is theirs or whose name (repaired and
    // trimmed) is theirs, with a few more (rows whose keys carry blanks or
    // whose name reads differently once repaired), found through indexes
    // rather than by reading every row; the caller keeps the rows it wants.
    // A change re-reads only the rows it names.
    QObject* watchPersonTransactions(const QString& shopId, const TransactionPerson& person, QObject* context,
                                     std::function<void(const QList<TransactionModel>&)> sink);
    // The indexes a person's read walks (created with the schema).
    static QStringList indexStatements();

private:
    LocalTransactionStore() = default;
};
