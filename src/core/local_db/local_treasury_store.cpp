/*
 * Keeps several kinds of treasury rows in one table, told apart by type: IN and OUT cash rows,
 * ACCOUNT rows whose amount is a balance, and TREASURY_IN or TREASURY_OUT rows that record a move
 * on an account. The shop's balance counts just the cash rows. applyLinkedAccountMove changes an
 * account and records the move, and reverseLinkedAccountMove undoes both from that record.
 * Deletion is a flag, except in the repair of duplicates, which erases rows. Changes are announced
 * on the change bus.
 */
#include "local_db/local_treasury_store.h"

#include "local_db/live_query.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"
#include "money/money.h"

#include <cmath>

namespace {
const QString kTable = QStringLiteral("v2_treasuries");

TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
} // namespace

LocalTreasuryStore& LocalTreasuryStore::instance() {
    static LocalTreasuryStore store;
    return store;
}

void LocalTreasuryStore::insertLocal(const QString& deviceId, const QString& id, const QString& note,
                                     const QString& operationId, const QString& shopId, double amount,
                                     const QString& title, const QString& type, const QDateTime& happenedAt) {
    insertInDatabase(db(), deviceId, id, note, operationId, shopId, amount, title, type, happenedAt);
}

void LocalTreasuryStore::insertInDatabase(TavlemDatabaseExecutor& database, const QString& deviceId, const QString& id,
                                          const QString& note, const QString& operationId, const QString& shopId,
                                          double amount, const QString& title, const QString& type,
                                          const QDateTime& happenedAt) {
    const QString kind = type.toUpper();
    // A zero cash row is not written, but an account may hold zero, so it still gets its row.
    if (Money::isZero(amount) && kind != QLatin1String("ACCOUNT")) return;
    const QString now = StoreTime::localNow();
    const QString happened = happenedAt.isValid() ? StoreTime::text(happenedAt) : now;
    // A blank id gets a fresh UUID, so two such calls make two rows.
    const QString key = id.trimmed().isEmpty() ? LocalOutboxService::instance().generateUuidV4() : id.trimmed();
    const DbRow existing = database.selectOne(
        QStringLiteral("SELECT id FROM v2_treasuries WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) LIMIT 1"),
        {shopId, key, key});
    // A row saved under another id may carry this key in firebase_doc_id. With id 'a' and document
    // 'b', the key 'b' resolves to 'a', so the conflict below updates that row instead of adding a
    // second one for the same document. Deleted rows are looked up too, and are made live again.
    const QString rowId = existing.isEmpty() ? key : StoreValues::text(existing.value(QStringLiteral("id")), key);
    // The sign is dropped, so the type alone says which way the money went: -30 as OUT is stored
    // as 30. On a conflict created_at and firebase_doc_id keep their values.
    database.execute(
        QStringLiteral(
            "INSERT INTO v2_treasuries (id, shop_id, firebase_doc_id, title, note, amount, type, happened_at, "
            "created_at, updated_at, operation_id, device_id, sync_version, server_updated_at, is_deleted, "
            "deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, NULL) "
            "ON CONFLICT(id) DO UPDATE SET title = excluded.title, note = excluded.note, amount = excluded.amount, "
            "type = excluded.type, happened_at = excluded.happened_at, updated_at = excluded.updated_at, "
            "operation_id = excluded.operation_id, device_id = excluded.device_id, "
            "server_updated_at = excluded.server_updated_at, is_deleted = 0, deleted_at = NULL"),
        {rowId, shopId, key, title, note, std::abs(amount), kind, happened, now, now, operationId, deviceId, now});
    LocalDbChangeBus::instance().notifyRows(kTable, {rowId});
}

void LocalTreasuryStore::upsertAccountLocal(const QString& deviceId, const QString& id, const QString& note,
                                            const QString& operationId, const QString& shopId, double balance,
                                            const QString& name) {
    insertLocal(deviceId, id, note, operationId, shopId, balance, name, QStringLiteral("ACCOUNT"));
}

void LocalTreasuryStore::markDeleted(const QString& deviceId, const QString& id, const QString& shopId,
                                     const QString& operationId) {
    const QString now = StoreTime::localNow();
    // The given id may have matched firebase_doc_id, so RETURNING supplies the real row ids for
    // the bus.
    const DbRows changed = db().select(
        QStringLiteral("UPDATE v2_treasuries SET is_deleted = 1, deleted_at = ?, "
                       "updated_at = ?, operation_id = ?, device_id = ?, "
                       "server_updated_at = ? WHERE shop_id = ? AND "
                       "(id = ? OR firebase_doc_id = ?) RETURNING id"),
        {now, now, operationId.isEmpty() ? QVariant() : QVariant(operationId), deviceId, now, shopId, id, id});
    LocalDbChangeBus::instance().notifyRows(kTable, StoreValues::ids(changed));
}

