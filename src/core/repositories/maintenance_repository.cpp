/*
 * Carries the repair jobs from creation through edits, parts and delivery to the archive. Job
 * writes check the user's rights and go to m_backend; for a part or a delivery it returns an
 * operation id, which outcome() uses to push the outbox and find out how the upload went. Archive
 * changes take the opposite way: the outbox is flushed, the server makes the change, and the
 * affected tables are pulled back. m_remote holds all network calls as functions, and m_partsPull
 * is one product pull and search index shared by the part searches.
 */
#include "repositories/maintenance_repository.h"

#include "errors/tavlem_error.h"
#include "local_db/local_audit_log_store.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "money/money.h"
#include "operations/maintenance_posting.h"
#include "remote/backend_client.h"
#include "repositories/maintenance_part_index.h"
#include "repositories/saved_shop_watch.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "utils/log.h"
#include "utils/single_flight.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QUuid>

#include <chrono>
#include <cmath>

namespace {
const QString kUnknownJob = QStringLiteral("لم يتم العثور على جهاز الصيانة");
// Milliseconds that part searches may wait for the product pull, counted from the first search and
// not from each one.
constexpr int kPartsPullMs = 4000;
constexpr int kSearchLimit = 30;

// Asked for by the part search and, besides "maintenance.parts.add", when a part is taken. The
// refusal is a BusinessError with its own text.
void requirePartsRight() {
    if (!PermissionAccess::can(QStringLiteral("maintenance.parts.manage")))
        throw BusinessError(QStringLiteral("ليس لديك صلاحية إدارة قطع غيار الصيانة"));
}

// A price and deposit that can be stored: real numbers, not below 0, the deposit within the price.
void requireValidMoney(const MaintenanceModel& job) {
    // NaN makes every comparison after it false, so the isfinite tests are what keeps it out. A
    // deposit equal to the price passes, and the tolerance forgives a rounding difference above
    // it.
    if (!std::isfinite(job.totalPrice) || !std::isfinite(job.deposit) || job.totalPrice < 0 || job.deposit < 0 ||
        job.deposit - job.totalPrice > Money::kTolerance)
        throw InvalidArgumentError(QStringLiteral("أدخل إجماليًا وعربونًا صحيحين، والعربون لا يتجاوز الإجمالي"));
}

// The rights an edit needs, from what it changes against the stored job.
void requireEditRights(const MaintenanceModel& stored, const MaintenanceModel& job) {
    // Amounts are compared with a tolerance, so a total that only picked up a rounding difference
    // does not ask for a right.
    if (!Money::nearlyEqual(stored.totalPartsWholesalePrice, job.totalPartsWholesalePrice) ||
        stored.usedParts != job.usedParts) {
        // Either right is enough. When the user has neither, the require call is certain to refuse
        // and supplies the usual exception.
        if (!PermissionAccess::any(
                {QStringLiteral("maintenance.parts.add"), QStringLiteral("maintenance.parts.remove")}))
            PermissionAccess::require(QStringLiteral("maintenance.parts.add"));
    }
    if (!Money::nearlyEqual(stored.totalPrice, job.totalPrice))
        PermissionAccess::require(QStringLiteral("maintenance.price.edit"));
    if (!Money::nearlyEqual(stored.deposit, job.deposit))
        PermissionAccess::require(QStringLiteral("maintenance.collect"));
    if (stored.status != job.status) PermissionAccess::require(QStringLiteral("maintenance.status"));
    // One differing field is enough to need "maintenance.update". The serial number and timestamp
    // are left out because updateMaintenance puts the stored ones back anyway.
    const bool details = stored.customerName != job.customerName || stored.customerPhone != job.customerPhone ||
                         stored.deviceModel != job.deviceModel || stored.problem != job.problem ||
                         stored.note != job.note || stored.password != job.password || stored.hasCase != job.hasCase ||
                         stored.hasMemory != job.hasMemory || stored.simCount != job.simCount ||
                         stored.isPattern != job.isPattern || stored.deliveryDate != job.deliveryDate;
    if (details) PermissionAccess::require(QStringLiteral("maintenance.update"));
}

// Both parameters are taken by value, so the coroutine owns them while it is suspended.
// watchDeliveredArchive needs that, as it lets the task run on without awaiting it.
QCoro::Task<void> ignoringFailure(std::function<QCoro::Task<void>(QString)> pull, QString shopId) {
    try {
        co_await pull(std::move(shopId));
    } catch (const std::exception& e) {
        tlog::warn(QStringLiteral("Maintenance"), QStringLiteral("pull failed: %1").arg(errorText(e)));
    }
}

// Keeps the audit row the archive change wrote on the server; best effort.
void storeArchiveAudit(const QVariant& answer, const QString& shopId) {
    // An answer that is not a map, or has no audit part, turns into an empty map here and nothing
    // is stored.
    const QVariantMap audit = answer.toMap().value(QStringLiteral("audit")).toMap();
    if (audit.isEmpty()) return;
    const auto text = [&audit](const QString& key) { return audit.value(key).toString(); };
    // A missing or null value becomes nullopt, whereas text() turns it into an empty string; the
    // first is for the fields that may be absent.
    const auto optional = [&audit](const QString& key) {
        const QVariant value = audit.value(key);
        return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
    };
    // The server has already made the change by now, so a failure to store the row is logged and
    // must not make the whole change look failed.
    try {
        LocalAuditLogEntryInput entry;
        entry.action = text(QStringLiteral("action"));
        entry.actorEmail = optional(QStringLiteral("actor_email"));
        entry.actorMemberId = optional(QStringLiteral("actor_member_id"));
        entry.actorName = optional(QStringLiteral("actor_name"));
        entry.actorRole = optional(QStringLiteral("actor_role"));
        entry.actorUserId = text(QStringLiteral("actor_user_id"));
        entry.authUserId = text(QStringLiteral("auth_user_id"));
        entry.deviceId = text(QStringLiteral("device_id"));
        entry.id = text(QStringLiteral("id"));
        entry.entity = text(QStringLiteral("entity"));
        entry.entityId = text(QStringLiteral("entity_id"));
        entry.happenedAt = QDateTime::fromString(text(QStringLiteral("happened_at")), Qt::ISODateWithMs);
        entry.operationId = text(QStringLiteral("operation_id"));
        // The shop comes from the caller, not from the server's answer.
        entry.shopId = shopId;
        entry.summary = optional(QStringLiteral("summary"));
        LocalAuditLogStore::instance().insertLocal(entry);
    } catch (const std::exception& e) {
        tlog::warn(QStringLiteral("Maintenance"), QStringLiteral("archive audit row not stored: %1").arg(errorText(e)));
    }
}

// The product pull a part search waits for (at most a few seconds); its failure only logs.
QCoro::Task<void> startPartsPull(std::shared_ptr<SingleFlight> flight,
                                 std::function<QCoro::Task<void>(QString)> products, QString shopId) {
    // The coroutine holds its own share of the flight, which keeps it alive until the pull ends
    // even if the repository is gone by then.
    try {
        // Built before the co_await: a temporary inside a co_await expression is destroyed twice by g++ 12.
        std::function<QCoro::Task<void>()> body = [products, shopId] { return products(shopId); };
        co_await flight->run(std::move(body));
    } catch (const std::exception& e) {
        tlog::warn(QStringLiteral("Maintenance"), QStringLiteral("parts pull failed: %1").arg(errorText(e)));
    }
}
} // namespace

