/*
 * Carries a repair job through intake, parts and delivery, or to deletion, in the local database.
 * Each operation opens a CommitUnit, makes its store changes with that unit's shop, device and
 * operation ids, and ends with commit(), so anything thrown earlier leaves it uncommitted.
 * MaintenancePosting works out the drawer movements and book() writes them. All but
 * withdrawRefusedDelivery also queue an upload and return the operation id, which a later
 * withdrawal needs to find the delivery's cash.
 */
#include "operations/local_maintenance_backend.h"

#include "errors/tavlem_error.h"
#include "local_db/local_invoice_store.h"
#include "local_db/local_product_store.h"
#include "local_db/local_treasury_store.h"
#include "local_db/tavlem_local_database.h"
#include "operations/commit_unit.h"
#include "operations/maintenance_posting.h"

#include <QDateTime>

namespace {
using MaintenancePosting::DrawerMove;

// Writes a drawer movement inside the caller's unit, so it is kept or dropped with the job change
// it belongs to. An empty `move` means nothing to book, so callers can pass on a
// MaintenancePosting result unchecked.
void book(CommitUnit& unit, const std::optional<DrawerMove>& move) {
    if (!move) return;
    LocalTreasuryStore::instance().insertInDatabase(unit.database(), unit.deviceId(), move->id, move->note,
                                                    unit.operationId(), unit.shopId(), move->amount, move->title,
                                                    move->type, QDateTime::currentDateTime());
}

// The first visible product whose trimmed name is `name` (letter case counts).
std::optional<ProductModel> productNamed(const QString& shopId, const QString& name) {
    const QString wanted = name.trimmed();
    // Products without a document id are passed over even when the name matches, because putBack
    // dereferences the id. When several products share the name, the first in the store's order
    // wins.
    for (const ProductModel& product : LocalProductStore::instance().fetchProducts(shopId))
        if (product.name.trimmed() == wanted && !product.documentId.value_or(QString()).isEmpty()) return product;
    return std::nullopt;
}

// One unit of the product back into stock, as a delta.
QString putBack(CommitUnit& unit, const ProductModel& product) {
    const QString id = *product.documentId;
    LocalProductStore::instance().adjustCount(unit.shopId(), id, 1, unit.deviceId(), unit.operationId());
    return id;
}

QVariantMap jobPayload(const QString& jobId, const MaintenanceModel& job) {
    return {{QStringLiteral("docId"), jobId}, {QStringLiteral("job"), job.toMap()}};
}
} // namespace

// The job must arrive with its documentId set, as no id is made here, even for a new job.
// `oldDeposit` has to be the deposit before this edit, because the drawer movement and the upload
// both build on it; `isNew` only decides whether the audit entry takes the job's own timestamp.
QString LocalMaintenanceBackend::saveJob(const OperationContext& context, const MaintenanceModel& job,
                                         double oldDeposit, bool isNew) {
    CommitUnit unit(context);
    const QString jobId = job.documentId;
    LocalMaintenanceStore::instance().upsertLocal(unit.deviceId(), jobId, job, unit.operationId(), unit.shopId());
    book(unit, MaintenancePosting::depositChange(job, jobId, unit.operationId(), oldDeposit));
    QVariantMap payload = jobPayload(jobId, job);
    payload.insert(QStringLiteral("oldDeposit"), oldDeposit);
    unit.enqueue({QStringLiteral("upsert_maintenance"), kEntity, payload});
    unit.audit(
        {QStringLiteral("upsert_maintenance"), kEntity, jobId, job.customerName, isNew ? job.timestamp : std::nullopt});
    unit.commit();
    return unit.operationId();
}

QString LocalMaintenanceBackend::deleteJob(const OperationContext& context, const QString& jobId,
                                           const std::optional<MaintenanceModel>& job) {
    CommitUnit unit(context);
    QVariantMap payload{{QStringLiteral("docId"), jobId}};
    // Without the job there is no list of parts and no deposit to work from, so only the row is
    // marked deleted and the payload carries docId alone.
    if (job) {
        QVariantList partsBack;
        // Each entry puts back one unit: a part listed twice raises the count by 1 twice, and its
        // id appears twice in partsBack. A name that matches no product is skipped.
        for (const QString& part : job->usedParts)
            if (const auto product = productNamed(unit.shopId(), part)) partsBack.append(putBack(unit, *product));
        book(unit, MaintenancePosting::depositRefund(*job, jobId));
        payload.insert(QStringLiteral("job"), job->toMap());
        payload.insert(QStringLiteral("partsBack"), partsBack);
    }
    LocalMaintenanceStore::instance().markDeleted(jobId, unit.shopId(), unit.deviceId(), unit.operationId());
    unit.enqueue({QStringLiteral("delete_maintenance"), kEntity, payload});
    unit.audit({QStringLiteral("delete_maintenance"), kEntity, jobId,
                job ? std::optional<QString>(job->customerName) : std::nullopt});
    unit.commit();
    return unit.operationId();
}