DbRows LocalTreasuryStore::fetchRows(const QString& shopId) {
    return db().select(QStringLiteral("SELECT * FROM v2_treasuries WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0 "
                                      "ORDER BY COALESCE(happened_at, created_at, updated_at) DESC"),
                       {shopId});
}

DbRow LocalTreasuryStore::fetchAccount(const QString& shopId, const QString& accountId) {
    return db().selectOne(QStringLiteral("SELECT * FROM v2_treasuries WHERE shop_id = ? AND (id = ? OR "
                                         "firebase_doc_id = ?) AND upper(COALESCE(type, '')) = 'ACCOUNT' AND "
                                         "COALESCE(is_deleted, 0) = 0 LIMIT 1"),
                          {shopId, accountId, accountId});
}

double LocalTreasuryStore::balance(const QString& shopId) { return balanceIn(db(), shopId); }

double LocalTreasuryStore::balanceIn(TavlemDatabaseExecutor& database, const QString& shopId) {
    const DbRows rows = database.select(
        QStringLiteral("SELECT amount, type FROM v2_treasuries WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0"),
        {shopId});
    double total = 0.0;
    for (const DbRow& row : rows) {
        const double amount = StoreValues::real(row.value(QStringLiteral("amount")));
        const QString type = StoreValues::text(row.value(QStringLiteral("type"))).toUpper();
        // IN 100 and OUT 30 give 70. ACCOUNT, TREASURY_IN and TREASURY_OUT rows add nothing, so
        // account balances and the moves on them stay out of this total.
        if (type == QLatin1String("IN"))
            total += amount;
        else if (type == QLatin1String("OUT"))
            total -= amount;
    }
    return total;
}

LiveQuery* LocalTreasuryStore::watchBalance(const QString& shopId, QObject* context, std::function<void(double)> sink) {
    return watchQuery(
        context, {kTable}, [this, shopId] { return balance(shopId); }, std::move(sink));
}

// Returns true when the move is made, was made before or is zero; false when the account is
// missing or holds too little, and then nothing is written.
bool LocalTreasuryStore::applyLinkedAccountMove(const QString& deviceId, const QString& movementId, const QString& note,
                                                const QString& operationId, const QString& shopId, double signedAmount,
                                                const QString& title, const QString& treasuryId) {
    if (Money::isZero(signedAmount)) return true;
    auto& database = db();
    const QString movementKey = movementId.trimmed();
    // A repeat with the same movement id stops here: a live record means the account was already
    // changed. A reversed move has a deleted record and can be applied again. A blank id has no
    // such check.
    if (!movementKey.isEmpty()) {
        const DbRow done = database.selectOne(
            QStringLiteral("SELECT id FROM v2_treasuries WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) "
                           "AND COALESCE(is_deleted, 0) = 0 LIMIT 1"),
            {shopId, movementKey, movementKey});
        if (!done.isEmpty()) return true;
    }
    const DbRow account =
        database.selectOne(QStringLiteral("SELECT amount FROM v2_treasuries WHERE shop_id = ? AND type = 'ACCOUNT' AND "
                                          "(id = ? OR firebase_doc_id = ?) AND COALESCE(is_deleted, 0) = 0 LIMIT 1"),
                           {shopId, treasuryId, treasuryId});
    if (account.isEmpty()) return false;
    const double newBalance = StoreValues::real(account.value(QStringLiteral("amount"))) + signedAmount;
    // An account at 100 with a move of -30 comes to 70 and passes. The tolerance keeps a tiny
    // rounding remainder below zero from refusing a move that empties the account.
    if (newBalance < -Money::kTolerance) return false;
    const QString now = StoreTime::localNow();
    database.execute(QStringLiteral("UPDATE v2_treasuries SET amount = ?, updated_at = ?, operation_id = ?, "
                                    "device_id = ?, server_updated_at = ? WHERE shop_id = ? AND "
                                    "(id = ? OR firebase_doc_id = ?) AND type = 'ACCOUNT'"),
                     {newBalance, now, LocalOutboxService::instance().generateUuidV4(), deviceId, now, shopId,
                      treasuryId, treasuryId});
    // The record keeps size and direction apart, 30 and TREASURY_OUT for -30, which
    // reverseLinkedAccountMove reads back. It must carry the movement id, or neither a repeat nor
    // a reversal could find it.
    insertInDatabase(database, deviceId, movementId, note, operationId, shopId, std::abs(signedAmount), title,
                     signedAmount >= 0 ? QStringLiteral("TREASURY_IN") : QStringLiteral("TREASURY_OUT"),
                     QDateTime::currentDateTime());
    // insertInDatabase announced just the record. The account row changed too and may have been
    // matched by firebase_doc_id, so its row id is not at hand and the whole table is announced.
    LocalDbChangeBus::instance().notify(kTable);
    return true;
}

