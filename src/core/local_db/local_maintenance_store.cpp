#include "local_db/local_maintenance_store.h"

#include "errors/tavlem_error.h"
#include "local_db/live_query.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/store_time.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"
#include "models/maintenance_archive_search.h"
#include "models/model_converters.h"

#include <sqlite3.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>
#include <tuple>
#include <vector>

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
    const QString usedParts =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(job.usedParts)).toJson(QJsonDocument::Compact));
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
        {id,
         shopId,
         job.documentId.isEmpty() ? id : job.documentId,
         QString::number(job.serialNumber),
         job.customerName,
         job.customerPhone,
         job.deviceModel,
         job.problem,
         job.password,
         job.isPattern ? 1 : 0,
         job.status,
         job.totalPrice,
         job.deposit,
         textOrNull(job.deliveryDate),
         job.hasCase ? 1 : 0,
         job.hasMemory ? 1 : 0,
         job.simCount,
         usedParts,
         textOrNull(job.note),
         created,
         now,
         job.totalPartsWholesalePrice,
         textOrNull(operationId),
         textOrNull(deviceId),
         now,
         isDeleted ? 1 : 0,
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
// read once by its name; the parts list is JSON text. Without `readCreated`
// the creation time is left for the caller.
template <class Row>
MaintenanceModel jobFromRow(const Row& row, bool readCreated = true) {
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
    if (readCreated) m.timestamp = dateText(row.value(kCreated));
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

// A job's delivery invoices are the shop's live "MAINTENANCE" invoices named
// by the job's id or document id followed by "_maintenance_invoice", or
// numbered "M-<serial>". The keys are made by SQL (its text form of a stored
// number), the invoices read through their small partial index, and each job
// looks its three keys up in memory: one pass over each table. `+shop_id`
// keeps the shop's indexes out of both plans: the jobs table is walked in its
// own order (through the index every row would be a seek), and the invoices
// through the partial index alone (SQLite would otherwise pick a shop index of
// every invoice).
const QString kDeliveredJobs = QStringLiteral(
    "SELECT *, id || '_maintenance_invoice' AS archive_own_key, "
    "COALESCE(firebase_doc_id, id) || '_maintenance_invoice' AS archive_doc_key, "
    "'M-' || COALESCE(serial_number, '') AS archive_number_key, "
    "COALESCE(deleted_at, updated_at, created_at) AS archive_fallback_at "
    "FROM v2_maintenance_jobs WHERE +shop_id = ? AND COALESCE(is_deleted, 0) = 1");
const QString kDeliveryInvoices = QStringLiteral(
    "SELECT firebase_doc_id, invoice_number, COALESCE(happened_at, created_at) AS at FROM v2_invoices "
    "WHERE +shop_id = ? AND UPPER(COALESCE(invoice_type, '')) = 'MAINTENANCE' AND COALESCE(is_deleted, 0) = 0");

struct DeliveryInvoice {
    QString at; // null when the invoice has no time
    QString number;
};

// Keeps the newer of two invoices under one key; a timed one wins over one without time.
void keepNewest(QHash<QString, DeliveryInvoice>& byKey, const QString& key, const DeliveryInvoice& invoice) {
    if (key.isNull()) return;
    auto found = byKey.find(key);
    if (found == byKey.end())
        byKey.insert(key, invoice);
    else if (!invoice.at.isNull() && (found->at.isNull() || invoice.at > found->at))
        *found = invoice;
}
} // namespace

QList<MaintenanceModel> LocalMaintenanceStore::fetchMaintenance(const QString& shopId) {
    return jobsWhere(QStringLiteral("shop_id = ? AND COALESCE(is_deleted, 0) = 0 ORDER BY created_at DESC"), {shopId});
}

LiveQuery* LocalMaintenanceStore::watchMaintenance(const QString& shopId, QObject* context,
                                                   std::function<void(const QList<MaintenanceModel>&)> sink) {
    return watchQuery(
        context, {kTable}, [this, shopId] { return fetchMaintenance(shopId); }, std::move(sink));
}

std::optional<MaintenanceModel> LocalMaintenanceStore::findLive(const QString& shopId, const QString& id) {
    const DbRow row = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral(
            "SELECT * FROM v2_maintenance_jobs WHERE shop_id = ? AND id = ? AND COALESCE(is_deleted, 0) = 0"),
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
    TavlemDatabaseExecutor& database = TavlemLocalDatabase::instance().openedDatabase();
    static const QString kDoc = QStringLiteral("firebase_doc_id"), kNumber = QStringLiteral("invoice_number"),
                         kAt = QStringLiteral("at"), kOwnKey = QStringLiteral("archive_own_key"),
                         kDocKey = QStringLiteral("archive_doc_key"), kNumberKey = QStringLiteral("archive_number_key"),
                         kFallback = QStringLiteral("archive_fallback_at"), kCreated = QStringLiteral("created_at");
    QHash<QString, DeliveryInvoice> byDoc, byNumber;
    database.forEachRow(kDeliveryInvoices, {shopId}, [&](const DbRowView& row) {
        const DeliveryInvoice invoice{StoreValues::text(row.value(kAt)), StoreValues::text(row.value(kNumber))};
        keepNewest(byDoc, StoreValues::text(row.value(kDoc)), invoice);
        keepNewest(byNumber, invoice.number, invoice);
    });
    struct Delivered {
        MaintenanceArchiveEntry entry;
        QString orderAt;
    };
    std::vector<Delivered> delivered;
    database.forEachRow(kDeliveredJobs, {shopId}, [&](const DbRowView& row) {
        std::optional<DeliveryInvoice> newest;
        const auto consider = [&newest](const QHash<QString, DeliveryInvoice>& byKey, const QString& key) {
            const auto found = byKey.constFind(key);
            if (found == byKey.constEnd()) return;
            if (!newest || (!found->at.isNull() && (newest->at.isNull() || found->at > newest->at))) newest = *found;
        };
        consider(byDoc, StoreValues::text(row.value(kOwnKey)));
        consider(byDoc, StoreValues::text(row.value(kDocKey)));
        consider(byNumber, StoreValues::text(row.value(kNumberKey)));
        if (!newest) return;
        const QString orderAt = newest->at.isNull() ? StoreValues::text(row.value(kFallback)) : newest->at;
        delivered.push_back(
            {MaintenanceArchiveEntry::stored(jobFromRow(row, false), StoreValues::text(row.value(kCreated)), newest->at,
                                             newest->number),
             orderAt});
    });
    // Most recently delivered first; a job without any time last.
    std::stable_sort(delivered.begin(), delivered.end(), [](const Delivered& a, const Delivered& b) {
        return !a.orderAt.isNull() && (b.orderAt.isNull() || a.orderAt > b.orderAt);
    });
    QList<MaintenanceArchiveEntry> entries;
    entries.reserve(qsizetype(delivered.size()));
    for (Delivered& item : delivered) entries.append(std::move(item.entry));
    return entries;
}

namespace {
// The archive pairs each delivered job with its live delivery invoices (named
// by the job's id or document id before "_maintenance_invoice", or numbered
// "M-<serial>") and keeps a job at its newest one only (a later time, else the
// greater document id and number, else the earlier row), so each job comes
// once. A window reads those pairs as `j` and `d` by one of two plans; the
// search, the newest-invoice rule and the order are the same for both.

// The shop's delivery invoices with the job keys they carry.
const QString kDelivery = QStringLiteral(R"(
WITH delivery AS (
  SELECT rowid AS invoice_row, COALESCE(happened_at, created_at) AS at, firebase_doc_id AS doc, invoice_number AS number,
         CASE WHEN substr(firebase_doc_id, -20) = '_maintenance_invoice'
              THEN substr(firebase_doc_id, 1, length(firebase_doc_id) - 20) END AS job_key,
         CASE WHEN substr(invoice_number, 1, 2) = 'M-' THEN substr(invoice_number, 3) END AS serial_key
    FROM v2_invoices
   WHERE shop_id = ?1 AND UPPER(COALESCE(invoice_type, '')) = 'MAINTENANCE' AND COALESCE(is_deleted, 0) = 0
))");
// The jobs an invoice `d` of `delivery` names; `+j.shop_id` in the caller's
// filter lets each of the three lookups take its own index.
const QString kJobsOfDelivery = QStringLiteral(R"(
  JOIN v2_maintenance_jobs j
    ON j.id = d.job_key OR (j.shop_id = ?1 AND j.firebase_doc_id = d.job_key)
       OR (j.shop_id = ?1 AND COALESCE(j.serial_number, '') = d.serial_key))");

// The shop's live delivery invoices, as `alias`, that name the job `j`.
QString deliveryOfJob(const QString& alias) {
    return QStringLiteral(R"(
 +%1.shop_id = ?1 AND UPPER(COALESCE(%1.invoice_type, '')) = 'MAINTENANCE' AND COALESCE(%1.is_deleted, 0) = 0
 AND ((%1.shop_id = ?1 AND %1.firebase_doc_id = j.id || '_maintenance_invoice')
      OR (%1.shop_id = ?1 AND %1.firebase_doc_id = COALESCE(j.firebase_doc_id, j.id) || '_maintenance_invoice')
      OR (%1.shop_id = ?1 AND %1.invoice_number = 'M-' || COALESCE(j.serial_number, '')))
)")
        .arg(alias);
}

// Newest first: the delivery invoices walked through their time index, each
// with the jobs it names, until the window is full. Cheap for the whole archive
// and for a search that keeps many jobs.
const QString kNewestFirstPairs = kDelivery + QStringLiteral(R"(
SELECT j.*, d.at AS archive_at, d.number AS archive_number
  FROM delivery d)") + kJobsOfDelivery;

// Jobs first: only the jobs listed in ?5 (a JSON array of row ids), each with
// the delivery invoices that name it. Cheap for a search that keeps few jobs,
// however old their deliveries.
const QString kJobsFirstPairs = QStringLiteral(R"(
SELECT j.*, d.at AS archive_at, d.number AS archive_number
  FROM json_each(?5) c
  JOIN v2_maintenance_jobs j ON j.rowid = c.value
  JOIN (SELECT rowid AS invoice_row, shop_id, invoice_type, is_deleted, firebase_doc_id, invoice_number,
               COALESCE(happened_at, created_at) AS at, firebase_doc_id AS doc, invoice_number AS number
          FROM v2_invoices) d
    ON )") + deliveryOfJob(QStringLiteral("d"));

const QString kArchiveWindowRest = QStringLiteral(R"(
 WHERE +j.shop_id = ?1 AND COALESCE(j.is_deleted, 0) = 1
   AND (?2 = '' OR maintenance_archive_match(?2, j.customer_name, j.customer_phone, j.device_model, j.problem,
                                             j.serial_number, d.number))
   AND NOT EXISTS (
     SELECT 1 FROM v2_invoices k
      WHERE )") + deliveryOfJob(QStringLiteral("k")) +
                                   QStringLiteral(R"(
        AND (COALESCE(k.happened_at, k.created_at), COALESCE(k.firebase_doc_id, ''), COALESCE(k.invoice_number, ''), -k.rowid)
            > (d.at, COALESCE(d.doc, ''), COALESCE(d.number, ''), -d.invoice_row))
 ORDER BY d.at DESC, d.doc DESC, d.number DESC, j.rowid
 LIMIT ?3 OFFSET ?4)");

// Up to this many jobs a search may keep, the jobs-first plan reads the window.
constexpr int kFewJobs = 100;

// The delivered jobs a search (not empty) can keep: those whose own texts hold
// it, and those named by a delivery invoice whose number holds it (the window
// then applies the rule with the newest invoice's number). The jobs table is
// walked in its own order (`+shop_id`: through the shop's index every row
// would be a seek), the invoices through their time index alone.
const QString kJobsByTexts = QStringLiteral(R"(
SELECT rowid AS job_row FROM v2_maintenance_jobs
 WHERE +shop_id = ?1 AND COALESCE(is_deleted, 0) = 1
   AND maintenance_archive_match(?2, customer_name, customer_phone, device_model, problem, serial_number, NULL)
 LIMIT ?3)");
const QString kJobsByNumber = kDelivery + QStringLiteral(R"(
SELECT DISTINCT j.rowid AS job_row
  FROM delivery d)") + kJobsOfDelivery +
                              QStringLiteral(R"(
 WHERE maintenance_archive_in_lowered(d.number, ?2) AND +j.shop_id = ?1 AND COALESCE(j.is_deleted, 0) = 1
 LIMIT ?3)");

// The row ids of the jobs `query` can keep as a JSON array, or none when there
// are more than kFewJobs: the newest-first walk then fills a window sooner.
std::optional<QString> fewJobsFor(TavlemDatabaseExecutor& database, const QString& shopId, const QString& query) {
    QSet<qint64> jobs;
    static const QString kRow = QStringLiteral("job_row");
    for (const QString& statement : {kJobsByTexts, kJobsByNumber}) {
        database.forEachRow(statement, {shopId, query, kFewJobs + 1},
                            [&jobs](const DbRowView& row) { jobs.insert(StoreValues::integer(row.value(kRow))); });
        if (jobs.size() > kFewJobs) return std::nullopt;
    }
    QStringList rows;
    rows.reserve(jobs.size());
    for (const qint64 job : jobs) rows << QString::number(job);
    return QLatin1Char('[') + rows.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString sqlText(sqlite3_value* value) {
    if (sqlite3_value_type(value) == SQLITE_NULL) return {};
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return QString::fromUtf8(bytes, sqlite3_value_bytes(value));
}

// The stored serial as a row read gives it to the model.
QVariant sqlValue(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_value_int64(value)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(value));
    case SQLITE_NULL:
        return {};
    default:
        return QVariant(sqlText(value));
    }
}

// The query, argument `index` of every call of a statement, read once per statement.
QString statementQuery(sqlite3_context* context, sqlite3_value** values, int index) {
    if (const auto* kept = static_cast<const QString*>(sqlite3_get_auxdata(context, index))) return *kept;
    const QString query = sqlText(values[index]);
    // SQLite may drop the copy at once; the returned one stays valid.
    sqlite3_set_auxdata(context, index, new QString(query), [](void* kept) { delete static_cast<QString*>(kept); });
    return query;
}

void inLoweredText(sqlite3_context* context, int, sqlite3_value** values) {
    const QString query = statementQuery(context, values, 1);
    sqlite3_result_int(context, MaintenanceArchiveSearch::inLowered(sqlText(values[0]), query) ? 1 : 0);
}

void matchArchiveEntry(sqlite3_context* context, int, sqlite3_value** values) {
    MaintenanceModel job;
    job.customerName = sqlText(values[1]);
    job.customerPhone = sqlText(values[2]);
    job.deviceModel = sqlText(values[3]);
    job.problem = sqlText(values[4]);
    job.serialNumber = ModelConverters::toInt(sqlValue(values[5]));
    const QString query = statementQuery(context, values, 0);
    sqlite3_result_int(context, MaintenanceArchiveSearch::matches(job, sqlText(values[6]), query) ? 1 : 0);
}
} // namespace

