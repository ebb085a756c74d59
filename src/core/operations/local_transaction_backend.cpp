/*
 * Keeps customer account entries on this device together with the invoice and drawer row derived
 * from each. Creating and updating share storedEntry, which completes and saves the entry, and
 * applySideEffects, which writes the derived rows; deleting marks all three as deleted. The
 * derived rows are found again through an identity taken from the entry, so each method must work
 * it out the same way. Customer deletion hands its operation ids to the caller, and
 * restoreCustomers uses them to drop the queued uploads.
 */
#include "operations/local_transaction_backend.h"

#include "errors/tavlem_error.h"
#include "local_db/invoice_serial_service.h"
#include "local_db/local_customer_store.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_transaction_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/commit_unit.h"
#include "operations/sale_side_effects.h"
#include "operations/transaction_posting.h"

namespace {
const QString kEntity = QStringLiteral("v2_transactions");

// The id the derived rows are named after: the entry's document id, else its id.
QString sideEffectIdentity(const QString& shopId, const QString& id) {
    // Either id may be passed in. An entry with id T1 and document id D9 gives D9 for both; with
    // no row, or a blank document id, the id passed in is used.
    const DbRow row = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT firebase_doc_id FROM v2_transactions WHERE shop_id = ? AND (id = ? OR "
                       "firebase_doc_id = ?) LIMIT 1"),
        {shopId, id, id});
    const QString docId = row.value(QStringLiteral("firebase_doc_id")).toString().trimmed();
    return docId.isEmpty() ? id : docId;
}

// Fills what the caller left blank, saves the entry and returns the completed copy. Callers must
// use that copy for the upload and the derived rows, so all of them agree on type, time and
// customer.
TransactionModel storedEntry(CommitUnit& unit, const TransactionModel& entry, const QString& id) {
    TransactionModel stored = entry;
    stored.id = id;
    stored.userId = unit.shopId();
    if (stored.type.trimmed().isEmpty()) stored.type = QStringLiteral("أجل");
    if (!stored.timestamp) stored.timestamp = QDateTime::currentDateTime();
    const QString given = entry.customerId.value_or(QString()).trimmed();
    // A customer id that is given is kept, trimmed. A blank one is resolved from the name and
    // phone, within the same unit.
    stored.customerId = given.isEmpty()
                            ? SaleSideEffects::ensureLocalCustomer(unit, entry.name.value_or(QString()), entry.phone)
                            : std::optional<QString>(given);
    LocalTransactionStore::instance().upsertLocal(unit.deviceId(), id, unit.operationId(), unit.shopId(), stored);
    return stored;
}

// Writes the invoice, its audit entry and the drawer row. An entry for which posting gives no plan
// gets none of them. The document ids come from the identity, which is how a later edit or
// deletion reaches the same rows.
void applySideEffects(CommitUnit& unit, const TransactionModel& entry, const QString& identity, const QString& number) {
    const auto plan = TransactionPosting::plan(entry, identity, number);
    if (!plan) return;
    LocalInvoiceStore::instance().upsertLocal(plan->invoice, {.invoiceId = plan->invoiceDocId,
                                                              .shopId = unit.shopId(),
                                                              .deviceId = unit.deviceId(),
                                                              .operationId = unit.operationId()});
    unit.audit({QStringLiteral("create_transaction_invoice"), QStringLiteral("v2_invoices"), plan->invoiceDocId,
                entry.name.value_or(QString()) + QStringLiteral(" - ") + number, plan->invoice.timestamp});
    // The drawer row takes the invoice's time, not the current one, so an entry dated last week
    // shows in the drawer on that day too.
    LocalTreasuryStore::instance().insertLocal(unit.deviceId(), plan->drawer.docId, plan->drawer.note,
                                               unit.operationId(), unit.shopId(), plan->drawer.size(),
                                               plan->drawer.title, plan->drawer.type(), *plan->invoice.timestamp);
}
} // namespace

TransactionModel LocalTransactionBackend::createTransaction(const OperationContext& context,
                                                            const TransactionModel& entry) {
    // A caller may supply the id; a blank one gets a new id. The entry is stored under it and its
    // derived rows are named after it.
    const QString id = entry.id.trimmed().isEmpty() ? CommitUnit::newId() : entry.id.trimmed();
    CommitUnit unit(context);
    const TransactionModel stored = storedEntry(unit, entry, id);
    // The number goes into both the upload and the local invoice, so it is drawn once, before
    // either is written.
    const QString number = InvoiceSerialService::instance().next(QStringLiteral("TRANSACTION"), unit.shopId());
    unit.enqueue({QStringLiteral("create_transaction"),
                  kEntity,
                  {{QStringLiteral("docId"), id},
                   {QStringLiteral("invoice_number"), number},
                   {QStringLiteral("transaction"), stored.toMap()}}});
    applySideEffects(unit, stored, id, number);
    unit.audit({QStringLiteral("create_transaction"), kEntity, id, stored.name, stored.timestamp});
    unit.commit();
    return stored;
}