QString LocalMaintenanceBackend::takePart(const OperationContext& context, const QString& jobId,
                                          const ProductModel& product) {
    CommitUnit unit(context);
    const QString productId = product.documentId.value_or(QString()).trimmed();
    LocalMaintenanceStore::instance().addPartAtomically(unit.deviceId(), unit.operationId(), unit.shopId(),
                                                        {jobId, productId, product.name, product.priceBuy});
    unit.enqueue({QStringLiteral("add_maintenance_part"),
                  kEntity,
                  {{QStringLiteral("maintenanceDocId"), jobId},
                   {QStringLiteral("productId"), productId},
                   {QStringLiteral("partName"), product.name},
                   {QStringLiteral("partPrice"), product.priceBuy}}});
    unit.audit({QStringLiteral("add_maintenance_part"), kEntity, jobId, product.name});
    unit.commit();
    return unit.operationId();
}

QString LocalMaintenanceBackend::returnPart(const OperationContext& context, const MaintenanceModel& job, int index) {
    CommitUnit unit(context);
    // `index` must lie within usedParts. The name is kept for the product lookup and the audit
    // entry.
    const QString part = job.usedParts.at(index);
    QVariantList partsBack;
    // Stays 0 when no product has the part's name; partsBack is then empty and no stock moves.
    double price = 0;
    if (const auto product = productNamed(unit.shopId(), part)) {
        price = product->priceBuy;
        partsBack.append(putBack(unit, *product));
    }
    const MaintenanceModel changed = MaintenancePosting::withoutPart(job, index, price);
    LocalMaintenanceStore::instance().upsertLocal(unit.deviceId(), job.documentId, changed, unit.operationId(),
                                                  unit.shopId());
    QVariantMap payload = jobPayload(job.documentId, changed);
    // Old and new deposit are sent as equal, for example 50 and 50, so the upload shows no deposit
    // difference, just as no drawer movement is booked here.
    payload.insert(QStringLiteral("oldDeposit"), changed.deposit);
    payload.insert(QStringLiteral("partsBack"), partsBack);
    unit.enqueue({QStringLiteral("upsert_maintenance"), kEntity, payload});
    unit.audit({QStringLiteral("return_maintenance_part"), kEntity, job.documentId, part});
    unit.commit();
    return unit.operationId();
}

void LocalMaintenanceBackend::withdrawRefusedDelivery(const OperationContext& context, const MaintenanceModel& job,
                                                      const QString& deliveryOperationId) {
    CommitUnit unit(context);
    LocalInvoiceStore::instance().markDeleted(MaintenancePosting::deliveryInvoiceId(job.documentId), unit.shopId(),
                                              unit.deviceId(), unit.operationId());
    // The cash row is found by rebuilding the movement from the inputs deliver() used, so
    // `deliveryOperationId` must be the id deliver() returned, not this unit's own. No value means
    // there was no cash movement to remove.
    if (const auto cash = MaintenancePosting::deliveryCash(job, job.documentId, deliveryOperationId))
        LocalTreasuryStore::instance().markDeleted(unit.deviceId(), cash->id, unit.shopId(), unit.operationId());
    unit.commit(CommitUnit::AfterCommit::Nothing);
}

QString LocalMaintenanceBackend::deliver(const OperationContext& context, const MaintenanceModel& job) {
    CommitUnit unit(context);
    const QString jobId = job.documentId;
    const QString invoiceId = MaintenancePosting::deliveryInvoiceId(jobId);
    // The invoice id is derived from the job id, so a second delivery of the same job looks for
    // the same invoice and stops here before any write. Soft-deleted invoices do not count, so a
    // withdrawn delivery does not block a new one.
    const DbRow live = unit.database().selectOne(
        QStringLiteral("SELECT 1 AS hit FROM v2_invoices WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) "
                       "AND COALESCE(is_deleted, 0) = 0 LIMIT 1"),
        {unit.shopId(), invoiceId, invoiceId});
    if (!live.isEmpty()) throw BusinessError(QStringLiteral("تم تسليم هذا الجهاز بالفعل"));
    const InvoiceModel invoice = MaintenancePosting::deliveryInvoice(job, unit.shopId(), QDateTime::currentDateTime());
    LocalInvoiceStore::instance().upsertLocal(invoice, {.invoiceId = invoiceId,
                                                        .shopId = unit.shopId(),
                                                        .deviceId = unit.deviceId(),
                                                        .operationId = unit.operationId()});
    unit.audit({QStringLiteral("create_maintenance_invoice"), QStringLiteral("v2_invoices"), invoiceId,
                job.customerName + QStringLiteral(" - ") + invoice.id});
    book(unit, MaintenancePosting::deliveryCash(job, jobId, unit.operationId()));
    LocalMaintenanceStore::instance().markDeleted(jobId, unit.shopId(), unit.deviceId(), unit.operationId());
    // One upload stands for the whole delivery: this method queues nothing separate for the
    // invoice, the cash or the job's removal.
    unit.enqueue({QStringLiteral("deliver_maintenance"), kEntity, jobPayload(jobId, job)});
    unit.audit({QStringLiteral("deliver_maintenance"), kEntity, jobId, job.customerName});
    unit.commit();
    return unit.operationId();
}