QList<MaintenanceArchiveEntry> LocalMaintenanceStore::fetchDeliveredArchiveWindow(
    const QString& shopId, const MaintenanceArchiveWindow& window) {
    static const QString kCreated = QStringLiteral("created_at"), kAt = QStringLiteral("archive_at"),
                         kNumber = QStringLiteral("archive_number");
    TavlemDatabaseExecutor& database = TavlemLocalDatabase::instance().openedDatabase();
    const QString query = MaintenanceArchiveSearch::query(window.query);
    QVariantList args{shopId, query, qMax(0, window.limit), qMax(0, window.offset)};
    const std::optional<QString> fewJobs = query.isEmpty() ? std::nullopt : fewJobsFor(database, shopId, query);
    if (fewJobs) args << *fewJobs;
    QList<MaintenanceArchiveEntry> entries;
    database.forEachRow((fewJobs ? kJobsFirstPairs : kNewestFirstPairs) + kArchiveWindowRest, args,
                        [&entries](const DbRowView& row) {
                            entries.append(MaintenanceArchiveEntry::stored(
                                jobFromRow(row, false), StoreValues::text(row.value(kCreated)),
                                StoreValues::text(row.value(kAt)), StoreValues::text(row.value(kNumber))));
                        });
    return entries;
}

LiveQuery* LocalMaintenanceStore::watchArchiveChanges(QObject* context, std::function<void()> changed) {
    return new LiveQuery({kTable, QStringLiteral("v2_invoices")}, std::move(changed), context);
}

