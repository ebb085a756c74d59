/*
 * Keeps a shop's machines in the v2_machines table of the local database and reads them back as
 * models. Writes stamp the row with the local time, the operation and the device, then hand the
 * ids of the changed rows to LocalDbChangeBus once the statement has run, so a listener that reads
 * again finds the new values. Deletion is a flag on the row, which the list, the single fetch and
 * the watch filter out. Those three share one query description and one row converter, so they
 * agree on columns and on what counts as live. The store holds no machine data of its own.
 */
#include "local_db/local_machine_store.h"

#include "local_db/keyed_live_query.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"

namespace {
const QString kTable = QStringLiteral("v2_machines");

// Asked again at each use, so the store keeps no database reference between calls.
TavlemDatabaseExecutor& db() { return TavlemLocalDatabase::instance().openedDatabase(); }
} // namespace

LocalMachineStore& LocalMachineStore::instance() {
    static LocalMachineStore store;
    return store;
}

// Inserts the machine or overwrites the row with the same id. On a conflict shop_id, is_active,
// created_at and sync_version keep their stored values, while a deleted row becomes live again.
void LocalMachineStore::upsertLocal(const QString& deviceId, const QString& machineId, const POSMachineModel& machine,
                                    const QString& operationId, const QString& shopId) {
    const QString now = StoreTime::localNow();
    // The id also fills firebase_doc_id, and the one time read above serves as created_at,
    // updated_at and server_updated_at. Values bind by position, so a new column needs its value
    // at the same place in the list.
    db().execute(QStringLiteral("INSERT INTO v2_machines (id, shop_id, firebase_doc_id, name, balance, is_active, "
                                "created_at, updated_at, operation_id, device_id, sync_version, server_updated_at, "
                                "is_deleted, deleted_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?, 0, ?, 0, NULL) "
                                "ON CONFLICT(id) DO UPDATE SET firebase_doc_id = excluded.firebase_doc_id, "
                                "name = excluded.name, balance = excluded.balance, updated_at = excluded.updated_at, "
                                "operation_id = excluded.operation_id, device_id = excluded.device_id, "
                                "server_updated_at = excluded.server_updated_at, is_deleted = 0, deleted_at = NULL"),
                 {machineId, shopId, machineId, machine.name, machine.balance, now, now, operationId, deviceId, now});
    LocalDbChangeBus::instance().notifyRows(kTable, {machineId});
}

void LocalMachineStore::markDeleted(const QString& deviceId, const QString& machineId, const QString& shopId,
                                    const QString& operationId) {
    const QString now = StoreTime::localNow();
    // Run through select because RETURNING yields rows: machineId may be a document id, and the
    // bus needs the real row ids. An empty operation id is stored as NULL.
    const DbRows changed = db().select(QStringLiteral("UPDATE v2_machines SET is_deleted = 1, deleted_at = ?, "
                                                      "updated_at = ?, server_updated_at = ?, operation_id = ?, "
                                                      "device_id = ? WHERE shop_id = ? AND "
                                                      "(id = ? OR firebase_doc_id = ?) RETURNING id"),
                                       {now, now, now, operationId.isEmpty() ? QVariant() : QVariant(operationId),
                                        deviceId, shopId, machineId, machineId});
    LocalDbChangeBus::instance().notifyRows(kTable, StoreValues::ids(changed));
}

namespace {
POSMachineModel machineFromRow(const DbRow& row) {
    using namespace StoreValues;
    POSMachineModel m;
    m.documentId = text(row.value(QStringLiteral("id")));
    m.userId = optionalText(row.value(QStringLiteral("shop_id")));
    m.name = text(row.value(QStringLiteral("name")));
    m.balance = real(row.value(QStringLiteral("balance")));
    return m;
}

// COALESCE counts a NULL is_deleted as live. The column list must keep the names machineFromRow
// reads.
KeyedListQuery machineList(const QString& shopId) {
    return {kTable,
            QStringLiteral("id, firebase_doc_id, shop_id, name, balance"),
            QStringLiteral("shop_id = ? AND COALESCE(is_deleted, 0) = 0"),
            {shopId},
            QStringLiteral("name COLLATE NOCASE ASC"),
            {QStringLiteral("name")}};
}
} // namespace

QList<POSMachineModel> LocalMachineStore::fetchMachines(const QString& shopId) {
    return machineList(shopId).read<POSMachineModel>(db(), machineFromRow);
}

std::optional<POSMachineModel> LocalMachineStore::fetchMachine(const QString& shopId, const QString& machineId) {
    // Borrows the list's columns so that machineFromRow fits this row too.
    const DbRow row = db().selectOne(QStringLiteral("SELECT %1 FROM v2_machines WHERE shop_id = ? AND (id = ? OR "
                                                    "firebase_doc_id = ?) AND COALESCE(is_deleted, 0) = 0 LIMIT 1")
                                         .arg(machineList(shopId).columns),
                                     {shopId, machineId, machineId});
    if (row.isEmpty()) return std::nullopt;
    return machineFromRow(row);
}

QObject* LocalMachineStore::watchMachines(const QString& shopId, QObject* context,
                                          std::function<void(const QList<POSMachineModel>&)> sink) {
    // The sink gets the full list at each change; the patch is dropped.
    auto* live = new KeyedLiveQuery<POSMachineModel>(
        machineList(shopId), machineFromRow,
        [sink = std::move(sink)](const QList<POSMachineModel>& items, const LiveListPatch&) { sink(items); }, context);
    live->readNow(db());
    return live;
}

void LocalMachineStore::chargeLocal(const QString& deviceId, const QString& machineId, const QString& operationId,
                                    const QString& shopId, double amount) {
    auto& database = db();
    const DbRow row = database.selectOne(QStringLiteral("SELECT id, balance FROM v2_machines WHERE shop_id = ? AND "
                                                        "(id = ? OR firebase_doc_id = ?) LIMIT 1"),
                                         {shopId, machineId, machineId});
    // Leaves before any write, so no change is announced.
    if (row.isEmpty()) return;
    const QString now = StoreTime::localNow();
    // The new balance is worked out here from the row just read: 100 with an amount of -30 is
    // stored as 70. Neither statement tests is_deleted, so a deleted machine is charged as well.
    const DbRows changed = database.select(
        QStringLiteral("UPDATE v2_machines SET balance = ?, updated_at = ?, operation_id = ?, device_id = ?, "
                       "server_updated_at = ? WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) RETURNING id"),
        {StoreValues::real(row.value(QStringLiteral("balance"))) + amount, now, operationId, deviceId, now, shopId,
         machineId, machineId});
    LocalDbChangeBus::instance().notifyRows(kTable, StoreValues::ids(changed));
}
