/*
 * Registers saving and deleting of customers in its constructor; saving can also move the device
 * to another customer id.
 */
#pragma once

#include "sync/upload/outbox_uploader.h"

// Uploads customers and their permanent deletion.
class CustomerUploader : public OutboxUploader {
public:
    CustomerUploader();

private:
    QCoro::Task<void> upsertCustomer(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteCustomer(QString operationId, QVariantMap payload, QString shopId);
};
