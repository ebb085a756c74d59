/*
 * Keeps customer accounts in v2_customers, both those edited on this device and those pulled from
 * the server, and turns rows back into CustomerModel values. Deleting sets a flag that
 * restoreDeleted or a later upsertLocal clears; a row is really removed only in takeServerId, when
 * the server's copy already stands beside it. Writes are followed by a notice on LocalDbChangeBus,
 * naming the rows where they are known. Texts are repaired while reading, so the stored columns
 * stay as they were written.
 */
#include "local_db/local_customer_store.h"

#include "local_db/live_query.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"
#include "utils/invoice_text_sanitizer.h"
#include "utils/time_text.h"

using StoreValues::orNull;

namespace {
const QString kTable = QStringLiteral("v2_customers");

TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }

// A text column repaired from mis-decoded Arabic; absent when NULL or empty.
std::optional<QString> repairedOptional(const QVariant& value) {
    if (StoreValues::isNull(value)) return std::nullopt;
    // The repair comes before the test for emptiness, so a text that is empty afterwards also
    // counts as absent.
    const QString repaired = InvoiceTextSanitizer::repairKnownMojibake(value.toString());
    return repaired.isEmpty() ? std::nullopt : std::optional<QString>(repaired);
}

CustomerModel customerFromRow(const DbRow& row) {
    using StoreValues::text;
    CustomerModel c;
    // firebase_doc_id stands in for an id that yields no text.
    c.id = text(row.value(QStringLiteral("id")), text(row.value(QStringLiteral("firebase_doc_id"))));
    c.userId = text(row.value(QStringLiteral("shop_id")));
    c.name = InvoiceTextSanitizer::repairKnownMojibake(text(row.value(QStringLiteral("name"))));
    c.phone = repairedOptional(row.value(QStringLiteral("phone")));
    c.address = repairedOptional(row.value(QStringLiteral("address")));
    c.note = repairedOptional(row.value(QStringLiteral("note")));
    const QVariant created = row.value(QStringLiteral("created_at"));
    // A row without a creation time leaves createdAt unset instead of inventing one.
    if (!StoreValues::isNull(created)) c.createdAt = TimeText::parse(created.toString());
    return c;
}
} // namespace

LocalCustomerStore& LocalCustomerStore::instance() {
    static LocalCustomerStore store;
    return store;
}

void LocalCustomerStore::upsertLocal(const CustomerModel& customer, const QString& deviceId, const QString& customerId,
                                     const QString& shopId, const std::optional<QString>& operationId,
                                     const std::optional<QString>& serverUpdatedAt) {
    const QString now = StoreTime::localNow();
    const QString created = customer.createdAt ? StoreTime::text(*customer.createdAt) : now;
    // A blank server time counts as none: the call is then treated as a local edit and stamped
    // with the current time.
    const bool fromServer = serverUpdatedAt && !serverUpdatedAt->trimmed().isEmpty();
    auto& database = db();
    if (fromServer) {
        const DbRow row = database.selectOne(
            QStringLiteral("SELECT server_updated_at, is_deleted FROM v2_customers WHERE shop_id = ? AND id = ?"),
            {shopId, customerId});
        // The same server version on a live row means there is nothing new, so the pull ends
        // without a write or a notice and live lists are not disturbed. A deleted row goes on even
        // when the times match, because the write below is what brings it back. The times are
        // compared as exact text.
        if (!row.isEmpty() && StoreValues::text(row.value(QStringLiteral("server_updated_at"))) == *serverUpdatedAt &&
            StoreValues::integer(row.value(QStringLiteral("is_deleted"))) == 0) {
            return;
        }
    }
    // On a conflict created_at and sync_version keep their stored values, so the creation time
    // worked out above matters for new rows only. updated_at is this device's clock even for a
    // pull; server_updated_at takes the server's text for a pull and the local time for an edit.
    database.execute(
        QStringLiteral("INSERT INTO v2_customers (id, shop_id, firebase_doc_id, name, phone, address, note, "
                       "created_at, updated_at, operation_id, device_id, sync_version, server_updated_at, "
                       "is_deleted, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, NULL) "
                       "ON CONFLICT(id) DO UPDATE SET firebase_doc_id = excluded.firebase_doc_id, "
                       "name = excluded.name, phone = excluded.phone, address = excluded.address, "
                       "note = excluded.note, updated_at = excluded.updated_at, operation_id = excluded.operation_id, "
                       "device_id = excluded.device_id, server_updated_at = excluded.server_updated_at, "
                       "is_deleted = 0, deleted_at = NULL"),
        {customerId, shopId, customerId, customer.name, orNull(customer.phone), orNull(customer.address),
         orNull(customer.note), created, now, orNull(operationId), deviceId, fromServer ? *serverUpdatedAt : now});
    LocalDbChangeBus::instance().notifyRows(kTable, {customerId});
}

