/*
 * Keeps a shop's entries in one table and reads them back as TransactionModel lists or live
 * queries. A write that reaches the table ends by giving the change bus the row ids, so that the
 * live queries can re-read just those rows. Deletion is a flag that the reads filter on. One query
 * definition, liveEntries, serves the fetch and both watches; the person watch narrows it with
 * arms that share a condition with a partial index.
 */
#include "local_db/local_transaction_store.h"

#include "local_db/keyed_live_query.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"

using StoreValues::orNull;

namespace {
const QString kTable = QStringLiteral("v2_transactions");

TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }

TransactionModel entryFromRow(const DbRow& row) {
    return TransactionModel::fromMap(row, StoreValues::text(row.value(QStringLiteral("id"))));
}

// The one definition of a live entry for fetchTransactions and both watches, so a change of filter
// or columns reaches all three. A NULL is_deleted counts as live. An entry without happened_at
// sorts by created_at, then by updated_at. watchPersonTransactions appends to the filter and
// replaces the arguments, so the shop id must stay the first placeholder.
KeyedListQuery liveEntries(const QString& shopId) {
    return {
        .table = kTable,
        .columns = QStringLiteral("id, shop_id, transaction_type, person_name, amount, debt_type, note, customer_id, "
                                  "invoice_id, happened_at, created_at, updated_at, server_updated_at, is_archived"),
        .where = QStringLiteral("shop_id = ? AND COALESCE(is_deleted, 0) = 0"),
        .args = {shopId},
        .orderBy = QStringLiteral("COALESCE(happened_at, created_at, updated_at) DESC"),
        .orderColumns = {},
        .appendsNewRows = true};
}

// The characters QString::trimmed() takes off, as SQL.
const QString kSpaces = QStringLiteral(
    "char(9, 10, 11, 12, 13, 32, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, "
    "8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288)");

// Rows a plain equality on the keys would miss: a key with blanks around it,
// or a name that InvoiceTextSanitizer::repairKnownMojibake changes beyond
// trimming (it only touches texts holding one of these letters or words).
QString unevenKeys() {
    // Used both in the person query and in the partial index: SQLite picks such an index only when
    // the query's condition implies the index's, so both must come from this text. An id stored as
    // 'c1 ' differs from its trimmed form and is caught here, where customer_id = 'c1' would pass
    // it by.
    return QStringLiteral(
               "(customer_id <> trim(customer_id, %1) OR person_name <> trim(person_name, %1) OR "
               "person_name GLOB '*[%2]*' OR instr(person_name, '%3') > 0 OR instr(person_name, '%4') > 0)")
        .arg(kSpaces, QString::fromUtf16(u"\u00D8\u00D9\u00C3\u00C2\u00E2"), QStringLiteral("ايداع"),
             QStringLiteral("كاش"));
}
} // namespace

LocalTransactionStore& LocalTransactionStore::instance() {
    static LocalTransactionStore store;
    return store;
}

