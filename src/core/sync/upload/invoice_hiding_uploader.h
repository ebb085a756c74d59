/*
 * Registers the hiding of invoices through a handler that also receives the row's device id.
 */
#pragma once

#include "sync/upload/outbox_uploader.h"

// Uploads the hiding of invoices.
class InvoiceHidingUploader : public OutboxUploader {
public:
    InvoiceHidingUploader();

private:
    QCoro::Task<void> hideInvoice(QString deviceId, QString operationId, QVariantMap payload, QString shopId);
};