// Either right will do. changeArchivedMaintenance uses the same test to decide whether the code is
// sent with an edit.
bool maySeeUnlockCode() {
    return PermissionAccess::any({QStringLiteral("maintenance.update"), QStringLiteral("maintenance.status")});
}

// State shared by the part searches, created by the first search that has some text.
struct MaintenanceRepository::PartsPull {
    std::shared_ptr<SingleFlight> flight = std::make_shared<SingleFlight>();
    // Starts running when the object is created. A search 1500 ms after the first waits at most
    // about 2500 ms more, and one after 4000 ms does not wait at all.
    QDeadlineTimer deadline{kPartsPullMs};
    // Read once the first search has waited for the pull.
    MaintenancePartIndex index;
};

// The functions are matched to Remote by position, and the four pulls take the same argument, so
// two swapped ones would compile and refresh the wrong table. drain and pullers are captured by
// reference and must outlive the repository and any copy of these functions.
MaintenanceRepository::Remote MaintenanceRepository::defaultRemote(OutboxSyncService& drain, MirrorPullers& pullers) {
    return {
        [&drain](QString shopId, int limit) { return drain.flushPending(limit, shopId); },
        [&pullers](QString shopId) { return pullers.products.syncFromSupabase(shopId); },
        [&pullers](QString shopId) { return pullers.maintenance.syncFromSupabase(shopId); },
        [&pullers](QString shopId) { return pullers.invoices.syncFromSupabase(shopId); },
        [&pullers](QString shopId) { return pullers.treasuries.syncFromSupabase(shopId); },
        [](QString procedure, QVariantMap args) { return BackendClient::instance().rpc(procedure, args); },
    };
}