void LocalTransactionStore::upsertLocal(const QString& deviceId, const QString& transactionId,
                                        const QString& operationId, const QString& shopId,
                                        const TransactionModel& transaction,
                                        const std::optional<QString>& serverUpdatedAt) {
    const QString now = StoreTime::localNow();
    // An entry without a timestamp is dated now; the same value fills created_at on a first
    // insert.
    const QString happened = transaction.timestamp ? StoreTime::text(*transaction.timestamp) : now;
    const bool fromServer = serverUpdatedAt && !serverUpdatedAt->trimmed().isEmpty();
    auto& database = db();
    if (fromServer) {
        const DbRow row = database.selectOne(
            QStringLiteral("SELECT server_updated_at, is_deleted FROM v2_transactions WHERE shop_id = ? AND id = ?"),
            {shopId, transactionId});
        // Equality, not order, decides: a copy with another stamp, older or newer, is overwritten.
        // A row flagged deleted is written even when the stamp matches, which makes it live again.
        if (!row.isEmpty() && StoreValues::text(row.value(QStringLiteral("server_updated_at"))) == *serverUpdatedAt &&
            StoreValues::integer(row.value(QStringLiteral("is_deleted"))) == 0) {
            return;
        }
    }
    // On a conflict shop_id, firebase_doc_id, created_at and sync_version keep what the row
    // already holds; the rest is replaced and the deletion cleared. A blank server stamp counts as
    // a local write and is stored as now.
    database.execute(
        QStringLiteral(
            "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, amount, debt_type, note, "
            "person_name, customer_id, invoice_id, happened_at, created_at, updated_at, operation_id, device_id, "
            "sync_version, server_updated_at, is_archived, is_deleted, deleted_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 0, NULL) "
            "ON CONFLICT(id) DO UPDATE SET transaction_type = excluded.transaction_type, amount = excluded.amount, "
            "debt_type = excluded.debt_type, note = excluded.note, person_name = excluded.person_name, "
            "customer_id = excluded.customer_id, invoice_id = excluded.invoice_id, "
            "is_archived = excluded.is_archived, happened_at = excluded.happened_at, "
            "updated_at = excluded.updated_at, operation_id = excluded.operation_id, device_id = excluded.device_id, "
            "server_updated_at = excluded.server_updated_at, is_deleted = 0, deleted_at = NULL"),
        {transactionId, shopId, transactionId, transaction.type, transaction.amount, orNull(transaction.debtType),
         orNull(transaction.note), orNull(transaction.name), orNull(transaction.customerId),
         orNull(transaction.invoiceId), happened, happened, now, operationId, deviceId,
         fromServer ? *serverUpdatedAt : now, transaction.isArchived ? 1 : 0});
    LocalDbChangeBus::instance().notifyRows(kTable, {transactionId});
}

void LocalTransactionStore::markDeleted(const QString& deviceId, const QString& transactionId, const QString& shopId,
                                        const QString& operationId) {
    const QString now = StoreTime::localNow();
    // Only flags the row, so restoreDeleted can bring it back with its data. An empty operation id
    // is written as NULL.
    db().execute(
        QStringLiteral("UPDATE v2_transactions SET is_deleted = 1, deleted_at = ?, updated_at = ?, "
                       "server_updated_at = ?, operation_id = ?, device_id = ? WHERE shop_id = ? AND id = ?"),
        {now, now, now, operationId.isEmpty() ? QVariant() : QVariant(operationId), deviceId, shopId, transactionId});
    LocalDbChangeBus::instance().notifyRows(kTable, {transactionId});
}

void LocalTransactionStore::restoreDeleted(const QString& shopId, const QStringList& transactionIds) {
    const QString now = StoreTime::localNow();
    // operation_id, device_id and server_updated_at stay as the deletion left them. The bus hears
    // of the whole list once, after the last row is written.
    for (const QString& id : transactionIds)
        db().execute(QStringLiteral("UPDATE v2_transactions SET is_deleted = 0, deleted_at = NULL, updated_at = ? "
                                    "WHERE shop_id = ? AND id = ?"),
                     {now, shopId, id});
    LocalDbChangeBus::instance().notifyRows(kTable, transactionIds);
}

void LocalTransactionStore::setArchived(bool archived, const QString& deviceId, const QString& operationId,
                                        const QString& shopId, const QStringList& transactionIds) {
    QStringList ids;
    for (const QString& id : transactionIds) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !ids.contains(trimmed)) ids.append(trimmed);
    }
    if (ids.isEmpty()) return;
    const QString now = StoreTime::utcNow();
    // The six fixed values must come first, in the order of the SET and WHERE placeholders; the
    // ids follow as the IN list. Two ids give "IN (?, ?)" and eight arguments.
    QVariantList args{archived ? 1 : 0, now, operationId, deviceId, now, shopId};
    QStringList placeholders;
    for (const QString& id : ids) {
        placeholders << QStringLiteral("?");
        args << id;
    }
    db().execute(QStringLiteral("UPDATE v2_transactions SET is_archived = ?, updated_at = ?, operation_id = ?, "
                                "device_id = ?, server_updated_at = ? WHERE shop_id = ? AND id IN (%1)")
                     .arg(placeholders.join(QStringLiteral(", "))),
                 args);
    LocalDbChangeBus::instance().notifyRows(kTable, ids);
}

