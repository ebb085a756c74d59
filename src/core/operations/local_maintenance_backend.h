#pragma once

#include "local_db/local_maintenance_store.h"
#include "models/maintenance_model.h"
#include "models/operation_context.h"
#include "models/product_model.h"

#include <QString>

// The local writes of repair jobs. Each operation is one commit unit: the job
// row, its drawer movements, stock moves, delivery invoice, outbox row and
// audit entries commit together or not at all. Returns the operation id.
//
// Outbox payload keys (only ever add keys):
// - "upsert_maintenance": docId, job (map form), oldDeposit, actorUserId;
//   partsBack (product ids, one per unit) when a part returns to stock.
// - "delete_maintenance": docId, job (when found), partsBack.
// - "add_maintenance_part": maintenanceDocId, productId; partName, partPrice (the
//   name and buy price the job lists).
// - "deliver_maintenance": docId, job, actorUserId.
class LocalMaintenanceBackend {
public:
    static inline const QString kEntity = QStringLiteral("v2_maintenance_jobs");

    // Intake (oldDeposit 0) or edit of a stored job; the deposit difference is booked.
    QString saveJob(const OperationContext& context, const MaintenanceModel& job, double oldDeposit, bool isNew);
    // Parts back to stock, deposit refunded, the row soft-deleted.
    QString deleteJob(const OperationContext& context, const QString& jobId,
                      const std::optional<MaintenanceModel>& job);
    QString takePart(const OperationContext& context, const QString& jobId, const ProductModel& product);
    // Removes the part at `index` and puts one unit back into stock.
    QString returnPart(const OperationContext& context, const MaintenanceModel& job, int index);
    // The delivery invoice, the rest of the price into the drawer, the job into the archive.
    // Refused with "تم تسليم هذا الجهاز بالفعل" when the job's delivery invoice is live.
    QString deliver(const OperationContext& context, const MaintenanceModel& job);
    // A delivery the server refused (the job was deleted on another till): its
    // invoice and drawer movement leave this till; the job stays out of the list,
    // as the server holds it deleted.
    void withdrawRefusedDelivery(const OperationContext& context, const MaintenanceModel& job,
                                 const QString& deliveryOperationId);
};