MaintenanceRepository::MaintenanceRepository(OutboxSyncService& drain, MirrorPullers& pullers,
                                             std::shared_ptr<LocalMaintenanceBackend> backend)
    : m_backend(backend ? std::move(backend) : std::make_shared<LocalMaintenanceBackend>()),
      m_remote(defaultRemote(drain, pullers)) {}

// While a shop is saved the sink gets that shop's live list; the second callback gives it an empty
// list, so no jobs of an earlier shop stay on screen.
void MaintenanceRepository::watchMaintenanceForUser(QObject* context,
                                                    std::function<void(const QList<MaintenanceModel>&)> sink) {
    SavedShopWatch::start(
        context,
        [context, sink](const QString& shopId) {
            LocalMaintenanceStore::instance().watchMaintenance(shopId, context, sink);
        },
        [sink] { sink({}); });
}

QCoro::Task<QList<MaintenanceModel>> MaintenanceRepository::getMaintenanceSnapshot() {
    const QString shopId = co_await ShopScope::requireShopId();
    co_return LocalMaintenanceStore::instance().fetchMaintenance(shopId);
}

QCoro::Task<qint64> MaintenanceRepository::nextSerialNumber() {
    const QString shopId = co_await ShopScope::requireShopId();
    co_return LocalMaintenanceStore::instance().nextSerialNumber(shopId);
}

// A job with no price and no deposit needs only "maintenance.create"; each amount other than 0
// asks for its own right. The returned job carries the id, serial number and time filled in here,
// so the caller should go on with that copy.
QCoro::Task<MaintenanceModel> MaintenanceRepository::addMaintenance(MaintenanceModel job) {
    PermissionAccess::require(QStringLiteral("maintenance.create"));
    if (job.totalPrice != 0) PermissionAccess::require(QStringLiteral("maintenance.price.edit"));
    if (job.deposit != 0) PermissionAccess::require(QStringLiteral("maintenance.collect"));
    requireValidMoney(job);
    const OperationContext context = co_await ShopScope::operationContext();
    job.documentId = job.documentId.trimmed();
    if (job.documentId.isEmpty()) job.documentId = LocalOutboxService::instance().generateUuidV4();
    // A positive number from the caller is kept; 0 or below means the next free one is taken.
    if (job.serialNumber <= 0) job.serialNumber = LocalMaintenanceStore::instance().nextSerialNumber(context.shopId);
    if (!job.timestamp) job.timestamp = QDateTime::currentDateTime();
    job.userId = context.shopId;
    // The 0 is the deposit stored so far: a new job has none, so all of its deposit is new.
    // updateMaintenance passes the stored deposit in the same place.
    m_backend->saveJob(context, job, 0, true);
    co_return job;
}

// The stored job is read before the checks because the rights needed follow from what differs from
// it. A job that is missing or deleted throws here, while setStatus ends quietly for one.
QCoro::Task<void> MaintenanceRepository::updateMaintenance(MaintenanceModel job) {
    const QString shopId = co_await ShopScope::requireShopId();
    const auto stored = LocalMaintenanceStore::instance().findLive(shopId, job.documentId);
    if (!stored) throw StateError(QStringLiteral("عملية الصيانة غير موجودة"));
    requireEditRights(*stored, job);
    requireValidMoney(job);
    if (job.documentId.trimmed().isEmpty()) throw BusinessError(QStringLiteral("Maintenance id is empty"));
    // The shop id is passed on, so the write is made for the same shop whose job was just
    // compared.
    const OperationContext context = co_await ShopScope::operationContext(shopId);
    job.userId = shopId;
    // The serial number and creation time are fixed once a job exists; whatever the caller sent
    // for them is replaced.
    job.serialNumber = stored->serialNumber;
    job.timestamp = stored->timestamp;
    m_backend->saveJob(context, job, stored->deposit, false);
}

