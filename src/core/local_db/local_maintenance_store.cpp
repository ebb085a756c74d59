#include "local_db/local_maintenance_store.h"

#include "errors/tavlem_error.h"
#include "local_db/live_query.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"
#include "models/model_converters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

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
            "ON CONFLICT(id) DO UPDATE SET "
            "serial_number = excluded.serial_number, customer_name = excluded.customer_name, "
            "customer_phone = excluded.customer_phone, device_model = excluded.device_model, "
            "problem = excluded.problem, password = excluded.password, is_pattern = excluded.is_pattern, "
            "status = excluded.status, total_price = excluded.total_price, deposit = excluded.deposit, "
            "delivery_date = excluded.delivery_date, has_case = excluded.has_case, "
            "has_memory = excluded.has_memory, sim_count = excluded.sim_count, used_parts = excluded.used_parts, "
            "note = excluded.note, updated_at = excluded.updated_at, "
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

namespace {
// A stored job row (a map or a row being stepped) as the model: each column is
// read once by its name; the parts list is JSON text.
template <class Row>
MaintenanceModel jobFromRow(const Row& row) {
    using namespace ModelConverters;
    static const QString kId = QStringLiteral("id"), kShopId = QStringLiteral("shop_id"),
                         kSerial = QStringLiteral("serial_number"), kCustomer = QStringLiteral("customer_name"),
                         kPhone = QStringLiteral("customer_phone"), kDevice = QStringLiteral("device_model"),
                         kProblem = QStringLiteral("problem"), kPassword = QStringLiteral("password"),
                         kPattern = QStringLiteral("is_pattern"), kStatus = QStringLiteral("status"),
                         kTotal = QStringLiteral("total_price"), kDeposit = QStringLiteral("deposit"),
                         kDelivery = QStringLiteral("delivery_date"), kCase = QStringLiteral("has_case"),
                         kMemory = QStringLiteral("has_memory"), kSims = QStringLiteral("sim_count"),
                         kParts = QStringLiteral("used_parts"), kNote = QStringLiteral("note"),
                         kCreated = QStringLiteral("created_at"),
                         kPartsCost = QStringLiteral("total_parts_wholesale_price");
    MaintenanceModel m;
    m.documentId = text(row.value(kId));
    m.userId = text(row.value(kShopId));
    m.serialNumber = toInt(row.value(kSerial));
    m.customerName = text(row.value(kCustomer));
    m.customerPhone = text(row.value(kPhone));
    m.deviceModel = text(row.value(kDevice));
    m.problem = text(row.value(kProblem));
    m.password = text(row.value(kPassword));
    m.isPattern = repairJobBool(row.value(kPattern));
    m.status = text(row.value(kStatus)).trimmed().toUpper();
    if (m.status.isEmpty()) m.status = QStringLiteral("REPAIRING");
    m.totalPrice = toDouble(row.value(kTotal));
    m.deposit = toDouble(row.value(kDeposit));
    m.deliveryDate = text(row.value(kDelivery));
    m.hasCase = repairJobBool(row.value(kCase));
    m.hasMemory = repairJobBool(row.value(kMemory));
    m.simCount = int(toInt(row.value(kSims)));
    const QString parts = text(row.value(kParts));
    if (!parts.isEmpty() && parts != QLatin1String("[]")) {
        const QJsonDocument decoded = QJsonDocument::fromJson(parts.toUtf8());
        m.usedParts = decoded.isArray() ? stringList(decoded.array().toVariantList()) : stringList(parts);
    }
    m.note = text(row.value(kNote));
    m.timestamp = dateText(row.value(kCreated));
    m.totalPartsWholesalePrice = toDouble(row.value(kPartsCost));
    return m;
}

QList<MaintenanceModel> jobsWhere(const QString& condition, const QVariantList& args) {
    QList<MaintenanceModel> jobs;
    TavlemLocalDatabase::instance().openedDatabase().forEachRow(
        QStringLiteral("SELECT * FROM v2_maintenance_jobs WHERE ") + condition, args,
        [&jobs](const DbRowView& row) { jobs.append(jobFromRow(row)); });
    return jobs;
}

// The delivered jobs with their newest delivery invoice. A delivery invoice of
// a job is a live "MAINTENANCE" invoice named by the job's document id or
// numbered "M-<serial>". Each way of matching walks the delivered jobs and
// looks the invoice up in an index of the invoices table (by document id, by
// number); nothing relies on the planner indexing an intermediate result.
const QString kDeliveryInvoice = QStringLiteral(
    "AND COALESCE(i.is_deleted, 0) = 0 AND UPPER(COALESCE(i.invoice_type, '')) = 'MAINTENANCE' ");
const QString kDeliveredArchive =
    QStringLiteral(
        "WITH m AS ("
        "SELECT j.id AS job_id, COALESCE(i.happened_at, i.created_at) AS at, i.invoice_number AS number "
        "FROM v2_maintenance_jobs AS j CROSS JOIN v2_invoices AS i "
        "WHERE j.shop_id = ? AND COALESCE(j.is_deleted, 0) = 1 AND i.shop_id = j.shop_id "
        "AND i.firebase_doc_id = j.id || '_maintenance_invoice' ") + kDeliveryInvoice +
    QStringLiteral(
        "UNION ALL SELECT j.id, COALESCE(i.happened_at, i.created_at), i.invoice_number "
        "FROM v2_maintenance_jobs AS j CROSS JOIN v2_invoices AS i "
        "WHERE j.shop_id = ? AND COALESCE(j.is_deleted, 0) = 1 AND j.firebase_doc_id <> j.id AND i.shop_id = j.shop_id "
        "AND i.firebase_doc_id = j.firebase_doc_id || '_maintenance_invoice' ") + kDeliveryInvoice +
    QStringLiteral(
        "UNION ALL SELECT j.id, COALESCE(i.happened_at, i.created_at), i.invoice_number "
        "FROM v2_maintenance_jobs AS j CROSS JOIN v2_invoices AS i "
        "WHERE j.shop_id = ? AND COALESCE(j.is_deleted, 0) = 1 AND i.shop_id = j.shop_id "
        "AND i.invoice_number = 'M-' || COALESCE(j.serial_number, '') ") + kDeliveryInvoice +
    QStringLiteral(
        "), best AS MATERIALIZED (SELECT job_id, MAX(at) AS at, number FROM m GROUP BY job_id) "
        "SELECT job.*, best.at AS archived_at, best.number AS archive_invoice_number "
        "FROM best CROSS JOIN v2_maintenance_jobs AS job ON job.id = best.job_id "
        "ORDER BY COALESCE(best.at, job.deleted_at, job.updated_at, job.created_at) DESC");
} // namespace

