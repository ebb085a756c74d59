/*
 * Guards and routes the debt and payment entries of the saved shop. A write asks for its right,
 * awaits the shop's operation context and then calls the backend, which does the storing; the
 * watches go through SavedShopWatch to the local transaction store. Deleting an account is the
 * long path: it is settled against local entries, deleted locally, uploaded, and restored if the
 * server refuses it. The drain and the pullers are optional, so that path also works without them.
 */
#include "repositories/transaction_repository.h"

#include "errors/tavlem_error.h"
#include "local_db/local_customer_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_transaction_store.h"
#include "money/money.h"
#include "operations/commit_unit.h"
#include "operations/transaction_posting.h"
#include "repositories/saved_shop_watch.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "utils/invoice_text_sanitizer.h"

#include <QSet>

#include <cmath>

namespace {
// Told in two cases: when the local entries do not balance, and when the server refuses a deletion
// with CUSTOMER_BALANCE_NOT_ZERO.
const QString kNotSettled = QStringLiteral("لا يمكن حذف العميل لأن رصيده ليس صفر");

// The form names are compared in. Both sides of a comparison must go through it, or a stored name
// with damaged text, outer blanks or capitals would miss its match.
QString nameKey(const QString& name) { return InvoiceTextSanitizer::repairKnownMojibake(name).trimmed().toLower(); }

// An entry that names a person the shop does not know creates that person.
void requireCustomerRights(const QString& shopId, const TransactionModel& entry) {
    // An entry that carries a customer id counts as linked; whether that customer exists is not
    // looked up here.
    if (!entry.customerId.value_or(QString()).trimmed().isEmpty()) return;
    const QString name = nameKey(entry.name.value_or(QString()));
    if (name.isEmpty()) return;
    for (const CustomerModel& customer : LocalCustomerStore::instance().fetchCustomers(shopId))
        if (nameKey(customer.name) == name) return;
    // Reached only when no customer of the shop has the entry's name, after the whole list was
    // compared.
    PermissionAccess::require(QStringLiteral("customer.create"));
}

// Judges by the error's text alone. The text is lowered first, so the markers must be lower case:
// "Connection refused" matches "connection".
bool isNetworkError(const QString& text) {
    const QString lower = text.toLower();
    for (const char* marker :
         {"socketexception", "failed host lookup", "clientexception", "connection", "timed out", "network"})
        if (lower.contains(QLatin1String(marker))) return true;
    return false;
}
} // namespace

QString TransactionRepository::newTransactionId() { return CommitUnit::newId(); }

QCoro::Task<TransactionModel> TransactionRepository::createTransaction(TransactionModel entry) {
    // This right is checked before the first suspension, and the one for a new customer only after
    // it, since that lookup needs the shop id from the context.
    PermissionAccess::require(TransactionPosting::isGiving(entry) ? QStringLiteral("transaction.pay")
                                                                  : QStringLiteral("transaction.receive"));
    const OperationContext context = co_await ShopScope::operationContext();
    requireCustomerRights(context.shopId, entry);
    co_return m_backend.createTransaction(context, entry);
}

QCoro::Task<TransactionModel> TransactionRepository::updateTransaction(TransactionModel entry) {
    PermissionAccess::require(QStringLiteral("transaction.update"));
    const OperationContext context = co_await ShopScope::operationContext();
    // An edit can also change the name to one the shop does not know, so it is checked as a new
    // entry is.
    requireCustomerRights(context.shopId, entry);
    co_return m_backend.updateTransaction(context, entry);
}

QCoro::Task<void> TransactionRepository::deleteTransaction(QString id) {
    PermissionAccess::require(QStringLiteral("transaction.delete"));
    const OperationContext context = co_await ShopScope::operationContext();
    m_backend.deleteTransaction(context, id.trimmed());
}

QCoro::Task<void> TransactionRepository::setTransactionsArchived(bool archived, QStringList ids) {
    PermissionAccess::require(QStringLiteral("transaction.archive"));
    // Ids are trimmed, and blanks and repeats dropped, in the order given: " a ", "a" and "" leave
    // just "a".
    QStringList cleaned;
    for (const QString& id : ids)
        if (!id.trimmed().isEmpty() && !cleaned.contains(id.trimmed())) cleaned << id.trimmed();
    // With no id left the call ends without asking for the shop or reaching the backend.
    if (cleaned.isEmpty()) co_return;
    const OperationContext context = co_await ShopScope::operationContext();
    m_backend.setTransactionsArchived(context, archived, cleaned);
}

void TransactionRepository::watchTransactionsForUser(QObject* context, Sink sink) {
    // Drops the patch and passes no failure handler, so a caller that needs either must use the
    // other watch.
    watchTransactionsReportingFailures(
        context, [sink = std::move(sink)](const QList<TransactionModel>& rows, const LiveListPatch&) { sink(rows); },
        {});
}