QList<TransactionModel> LocalTransactionStore::fetchTransactions(const QString& shopId) {
    return liveEntries(shopId).read<TransactionModel>(db(), entryFromRow);
}

QObject* LocalTransactionStore::watchTransactions(
    const QString& shopId, QObject* context,
    std::function<void(const QList<TransactionModel>&, const LiveListPatch&)> sink,
    std::function<void(const QString& message)> failed) {
    auto* live =
        new KeyedLiveQuery<TransactionModel>(liveEntries(shopId), entryFromRow, std::move(sink), context, failed);
    // A first read that throws does not end the watch: the error is logged and passed to the
    // failure callback, if one was given, and the live query is still returned.
    try {
        live->readNow(db());
    } catch (const std::exception& e) {
        tlog::warn(QStringLiteral("LocalDB"), QStringLiteral("Watch query failed: %1").arg(errorText(e)));
        if (failed) failed(errorText(e));
    }
    return live;
}

QObject* LocalTransactionStore::watchPersonTransactions(const QString& shopId, const TransactionPerson& person,
                                                        QObject* context,
                                                        std::function<void(const QList<TransactionModel>&)> sink) {
    // Each arm walks its own index; a row found twice is listed once.
    QStringList arms{QStringLiteral("SELECT rowid FROM v2_transactions WHERE shop_id = ? AND customer_id = ?"),
                     QStringLiteral("SELECT rowid FROM v2_transactions WHERE shop_id = ? AND person_name = ?"),
                     QStringLiteral("SELECT rowid FROM v2_transactions WHERE shop_id = ? AND ") + unevenKeys()};
    // One value per placeholder, in the order of the final text: the shop of liveEntries, then
    // shop and customer id, shop and name, and the shop for the uneven rows. The extra arm below
    // adds a seventh.
    QVariantList args{shopId, shopId, person.customerId, shopId, person.name, shopId};
    // A row without a name reads as the empty name.
    if (person.name.isEmpty()) {
        // SQL equality with an empty string does not match NULL, so such rows need an arm of their
        // own.
        arms << QStringLiteral("SELECT rowid FROM v2_transactions WHERE shop_id = ? AND person_name IS NULL");
        args << shopId;
    }
    KeyedListQuery query = liveEntries(shopId);
    // The arms only choose rowids; the shop and deletion filter in front still applies, so a
    // deleted entry matched by an arm stays out.
    query.where += QStringLiteral(" AND rowid IN (%1)").arg(arms.join(QStringLiteral(" UNION ALL ")));
    query.args = args;
    auto* live = new KeyedLiveQuery<TransactionModel>(
        query, entryFromRow,
        [sink = std::move(sink)](const QList<TransactionModel>& items, const LiveListPatch&) { sink(items); }, context);
    live->readNow(db());
    return live;
}

QStringList LocalTransactionStore::indexStatements() {
    // IF NOT EXISTS keeps an index already present under the name, even when the condition in this
    // text has changed. The first two serve the customer and name arms; the third holds just the
    // rows unevenKeys() matches.
    return {
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_v2_transactions_shop_customer ON v2_transactions (shop_id, customer_id)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_v2_transactions_shop_person ON v2_transactions (shop_id, person_name)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_v2_transactions_shop_uneven_person ON v2_transactions (shop_id) WHERE %1")
            .arg(unevenKeys()),
    };
}