// Changes the status on a fresh copy of the stored job and saves it through updateMaintenance. As
// nothing else differs, the edit checks there ask only for "maintenance.status".
QCoro::Task<void> MaintenanceRepository::setStatus(QString jobId, QString status) {
    PermissionAccess::require(QStringLiteral("maintenance.status"));
    const QString shopId = co_await ShopScope::requireShopId();
    auto job = LocalMaintenanceStore::instance().findLive(shopId, jobId);
    if (!job) co_return;
    job->status = status;
    co_await updateMaintenance(*job);
}

QCoro::Task<void> MaintenanceRepository::deleteMaintenance(QString jobId) {
    PermissionAccess::require(QStringLiteral("maintenance.delete"));
    const OperationContext context = co_await ShopScope::operationContext();
    // The job is looked up here and handed over even when none is found; the backend receives the
    // empty result.
    m_backend->deleteJob(context, jobId, LocalMaintenanceStore::instance().findLive(context.shopId, jobId));
}

// The local write stands whether or not the upload works, so a failure is only logged. outcome()
// then reads from the outbox row what really happened.
QCoro::Task<void> MaintenanceRepository::flushQuietly(QString shopId) {
    try {
        co_await m_remote.flush(shopId, 10);
    } catch (const std::exception& e) {
        tlog::warn(QStringLiteral("Maintenance"), QStringLiteral("upload failed: %1").arg(errorText(e)));
    }
}

// Judges the operation by its own outbox row and not by whether the flush succeeded, since a flush
// can fail on something else. A missing row is reported as queued.
QCoro::Task<MaintenanceUploadResult> MaintenanceRepository::outcome(QString operationId, QString shopId,
                                                                    bool networkFailureFails) {
    co_await flushQuietly(shopId);
    const auto state = LocalOutboxService::instance().getOperationState(operationId, shopId);
    if (!state) co_return MaintenanceUploadResult::queued();
    if (state->isApplied()) co_return MaintenanceUploadResult::synced();
    // A failure that can be retried is still "queued" for a part, which passes false, but "failed"
    // for a delivery, which passes true. One that cannot be retried is "failed" for both.
    if (state->isFailed() && (networkFailureFails || !state->isRetryableFailure()))
        co_return MaintenanceUploadResult::failed(state->lastError);
    co_return MaintenanceUploadResult::queued();
}

// Only the id of the passed product is used. The part is taken from the stock locally first, so a
// failed upload is told in the result and does not throw.
QCoro::Task<MaintenancePartResult> MaintenanceRepository::addPartFromInventory(QString jobId, ProductModel product) {
    PermissionAccess::require(QStringLiteral("maintenance.parts.add"));
    const QString shopId = co_await ShopScope::requireShopId();
    requirePartsRight();
    const QString productId = product.documentId.value_or(QString()).trimmed();
    if (jobId.trimmed().isEmpty()) throw BusinessError(QStringLiteral("Maintenance id is empty"));
    if (productId.isEmpty()) throw BusinessError(QStringLiteral("Product id is empty"));
    const OperationContext context = co_await ShopScope::operationContext(shopId);
    if (!LocalMaintenanceStore::instance().findLive(shopId, jobId)) throw BusinessError(kUnknownJob);
    // Read again from the store, because the product in the caller's list may hold an old count or
    // price.
    const auto stored = LocalProductStore::instance().fetchProductsByIds(shopId, {productId});
    if (stored.isEmpty()) throw BusinessError(QStringLiteral("القطعة غير موجودة في المخزون"));
    if (stored.first().count <= 0) throw BusinessError(QStringLiteral("القطعة غير متاحة حاليا"));
    const QString operationId = m_backend->takePart(context, jobId, stored.first());
    co_return co_await outcome(operationId, shopId, false);
}

