#pragma once

#include "models/maintenance_model.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class LiveQuery;
class TavlemDatabaseExecutor;

// What taking one spare part from stock for a job changes.
struct MaintenancePartTake {
    QString jobId;     // row id or document id
    QString productId; // row id or document id
    QString partName;
    double partPrice = 0.0;
};

// Part of the delivered-jobs archive: the entries the search keeps, newest
// delivery first, from `offset` on, at most `limit` of them.
struct MaintenanceArchiveWindow {
    QString query; // as typed
    int offset = 0;
    int limit = 20;
};

// The shop's repair jobs (table v2_maintenance_jobs). A delivered job is a
// soft-deleted row with a live "MAINTENANCE" invoice; a deleted one has none.
// Writes run in the caller's transaction when one is open.
class LocalMaintenanceStore {
public:
    static LocalMaintenanceStore& instance();

    // Writes every job column of the model with the given deletion state; an
    // existing row keeps its shop and document id.
    void upsertLocal(const QString& deviceId, const QString& id, const MaintenanceModel& job,
                     const QString& operationId, const QString& shopId, bool isDeleted = false,
                     const std::optional<QString>& deletedAt = std::nullopt);
    void markDeleted(const QString& id, const QString& shopId, const QString& deviceId = {},
                     const QString& operationId = {});

    // Live jobs, newest first.
    QList<MaintenanceModel> fetchMaintenance(const QString& shopId);
    LiveQuery* watchMaintenance(const QString& shopId, QObject* context,
                                std::function<void(const QList<MaintenanceModel>&)> sink);
    // The live job with exactly this id.
    std::optional<MaintenanceModel> findLive(const QString& shopId, const QString& id);
    // Highest serial number of the shop's rows (deleted and delivered ones too) plus 1.
    qint64 nextSerialNumber(const QString& shopId);

    // Delivered jobs, most recently delivered first.
    QList<MaintenanceArchiveEntry> fetchDeliveredArchive(const QString& shopId);
    // The same entries a window at a time, read through the delivery invoices' time index: a
    // window costs its own rows, not the archive's. Entries delivered at the same time come in
    // an order of their own.
    QList<MaintenanceArchiveEntry> fetchDeliveredArchiveWindow(const QString& shopId,
                                                               const MaintenanceArchiveWindow& window);
    // Runs `changed` now and after every change of the jobs or invoices, while `context` lives.
    LiveQuery* watchArchiveChanges(QObject* context, std::function<void()> changed);

    // The indexes the archive window reads through.
    static QStringList indexStatements();
    // The archive search as the SQL function maintenance_archive_match(query, customer name, phone,
    // device model, problem, serial number, invoice number), so SQL keeps exactly its entries, and
    // its rule for one text as maintenance_archive_in_lowered(text, query).
    static void registerSqlFunctions(TavlemDatabaseExecutor& database);

    // Lowers the product's stock by 1 and adds the part to the job, in one
    // transaction; fails with the Arabic reason and changes nothing when the
    // product is missing or out of stock or the job is not live.
    void addPartAtomically(const QString& deviceId, const QString& operationId, const QString& shopId,
                           const MaintenancePartTake& take);

private:
    LocalMaintenanceStore() = default;
};
