/*
 * Declares the upload steps for warehouses, their categories and stock moves. Most steps also take
 * the queued device id; renaming and deleting a category need only the payload and shop. The stock
 * moves share one method, which is told the action by name. Arguments are taken by value to last
 * while a step waits.
 */
#pragma once

#include "sync/upload/outbox_uploader.h"

// Uploads warehouses, their categories and the stock moves between the main
// stock and warehouses.
class WarehouseUploader : public OutboxUploader {
public:
    WarehouseUploader();

private:
    QCoro::Task<void> addWarehouse(QString operationId, QVariantMap payload, QString shopId, QString deviceId);
    QCoro::Task<void> updateWarehouse(QString operationId, QVariantMap payload, QString shopId, QString deviceId);
    QCoro::Task<void> deleteWarehouse(QString operationId, QVariantMap payload, QString shopId, QString deviceId);
    QCoro::Task<void> addWarehouseCategory(QString operationId, QVariantMap payload, QString shopId, QString deviceId);
    QCoro::Task<void> renameWarehouseCategory(QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteWarehouseCategory(QVariantMap payload, QString shopId);
    QCoro::Task<void> uploadWarehouseMove(QString action, QString operationId, QVariantMap payload, QString shopId,
                                          QString deviceId);
};
