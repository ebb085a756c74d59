#pragma once

#include "local_db/local_maintenance_store.h"
#include "models/maintenance_model.h"
#include "models/product_model.h"
#include "operations/local_maintenance_backend.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class OutboxSyncService;
struct MirrorPullers;

// Whether an operation that waited for one upload attempt is on the server.
struct MaintenanceUploadResult {
    bool isSynced = false;
    bool isFailed = false;
    std::optional<QString> lastError;

    static MaintenanceUploadResult synced() { return {true, false, std::nullopt}; }
    static MaintenanceUploadResult queued() { return {false, false, std::nullopt}; }
    static MaintenanceUploadResult failed(std::optional<QString> error) { return {false, true, std::move(error)}; }
};
using MaintenancePartResult = MaintenanceUploadResult;
using MaintenanceDeliveryResult = MaintenanceUploadResult;

// Whether the current user may see jobs' unlock codes: the pulls bring them to this
// device only then, and without it a job here holds none.
bool maySeeUnlockCode();

// The repair workshop's entry: rights, the saved shop and the request of every
// job operation, the live lists, part search and the archive change.
class MaintenanceRepository {
public:
    // `drain` uploads each step at once and `pullers` read the affected tables
    // back; both outlive the repository.
    MaintenanceRepository(OutboxSyncService& drain, MirrorPullers& pullers,
                          std::shared_ptr<LocalMaintenanceBackend> backend = {});

    void watchMaintenanceForUser(QObject* context, std::function<void(const QList<MaintenanceModel>&)> sink);
    QCoro::Task<QList<MaintenanceModel>> getMaintenanceSnapshot();
    QCoro::Task<qint64> nextSerialNumber();

    // Completes with the stored job (its id, serial number and creation time).
    QCoro::Task<MaintenanceModel> addMaintenance(MaintenanceModel job);
    QCoro::Task<void> updateMaintenance(MaintenanceModel job);
    QCoro::Task<void> setStatus(QString jobId, QString status);
    QCoro::Task<void> deleteMaintenance(QString jobId);

    QCoro::Task<MaintenancePartResult> addPartFromInventory(QString jobId, ProductModel product);
    // Returns the part at `index` only while the job still lists `partName` there.
    QCoro::Task<void> returnUsedPartToInventory(QString jobId, int index, QString partName);
    // Products in stock whose name or barcode holds the query, at most 30.
    QCoro::Task<QList<ProductModel>> searchInventoryParts(QString query);

    QCoro::Task<MaintenanceDeliveryResult> deliverMaintenance(MaintenanceModel job);

    // Reads one window of the archive; throws the store's error.
    using ArchiveWindowRead = std::function<QList<MaintenanceArchiveEntry>(const MaintenanceArchiveWindow&)>;
    // Hands `changed` a reader of the saved shop's archive once the shop is known and again after
    // every change of its jobs or invoices, while `context` lives; without a shop, a reader of nothing.
    void watchDeliveredArchive(QObject* context, std::function<void(const ArchiveWindowRead&)> changed);
    QCoro::Task<QList<MaintenanceArchiveEntry>> getDeliveredArchiveSnapshot();
    // "edit" or "delete" on the server, then the affected tables are pulled back.
    QCoro::Task<void> changeArchivedMaintenance(QString action, MaintenanceModel job, bool adjustDrawerAndStock = true);

    // Reads and writes that reach the server; the application's defaults, over `drain` and `pullers`, when not set.
    struct Remote {
        std::function<QCoro::Task<void>(QString shopId, int limit)> flush;
        std::function<QCoro::Task<void>(QString shopId)> pullProducts;
        std::function<QCoro::Task<void>(QString shopId)> pullJobs;
        std::function<QCoro::Task<void>(QString shopId)> pullInvoices;
        std::function<QCoro::Task<void>(QString shopId)> pullTreasuries;
        std::function<QCoro::Task<QVariant>(QString procedure, QVariantMap args)> rpc;
    };
    static Remote defaultRemote(OutboxSyncService& drain, MirrorPullers& pullers);
    void setRemote(Remote remote) { m_remote = std::move(remote); }

private:
    struct PartsPull;
    QCoro::Task<void> flushQuietly(QString shopId);
    QCoro::Task<MaintenanceUploadResult> outcome(QString operationId, QString shopId, bool networkFailureFails);

    std::shared_ptr<LocalMaintenanceBackend> m_backend;
    Remote m_remote;
    std::shared_ptr<PartsPull> m_partsPull;
};