QList<MaintenanceModel> LocalMaintenanceStore::fetchMaintenance(const QString& shopId) {
    return jobsWhere(QStringLiteral("shop_id = ? AND COALESCE(is_deleted, 0) = 0 ORDER BY created_at DESC"), {shopId});
}

LiveQuery* LocalMaintenanceStore::watchMaintenance(const QString& shopId, QObject* context,
                                                   std::function<void(const QList<MaintenanceModel>&)> sink) {
    return watchQuery(context, {kTable}, [this, shopId] { return fetchMaintenance(shopId); }, std::move(sink));
}

std::optional<MaintenanceModel> LocalMaintenanceStore::findLive(const QString& shopId, const QString& id) {
    const DbRow row = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT * FROM v2_maintenance_jobs WHERE shop_id = ? AND id = ? AND COALESCE(is_deleted, 0) = 0"),
        {shopId, id});
    if (row.isEmpty()) return std::nullopt;
    return jobFromRow(row);
}

qint64 LocalMaintenanceStore::nextSerialNumber(const QString& shopId) {
    const DbRow row = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT MAX(CAST(serial_number AS INTEGER)) AS top FROM v2_maintenance_jobs WHERE shop_id = ?"),
        {shopId});
    return StoreValues::integer(row.value(QStringLiteral("top"))) + 1;
}