void TransactionRepository::watchTransactionsReportingFailures(QObject* context, PatchedSink sink,
                                                               std::function<void(const QString& message)> failed) {
    // The sink is copied into both lambdas because either may deliver: the store's rows for a
    // saved shop, or an empty list and empty patch without one.
    SavedShopWatch::start(
        context,
        [context, sink, failed](const QString& shopId) {
            LocalTransactionStore::instance().watchTransactions(shopId, context, sink, failed);
        },
        [sink] { sink({}, LiveListPatch{}); });
}

void TransactionRepository::watchPersonTransactions(QObject* context, TransactionPerson person, Sink sink) {
    SavedShopWatch::start(
        context,
        [context, person, sink](const QString& shopId) {
            LocalTransactionStore::instance().watchPersonTransactions(shopId, person, context, sink);
        },
        [sink] { sink({}); });
}

// The order matters: the balance is tested before anything is removed, the local deletion comes
// before the upload, and a refusal is raised only at the end, after the rows were restored.
QCoro::Task<void> TransactionRepository::deleteCustomerPermanently(QString customerId, QString customerName) {
    PermissionAccess::require(QStringLiteral("customer.delete"));
    const OperationContext context = co_await ShopScope::operationContext();
    const QString id = customerId.trimmed();
    const QString name = customerName.trimmed();
    if (id.isEmpty() && name.isEmpty()) co_return;

    LocalTransactionBackend::CustomerDeletion deletion;
    deletion.summary = name;
    // A given id wins and the name then serves only as the summary. Without an id, each customer
    // whose name has the same key is taken, so several accounts can go in one deletion.
    if (!id.isEmpty()) {
        deletion.accountIds << id;
    } else {
        for (const CustomerModel& customer : LocalCustomerStore::instance().fetchCustomers(context.shopId))
            if (nameKey(customer.name) == nameKey(name) && !customer.id.trimmed().isEmpty() &&
                !deletion.accountIds.contains(customer.id.trimmed()))
                deletion.accountIds << customer.id.trimmed();
    }
    // A name that matches no account ends quietly, with nothing deleted and no error.
    if (deletion.accountIds.isEmpty()) co_return;
    const QSet<QString> accounts(deletion.accountIds.cbegin(), deletion.accountIds.cend());
    double balance = 0;
    for (const TransactionModel& entry : LocalTransactionStore::instance().fetchTransactions(context.shopId)) {
        // Entries belong to the deletion by customer id, not by name. The picked ids are never
        // blank, so an entry without a customer id is left alone.
        if (!accounts.contains(entry.customerId.value_or(QString()).trimmed())) continue;
        deletion.entryIds << entry.id;
        const QString debtType =
            InvoiceTextSanitizer::repairKnownMojibake(entry.debtType.value_or(QString())).trimmed();
        // "له" adds and "عليه" subtracts: 500 of the first against 300 and 200 of the second give
        // 0. An entry of another type leaves the balance as it is but is still deleted with the
        // account.
        if (debtType == QStringLiteral("له"))
            balance += entry.amount;
        else if (debtType == QStringLiteral("عليه"))
            balance -= entry.amount;
    }
    // Compared with a bound because sums of doubles rarely land on exactly 0: 0.1 + 0.2 - 0.3
    // leaves about 5.6e-17.
    if (std::abs(balance) > Money::kSettledBound) throw BusinessError(kNotSettled);

    // The deletion is made locally here; the returned operation ids are what the outbox is asked
    // about after the upload.
    const QStringList operations = m_backend.deleteCustomers(context, deletion);
    QString refusal;
    try {
        if (m_drain) co_await m_drain->flushPending(deletion.accountIds.size() + 10, context.shopId);
        for (const QString& operation : operations) {
            const auto state = LocalOutboxService::instance().getOperationState(operation, context.shopId);
            // Only a final failure is a refusal. An operation that is unknown, not failed, or
            // failed but retryable leaves the local deletion standing.
            if (!state || !state->isFailed() || state->isRetryableFailure()) continue;
            const QString error = state->lastError.value_or(QString());
            // The balance code becomes the shop's own message, a blank error a general one, and
            // other text is shown as the server gave it.
            refusal = error.contains(QStringLiteral("CUSTOMER_BALANCE_NOT_ZERO"))
                          ? kNotSettled
                          : (error.trimmed().isEmpty() ? QStringLiteral("تعذر حذف العميل من الخادم") : error);
            // One refusal is enough, since the restore below takes the whole deletion with all its
            // operations.
            break;
        }
        // A refused deletion stands nowhere: its rows live again before the message.
        if (!refusal.isEmpty()) m_backend.restoreCustomers(context, deletion, operations);
        // Pulled after the restore, and after a refusal too, so the local rows are read back in
        // both outcomes.
        if (m_pullers) {
            co_await m_pullers->customers.syncFromSupabase(context.shopId);
            co_await m_pullers->transactions.syncFromSupabase(context.shopId);
        }
    } catch (const std::exception& e) {
        // A network failure is swallowed and the local deletion stays; other errors go to the
        // caller.
        if (!isNetworkError(QString::fromUtf8(e.what()))) throw;
    }
    // Raised outside the try, so a refusal already found is still told when the pulls then fail
    // for want of a network.
    if (!refusal.isEmpty()) throw BusinessError(refusal);
}