void LocalTreasuryStore::reverseLinkedAccountMove(const QString& deviceId, const QString& movementId,
                                                  const QString& operationId, const QString& shopId,
                                                  const QString& treasuryId) {
    auto& database = db();
    // The record must be live, so a second reversal finds none and changes nothing.
    const DbRow movement = database.selectOne(
        QStringLiteral(
            "SELECT id, amount, type FROM v2_treasuries WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) "
            "AND type IN ('TREASURY_IN', 'TREASURY_OUT') AND COALESCE(is_deleted, 0) = 0 LIMIT 1"),
        {shopId, movementId, movementId});
    if (movement.isEmpty()) return;
    const double amount = StoreValues::real(movement.value(QStringLiteral("amount")));
    // Rebuilds the signed move: a TREASURY_OUT of 30 becomes -30, and subtracting that takes the
    // account from 70 back to 100.
    const double signedAmount =
        StoreValues::text(movement.value(QStringLiteral("type"))) == QLatin1String("TREASURY_IN") ? amount : -amount;
    const QString now = StoreTime::localNow();
    // The subtraction runs in SQL on the amount now stored, so other moves made since then are
    // kept.
    database.execute(QStringLiteral("UPDATE v2_treasuries SET amount = amount - ?, updated_at = ?, operation_id = ?, "
                                    "device_id = ?, server_updated_at = ? WHERE shop_id = ? AND "
                                    "(id = ? OR firebase_doc_id = ?) AND type = 'ACCOUNT'"),
                     {signedAmount, now, operationId, deviceId, now, shopId, treasuryId, treasuryId});
    database.execute(
        QStringLiteral("UPDATE v2_treasuries SET is_deleted = 1, deleted_at = ?, updated_at = ?, "
                       "server_updated_at = ?, operation_id = ?, device_id = ? WHERE shop_id = ? AND id = ?"),
        {now, now, now, operationId, deviceId, shopId, StoreValues::text(movement.value(QStringLiteral("id")))});
    LocalDbChangeBus::instance().notify(kTable);
}

void LocalTreasuryStore::repairDuplicatePurchaseReturnCashRows() {
    // Keeps one cash row for each live purchase return and erases the others for good. A row is
    // tied to a return when its note holds "invoice_id: " followed by the return's id. The row
    // whose firebase_doc_id is that id plus "_cash_refund" ranks first, then the oldest, then the
    // smallest id, so the choice does not vary between runs. For return r1, a row with document
    // r1_cash_refund from 10:00 stays and another from 09:00 goes.
    db().execute(
        QStringLiteral("DELETE FROM v2_treasuries WHERE id IN ("
                       " SELECT id FROM ("
                       "  SELECT t.id AS id, ROW_NUMBER() OVER ("
                       "   PARTITION BY i.shop_id, i.id"
                       "   ORDER BY CASE WHEN t.firebase_doc_id = i.id || '_cash_refund' THEN 0 ELSE 1 END,"
                       "            COALESCE(t.happened_at, t.created_at, t.updated_at) ASC, t.id ASC) AS rank"
                       "  FROM v2_treasuries t JOIN v2_invoices i ON i.shop_id = t.shop_id"
                       "  WHERE upper(COALESCE(t.type, '')) = 'IN' AND COALESCE(t.is_deleted, 0) = 0"
                       "   AND COALESCE(i.is_deleted, 0) = 0 AND i.invoice_type = 'RETURN_PURCHASE'"
                       "   AND instr(COALESCE(t.note, ''), 'invoice_id: ' || i.id) > 0"
                       " ) WHERE rank > 1)"));
    LocalDbChangeBus::instance().notify(kTable);
}
