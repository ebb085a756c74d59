#pragma once

#include "sync/upload/outbox_uploader.h"

// Uploads goods categories, whose names are unique per shop on the server.
class CategoryUploader : public OutboxUploader {
public:
    CategoryUploader();

private:
    QCoro::Task<void> upsertCategory(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteCategory(QString operationId, QVariantMap payload, QString shopId);
};