// Index and name must both match the stored list. If index 2 now holds "Screen" and the caller
// names "Battery", nothing is returned to stock and no error is raised.
QCoro::Task<void> MaintenanceRepository::returnUsedPartToInventory(QString jobId, int index, QString partName) {
    PermissionAccess::require(QStringLiteral("maintenance.parts.remove"));
    const OperationContext context = co_await ShopScope::operationContext();
    const auto job = LocalMaintenanceStore::instance().findLive(context.shopId, jobId);
    if (!job) throw BusinessError(kUnknownJob);
    // The list may have changed since the caller read it: only the part it names goes back.
    if (index < 0 || index >= job->usedParts.size() || job->usedParts.at(index) != partName) co_return;
    m_backend->returnPart(context, *job, index);
}

QCoro::Task<QList<ProductModel>> MaintenanceRepository::searchInventoryParts(QString query) {
    const QString shopId = co_await ShopScope::requireShopId();
    requirePartsRight();
    const QString trimmed = query.trimmed();
    // Leaves before the pull is started, so opening an empty search box causes no network traffic.
    if (trimmed.isEmpty()) co_return {};
    // The first search starts the pull and later ones share it. The task is not awaited here: it
    // runs on by itself, and the wait below is limited by the deadline.
    if (!m_partsPull) {
        m_partsPull = std::make_shared<PartsPull>();
        auto task = startPartsPull(m_partsPull->flight, m_remote.pullProducts, shopId);
        Q_UNUSED(task);
    }
    // A share of its own keeps the flight and index alive across the wait. After it the method
    // uses only this pointer, not the repository's members.
    const std::shared_ptr<PartsPull> pull = m_partsPull;
    // The wait ends when the pull finishes or the time runs out, and both lead on to the search. A
    // slow or failed pull therefore means results from the products already stored here.
    if (pull->flight->isRunning() && !pull->deadline.hasExpired())
        co_await qCoro(pull->flight.get(), &SingleFlight::finished,
                       std::chrono::milliseconds(pull->deadline.remainingTime()));
    // Comes after the wait, so the first list the index reads already holds what the pull brought
    // in.
    pull->index.follow(shopId);
    co_return pull->index.search(trimmed, kSearchLimit);
}

QCoro::Task<MaintenanceDeliveryResult> MaintenanceRepository::deliverMaintenance(MaintenanceModel job) {
    const QString shopId = co_await ShopScope::requireShopId();
    if (!PermissionAccess::can(QStringLiteral("maintenance.deliver")))
        throw BusinessError(QStringLiteral("ليس لديك صلاحية تسليم أجهزة الصيانة"));
    const OperationContext context = co_await ShopScope::operationContext(shopId);
    // The stored job is preferred to the caller's copy, which may be out of date; the copy is used
    // only when no live job is stored here.
    MaintenanceModel delivered = LocalMaintenanceStore::instance().findLive(shopId, job.documentId).value_or(job);
    delivered.userId = shopId;
    const QString operationId = m_backend->deliver(context, delivered);
    // With true, a failure that can be retried is reported as failed too. The invoice tells the
    // cases apart: while it is still stored, the failed result is returned, and only when it is
    // gone does the method throw.
    const MaintenanceDeliveryResult result = co_await outcome(operationId, shopId, true);
    // Refused by the server (the job was deleted on another till): the delivery was taken back here.
    if (result.isFailed && !LocalInvoiceStore::instance().getInvoiceById(
                               MaintenancePosting::deliveryInvoiceId(delivered.documentId), shopId, shopId))
        throw BusinessError(result.lastError.value_or(QString()));
    co_return result;
}