QStringList LocalMaintenanceStore::indexStatements() {
    return {
        // The archive walks the shop's live delivery invoices newest first, from the index alone.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_v2_invoices_shop_repair_time ON v2_invoices "
                       "(shop_id, COALESCE(happened_at, created_at), firebase_doc_id, invoice_number) "
                       "WHERE UPPER(COALESCE(invoice_type, '')) = 'MAINTENANCE' AND COALESCE(is_deleted, 0) = 0"),
        // A delivery invoice "M-<serial>" finds its job.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_v2_maintenance_jobs_serial ON v2_maintenance_jobs "
                       "(shop_id, COALESCE(serial_number, ''))"),
    };
}

void LocalMaintenanceStore::registerSqlFunctions(TavlemDatabaseExecutor& database) {
    using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
    const QList<std::tuple<const char*, int, Function>> functions{{"maintenance_archive_match", 7, matchArchiveEntry},
                                                                  {"maintenance_archive_in_lowered", 2, inLoweredText}};
    for (const auto& [name, arguments, function] : functions) {
        const int rc =
            sqlite3_create_function_v2(database.handle(), name, arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                       function, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw DatabaseError(QStringLiteral("SqliteException(%1): %2")
                                    .arg(rc)
                                    .arg(QString::fromUtf8(sqlite3_errmsg(database.handle()))),
                                rc);
    }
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
            QStringLiteral(
                "SELECT id, used_parts, total_parts_wholesale_price FROM v2_maintenance_jobs "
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
