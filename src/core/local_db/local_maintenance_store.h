#pragma once

#include "models/maintenance_model.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class LiveQuery;

// What taking one spare part from stock for a job changes.
struct MaintenancePartTake {
    QString jobId;      // row id or document id
    QString productId;  // row id or document id
    QString partName;
    double partPrice = 0.0;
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
    LiveQuery* watchDeliveredArchive(const QString& shopId, QObject* context,
                                     std::function<void(const QList<MaintenanceArchiveEntry>&)> sink);

    // Lowers the product's stock by 1 and adds the part to the job, in one
    // transaction; fails with the Arabic reason and changes nothing when the
    // product is missing or out of stock or the job is not live.
    void addPartAtomically(const QString& deviceId, const QString& operationId, const QString& shopId,
                           const MaintenancePartTake& take);

private:
    LocalMaintenanceStore() = default;
};