// The page is given a function that reads a window of the archive, not the list itself, so it can
// load just the part it shows. Without a shop that function returns an empty list. pullJobs is
// copied into the callback, which therefore does not depend on the repository.
void MaintenanceRepository::watchDeliveredArchive(QObject* context,
                                                  std::function<void(const ArchiveWindowRead&)> changed) {
    SavedShopWatch::start(
        context,
        [context, changed, pullJobs = m_remote.pullJobs](const QString& shopId) {
            if (PermissionAccess::can(QStringLiteral("maintenance.archive.view"))) {
                auto task = ignoringFailure(pullJobs, shopId);
                Q_UNUSED(task);
            }
            // Holds the shop id by value, so the page can keep it and call it later for other
            // windows.
            const ArchiveWindowRead read = [shopId](const MaintenanceArchiveWindow& window) {
                return LocalMaintenanceStore::instance().fetchDeliveredArchiveWindow(shopId, window);
            };
            LocalMaintenanceStore::instance().watchArchiveChanges(context, [changed, read] { changed(read); });
        },
        [changed] { changed([](const MaintenanceArchiveWindow&) { return QList<MaintenanceArchiveEntry>(); }); });
}

// Reads the whole archive at once, unlike the windows handed out by watchDeliveredArchive.
QCoro::Task<QList<MaintenanceArchiveEntry>> MaintenanceRepository::getDeliveredArchiveSnapshot() {
    PermissionAccess::require(QStringLiteral("maintenance.archive.view"));
    const QString shopId = co_await ShopScope::requireShopId();
    co_return LocalMaintenanceStore::instance().fetchDeliveredArchive(shopId);
}

// Accepts only "edit" and "delete", and refuses any other action before a right is checked or the
// network is used. Nothing is written to the local job table directly: the change shows up here
// through the pulls at the end.
QCoro::Task<void> MaintenanceRepository::changeArchivedMaintenance(QString action, MaintenanceModel job,
                                                                   bool adjustDrawerAndStock) {
    const bool isDelete = action == QLatin1String("delete");
    if (!isDelete && action != QLatin1String("edit"))
        throw InvalidArgumentError(QStringLiteral("إجراء غير متاح في أرشيف الصيانة"));
    const QString shopId = co_await ShopScope::requireShopId();
    if (!PermissionAccess::can(isDelete ? QStringLiteral("maintenance.archive.delete")
                                        : QStringLiteral("maintenance.archive.edit")))
        throw BusinessError(QStringLiteral("ليس لديك صلاحية تعديل الصيانة"));
    // Queued local writes go up first, so the server does not work on an older state. Unlike in
    // flushQuietly, an exception here stops the change.
    co_await m_remote.flush(shopId, 50);
    const OperationContext context = co_await ShopScope::operationContext(shopId);
    const QString operationId = LocalOutboxService::instance().generateUuidV4();
    QVariantMap jobMap = job.toMap();
    // A code this device does not hold is not sent: the server keeps the stored one.
    if (!isDelete && !maySeeUnlockCode()) {
        jobMap.remove(QStringLiteral("password"));
        jobMap.remove(QStringLiteral("is_pattern"));
    }
    // These two keys are sent for a delete only. The member id goes as null when there is no actor
    // or the actor has none.
    if (isDelete) {
        jobMap.insert(QStringLiteral("adjust_drawer_and_stock"), adjustDrawerAndStock);
        jobMap.insert(QStringLiteral("actor_member_id"),
                      context.actor && context.actor->memberId ? QVariant(*context.actor->memberId) : QVariant());
    }
    const QVariantMap args{{QStringLiteral("p_shop_id"), shopId},
                           {QStringLiteral("p_doc_id"), job.documentId},
                           {QStringLiteral("p_action"), action},
                           {QStringLiteral("p_operation_id"), operationId},
                           {QStringLiteral("p_device_id"), context.deviceId},
                           {QStringLiteral("p_job"), jobMap}};
    // If the call throws, nothing below runs, and neither the audit row nor the local tables are
    // touched.
    const QVariant answer = co_await m_remote.rpc(QStringLiteral("v2_change_maintenance_archive"), args);
    storeArchiveAudit(answer, shopId);
    // The change is already made on the server, so a failed pull is logged and the next one still
    // runs. They are awaited in turn, and by the end the local tables have been refreshed as far
    // as the pulls worked.
    co_await ignoringFailure(m_remote.pullJobs, shopId);
    co_await ignoringFailure(m_remote.pullInvoices, shopId);
    co_await ignoringFailure(m_remote.pullTreasuries, shopId);
    // Products are pulled only when the delete was asked to adjust the stock.
    if (isDelete && adjustDrawerAndStock) co_await ignoringFailure(m_remote.pullProducts, shopId);
}