TransactionModel LocalTransactionBackend::updateTransaction(const OperationContext& context,
                                                            const TransactionModel& entry) {
    const QString id = entry.id.trimmed();
    // Unlike creation, an edit never makes up an id, and it is refused before a unit is opened.
    if (id.isEmpty()) throw InvalidArgumentError(QStringLiteral("Transaction id is required"));
    CommitUnit unit(context);
    const TransactionModel stored = storedEntry(unit, entry, id);
    unit.enqueue({QStringLiteral("update_transaction"),
                  kEntity,
                  {{QStringLiteral("docId"), id}, {QStringLiteral("transaction"), stored.toMap()}}});
    // The edit may arrive under either id, while the invoice was named after the document id when
    // there is one.
    const QString identity = sideEffectIdentity(unit.shopId(), id);
    // An edit keeps the entry's number; an entry pulled without its invoice is named after it.
    QString number = LocalInvoiceStore::instance()
                         .invoiceNumberForIdentity(TransactionPosting::invoiceDocId(identity), unit.shopId())
                         .value_or(QString());
    // Tried in order: the stored invoice's number, the number on the entry itself, then one made
    // from the id, so entry abc becomes TRANS-abc. Drawing a new serial here would renumber the
    // invoice at each edit.
    if (number.isEmpty()) number = stored.invoiceId.value_or(QString()).trimmed();
    if (number.isEmpty()) number = QStringLiteral("TRANS-") + id;
    applySideEffects(unit, stored, identity, number);
    unit.audit({QStringLiteral("update_transaction"), kEntity, id, stored.name, stored.timestamp});
    unit.commit();
    return stored;
}

// Marks the entry, its invoice and its drawer row deleted in one unit, so that none of them
// outlives the others.
void LocalTransactionBackend::deleteTransaction(const OperationContext& context, const QString& id) {
    CommitUnit unit(context);
    // The derived rows are named after this identity, not necessarily after the id passed in, so
    // marking them by id alone could miss them.
    const QString identity = sideEffectIdentity(unit.shopId(), id);
    LocalTransactionStore::instance().markDeleted(unit.deviceId(), id, unit.shopId(), unit.operationId());
    unit.enqueue({QStringLiteral("delete_transaction"), kEntity, {{QStringLiteral("docId"), id}}});
    LocalInvoiceStore::instance().markDeleted(TransactionPosting::invoiceDocId(identity), unit.shopId(),
                                              unit.deviceId(), unit.operationId());
    LocalTreasuryStore::instance().markDeleted(unit.deviceId(), TransactionPosting::treasuryDocId(identity),
                                               unit.shopId(), unit.operationId());
    unit.audit({QStringLiteral("delete_transaction"), kEntity, id});
    unit.commit();
}

void LocalTransactionBackend::setTransactionsArchived(const OperationContext& context, bool archived,
                                                      const QStringList& ids) {
    CommitUnit unit(context);
    // One upload row covers the whole list, for archiving and restoring alike; the flag tells
    // which.
    unit.enqueue({QStringLiteral("set_transactions_archived"),
                  kEntity,
                  {{QStringLiteral("docIds"), ids}, {QStringLiteral("isArchived"), archived}}});
    LocalTransactionStore::instance().setArchived(archived, unit.deviceId(), unit.operationId(), unit.shopId(), ids);
    // The list must not be empty, since first() needs an element. The audit entry names the first
    // id and gives the count as text, so three entries are logged under the first with "3".
    unit.audit({archived ? QStringLiteral("archive_transactions") : QStringLiteral("restore_transactions"), kEntity,
                ids.first(), QString::number(ids.size())});
    unit.commit();
}

QStringList LocalTransactionBackend::deleteCustomers(const OperationContext& context,
                                                     const CustomerDeletion& deletion) {
    CommitUnit unit(context);
    // The account entries are marked under the unit's own operation id, while each customer below
    // gets a separate one.
    for (const QString& entry : deletion.entryIds)
        LocalTransactionStore::instance().markDeleted(unit.deviceId(), entry, unit.shopId(), unit.operationId());
    QStringList operations;
    for (const QString& account : deletion.accountIds) {
        // A separate operation per account lets each upload be followed or discarded on its own.
        // The ids are returned in the order of accountIds.
        const QString operation = CommitUnit::newId();
        operations << operation;
        // The mark and the upload row share this operation id, which ties the local deletion to
        // its upload.
        LocalCustomerStore::instance().markDeleted(unit.deviceId(), account, unit.shopId(), operation);
        unit.enqueue({QStringLiteral("delete_customer"),
                      QStringLiteral("v2_customers"),
                      {{QStringLiteral("docId"), account}},
                      operation});
        unit.audit({QStringLiteral("delete_customer"), QStringLiteral("v2_customers"), account, deletion.summary});
    }
    // The caller waits for the server's answer.
    unit.commit(CommitUnit::AfterCommit::Nothing);
    return operations;
}

// Undoes deleteCustomers, given the same deletion and the operation ids it returned. It opens a
// plain transaction instead of a commit unit, so it adds no upload row or audit entry.
void LocalTransactionBackend::restoreCustomers(const OperationContext& context, const CustomerDeletion& deletion,
                                               const QStringList& operationIds) {
    // Declared before the transaction and so destroyed after it: the batch is still open when the
    // transaction ends, whether by commit or by an exception.
    LocalDbChangeBus::Batch batch(LocalDbChangeBus::instance());
    TavlemDatabaseExecutor::Transaction transaction(TavlemLocalDatabase::instance().openedDatabase());
    LocalCustomerStore::instance().restoreDeleted(context.shopId, deletion.accountIds);
    LocalTransactionStore::instance().restoreDeleted(context.shopId, deletion.entryIds);
    // The queued deletions go in the same transaction as the restore. Left in the queue, they
    // could still be sent and delete on the server what was just restored here.
    for (const QString& operation : operationIds)
        LocalOutboxService::instance().discardOperation(operation, context.shopId);
    transaction.commit();
}
