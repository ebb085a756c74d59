#include "local_db/local_maintenance_store.h"

#include "local_db/local_db_change_bus.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString kTable = QStringLiteral("v2_maintenance_jobs");

QVariant textOrNull(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }
} // namespace

LocalMaintenanceStore& LocalMaintenanceStore::instance() {
    static LocalMaintenanceStore store;
    return store;
}

void LocalMaintenanceStore::upsertLocal(const QString& deviceId, const QString& id, const MaintenanceModel& job,
                                        const QString& operationId, const QString& shopId, bool isDeleted,
                                        const std::optional<QString>& deletedAt) {
    const QString now = StoreTime::localNow();
    const QString created = job.timestamp ? StoreTime::text(*job.timestamp) : now;
    const QString usedParts = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(job.usedParts)).toJson(QJsonDocument::Compact));
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral(
            "INSERT INTO v2_maintenance_jobs (id, shop_id, firebase_doc_id, serial_number, customer_name, "
            "customer_phone, device_model, problem, password, is_pattern, status, total_price, deposit, "
            "delivery_date, has_case, has_memory, sim_count, used_parts, note, created_at, updated_at, "
            "total_parts_wholesale_price, operation_id, device_id, sync_version, server_updated_at, is_deleted, "
            "deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?) "
            "ON CONFLICT(id) DO UPDATE SET firebase_doc_id = excluded.firebase_doc_id, "
            "serial_number = excluded.serial_number, customer_name = excluded.customer_name, "
            "customer_phone = excluded.customer_phone, device_model = excluded.device_model, "
            "problem = excluded.problem, password = excluded.password, is_pattern = excluded.is_pattern, "
            "status = excluded.status, total_price = excluded.total_price, deposit = excluded.deposit, "
            "delivery_date = excluded.delivery_date, has_case = excluded.has_case, "
            "has_memory = excluded.has_memory, sim_count = excluded.sim_count, used_parts = excluded.used_parts, "
            "note = excluded.note, created_at = excluded.created_at, updated_at = excluded.updated_at, "
            "total_parts_wholesale_price = excluded.total_parts_wholesale_price, "
            "operation_id = excluded.operation_id, device_id = excluded.device_id, sync_version = 0, "
            "server_updated_at = excluded.server_updated_at, is_deleted = excluded.is_deleted, "
            "deleted_at = excluded.deleted_at"),
        {id, shopId, job.documentId.isEmpty() ? id : job.documentId, QString::number(job.serialNumber),
         job.customerName, job.customerPhone, job.deviceModel, job.problem, job.password, job.isPattern ? 1 : 0,
         job.status, job.totalPrice, job.deposit, textOrNull(job.deliveryDate), job.hasCase ? 1 : 0,
         job.hasMemory ? 1 : 0, job.simCount, usedParts, textOrNull(job.note), created, now,
         job.totalPartsWholesalePrice, textOrNull(operationId), textOrNull(deviceId), now, isDeleted ? 1 : 0,
         StoreValues::orNull(deletedAt)});
    LocalDbChangeBus::instance().notifyRows(kTable, {id});
}

void LocalMaintenanceStore::markDeleted(const QString& id, const QString& shopId, const QString& deviceId,
                                        const QString& operationId) {
    const QString now = StoreTime::localNow();
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("UPDATE v2_maintenance_jobs SET is_deleted = 1, deleted_at = ?, updated_at = ?, "
                       "server_updated_at = ?, operation_id = ?, device_id = ? WHERE shop_id = ? AND id = ?"),
        {now, now, now, textOrNull(operationId), textOrNull(deviceId), shopId, id});
    LocalDbChangeBus::instance().notifyRows(kTable, {id});
}
