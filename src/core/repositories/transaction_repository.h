#pragma once

#include "local_db/local_transaction_store.h"
#include "models/live_list_patch.h"
#include "models/transaction_model.h"
#include "operations/local_transaction_backend.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class OutboxSyncService;
struct MirrorPullers;

// The debt and payment entries staff enter in customer and supplier accounts,
// each kept with its TRANSACTION history invoice and drawer row, and the
// permanent deletion of a settled account.
class TransactionRepository {
public:
    TransactionRepository() = default;
    // `drain` uploads a permanent deletion at once, so a refusal by the server
    // is told, and `pullers` read the accounts back after it; one made without
    // them (a page's own reader) leaves that upload to the next drain and
    // pulls nothing. Both outlive it.
    TransactionRepository(OutboxSyncService& drain, MirrorPullers& pullers) : m_drain(&drain), m_pullers(&pullers) {}
    virtual ~TransactionRepository() = default;
    using Sink = std::function<void(const QList<TransactionModel>&)>;
    // Handed the whole list and what changed since the last delivery.
    using PatchedSink = std::function<void(const QList<TransactionModel>&, const LiveListPatch&)>;

    static QString newTransactionId();
    // Needs "transaction.pay" for giving ("عليه"), else "transaction.receive";
    // "customer.create" too when the entry names a person the shop does not know.
    virtual QCoro::Task<TransactionModel> createTransaction(TransactionModel entry);
    // Needs "transaction.update"; same ids, its invoice keeps its number.
    virtual QCoro::Task<TransactionModel> updateTransaction(TransactionModel entry);
    virtual QCoro::Task<void> deleteTransaction(QString id);
    virtual QCoro::Task<void> setTransactionsArchived(bool archived, QStringList ids);
    // The shop's live entries now and after each change while `context` lives.
    virtual void watchTransactionsForUser(QObject* context, Sink sink);
    // The same list with what each delivery changed; `failed` hears of a
    // read of it that could not be made.
    virtual void watchTransactionsReportingFailures(QObject* context, PatchedSink sink,
                                                    std::function<void(const QString& message)> failed);
    // The live entries that may be `person`'s (a superset: the caller keeps
    // its rows), now and after each change that concerns them.
    virtual void watchPersonTransactions(QObject* context, TransactionPerson person, Sink sink);
    // Deletes a settled account (by id, else every live account of that name)
    // with its entries, uploads the deletion and waits for the server: a
    // refusal brings everything back and is raised; no network leaves it queued.
    virtual QCoro::Task<void> deleteCustomerPermanently(QString customerId, QString customerName);

private:
    LocalTransactionBackend m_backend;
    OutboxSyncService* m_drain = nullptr;
    MirrorPullers* m_pullers = nullptr;
};