void LocalCustomerStore::takeServerId(const QString& localId, const QString& serverId, const QString& shopId) {
    // This guard protects the row itself: with equal ids the lookup below would find the customer
    // as its own pulled copy and delete it.
    if (localId == serverId) return;
    auto& database = db();
    // One transaction keeps the debt entries and the account together, so no entry is left
    // pointing to an id that has gone. Example: entries of c1 move to s9; if s9 is already stored,
    // c1 is deleted, otherwise c1 itself becomes s9.
    database.transaction([&] {
        database.execute(
            QStringLiteral("UPDATE v2_transactions SET customer_id = ? WHERE shop_id = ? AND customer_id = ?"),
            {serverId, shopId, localId});
        // Looked up by id alone, without the shop or the deleted flag: any row holding the id
        // would make the renaming below break the uniqueness of id.
        const bool pulled =
            !database.selectOne(QStringLiteral("SELECT 1 AS hit FROM v2_customers WHERE id = ?"), {serverId}).isEmpty();
        if (pulled)
            database.execute(QStringLiteral("DELETE FROM v2_customers WHERE shop_id = ? AND id = ?"),
                             {shopId, localId});
        else
            database.execute(
                QStringLiteral("UPDATE v2_customers SET id = ?, firebase_doc_id = ? WHERE shop_id = ? AND id = ?"),
                {serverId, serverId, shopId, localId});
    });
    // Both tables are announced whole, since the account changed its key and the entries moved
    // were not collected.
    LocalDbChangeBus::instance().notify(kTable);
    LocalDbChangeBus::instance().notify(QStringLiteral("v2_transactions"));
}

void LocalCustomerStore::markDeleted(const QString& deviceId, const QString& customerId, const QString& shopId,
                                     const QString& operationId) {
    const QString now = StoreTime::localNow();
    // RETURNING gives the ids of the rows really changed, which the notice needs because
    // customerId may have matched firebase_doc_id instead of id. When nothing matched, the list is
    // empty and notifyRows sends nothing.
    const DbRows changed = db().select(QStringLiteral("UPDATE v2_customers SET is_deleted = 1, deleted_at = ?, "
                                                      "updated_at = ?, server_updated_at = ?, operation_id = ?, "
                                                      "device_id = ? WHERE shop_id = ? AND "
                                                      "(id = ? OR firebase_doc_id = ?) RETURNING id"),
                                       {now, now, now, operationId.isEmpty() ? QVariant() : QVariant(operationId),
                                        deviceId, shopId, customerId, customerId});
    LocalDbChangeBus::instance().notifyRows(kTable, StoreValues::ids(changed));
}

void LocalCustomerStore::restoreDeleted(const QString& shopId, const QStringList& customerIds) {
    const QString now = StoreTime::localNow();
    // Ids are matched against the id column only, unlike in markDeleted. operation_id, device_id
    // and server_updated_at stay as the deletion left them.
    for (const QString& id : customerIds)
        db().execute(QStringLiteral("UPDATE v2_customers SET is_deleted = 0, deleted_at = NULL, updated_at = ? "
                                    "WHERE shop_id = ? AND id = ?"),
                     {now, shopId, id});
    // One notice covers all the ids, including any that matched no row; an empty list gives no
    // notice.
    LocalDbChangeBus::instance().notifyRows(kTable, customerIds);
}

QList<CustomerModel> LocalCustomerStore::fetchCustomers(const QString& shopId) {
    const DbRows rows = db().select(
        QStringLiteral("SELECT id, firebase_doc_id, shop_id, name, phone, address, note, created_at, "
                       "server_updated_at FROM v2_customers WHERE shop_id = ? AND COALESCE(is_deleted, 0) = 0 "
                       "ORDER BY created_at DESC"),
        {shopId});
    QList<CustomerModel> customers;
    customers.reserve(rows.size());
    for (const DbRow& row : rows) customers.append(customerFromRow(row));
    return customers;
}

LiveQuery* LocalCustomerStore::watchCustomers(const QString& shopId, QObject* context,
                                              std::function<void(const QList<CustomerModel>&)> sink,
                                              std::function<void(const QString& message)> failed) {
    // Capturing this is sound because the store is a static object that lives until the program
    // ends. The query runs over the whole shop, whichever customer changed.
    return watchQuery(
        context, {kTable}, [this, shopId] { return fetchCustomers(shopId); }, std::move(sink), std::move(failed));
}
