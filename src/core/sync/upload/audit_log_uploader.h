/*
 * Registers the audit upload in its constructor; the upload method itself stays private.
 */
#pragma once

#include "sync/upload/outbox_uploader.h"

// Uploads audit entries.
class AuditLogUploader : public OutboxUploader {
public:
    AuditLogUploader();

private:
    QCoro::Task<void> upsertAuditLog(QString operationId, QVariantMap payload, QString shopId);
};
