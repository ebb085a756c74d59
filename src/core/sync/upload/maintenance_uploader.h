/*
 * Declares the uploader that replays queued repair operations; its four steps share one signature,
 * operation id, payload and shop, which the base's member-pointer overloads of take and
 * takeBooking accept.
 */
#pragma once

#include "sync/upload/outbox_uploader.h"

// Uploads repair jobs: saves, parts taken, deliveries and deletions.
class MaintenanceUploader : public OutboxUploader {
public:
    MaintenanceUploader();

private:
    QCoro::Task<void> upsertMaintenance(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deliverMaintenance(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> addMaintenancePart(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteMaintenance(QString operationId, QVariantMap payload, QString shopId);
};