QList<MaintenanceArchiveEntry> LocalMaintenanceStore::fetchDeliveredArchive(const QString& shopId) {
    static const QString kNumber = QStringLiteral("archive_invoice_number"), kAt = QStringLiteral("archived_at");
    QList<MaintenanceArchiveEntry> entries;
    TavlemLocalDatabase::instance().openedDatabase().forEachRow(
        kDeliveredArchive, {shopId, shopId, shopId}, [&entries](const DbRowView& row) {
            MaintenanceArchiveEntry entry{jobFromRow(row), std::nullopt, StoreValues::text(row.value(kNumber))};
            const QDateTime at = QDateTime::fromString(StoreValues::text(row.value(kAt)), Qt::ISODateWithMs);
            if (at.isValid()) entry.archivedAt = at;
            entries.append(std::move(entry));
        });
    return entries;
}

LiveQuery* LocalMaintenanceStore::watchDeliveredArchive(
    const QString& shopId, QObject* context, std::function<void(const QList<MaintenanceArchiveEntry>&)> sink) {
    return watchQuery(context, {kTable, QStringLiteral("v2_invoices")},
                      [this, shopId] { return fetchDeliveredArchive(shopId); }, std::move(sink));
}

void LocalMaintenanceStore::addPartAtomically(const QString& deviceId, const QString& operationId,
                                              const QString& shopId, const MaintenancePartTake& take) {
    TavlemDatabaseExecutor& database = TavlemLocalDatabase::instance().openedDatabase();
    const QString now = StoreTime::localNow();
    QStringList productIds;
    QString jobRowId;
    {
        TavlemDatabaseExecutor::Transaction transaction(database);
        const DbRow product = database.selectOne(
            QStringLiteral("SELECT id, count FROM v2_products WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) "
                           "AND COALESCE(is_deleted, 0) = 0 LIMIT 1"),
            {shopId, take.productId, take.productId});
        if (product.isEmpty()) throw BusinessError(QStringLiteral("القطعة غير موجودة في المخزون"));
        const double count = StoreValues::real(product.value(QStringLiteral("count")));
        if (count < 1) throw BusinessError(QStringLiteral("القطعة غير متاحة حاليًا"));
        const DbRow job = database.selectOne(
            QStringLiteral("SELECT id, used_parts, total_parts_wholesale_price FROM v2_maintenance_jobs "
                           "WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) AND COALESCE(is_deleted, 0) = 0 LIMIT 1"),
            {shopId, take.jobId, take.jobId});
        if (job.isEmpty()) throw BusinessError(QStringLiteral("لم يتم العثور على جهاز الصيانة"));
        QJsonArray parts;
        const QString stored = StoreValues::text(job.value(QStringLiteral("used_parts")));
        if (!stored.trimmed().isEmpty()) {
            QJsonParseError error{};
            const QJsonDocument decoded = QJsonDocument::fromJson(stored.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError) throw BusinessError(error.errorString());
            if (decoded.isArray()) parts = decoded.array();
        }
        parts.append(take.partName);
        productIds = StoreValues::ids(database.select(
            QStringLiteral("UPDATE v2_products SET count = ?, updated_at = ?, operation_id = ?, device_id = ?, "
                           "server_updated_at = ? WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) RETURNING id"),
            {count - 1, now, operationId, deviceId, now, shopId, take.productId, take.productId}));
        database.execute(
            QStringLiteral("UPDATE v2_maintenance_jobs SET used_parts = ?, total_parts_wholesale_price = ?, "
                           "updated_at = ?, operation_id = ?, device_id = ?, server_updated_at = ? "
                           "WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?)"),
            {QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact)),
             StoreValues::real(job.value(QStringLiteral("total_parts_wholesale_price"))) + take.partPrice, now,
             operationId, deviceId, now, shopId, take.jobId, take.jobId});
        jobRowId = job.value(QStringLiteral("id")).toString();
        transaction.commit();
    }
    LocalDbChangeBus::instance().notifyRows(QStringLiteral("v2_products"), productIds);
    LocalDbChangeBus::instance().notifyRows(kTable, {jobRowId});
}
