#pragma once

#include "sync/upload/outbox_uploader.h"

class ProductLocalSyncService;

// Uploads products: new and edited ones, edits shared by every till, deletions.
class ProductUploader : public OutboxUploader {
public:
    // `products` pulls the product the server kept for a barcode; it outlives the uploader.
    explicit ProductUploader(ProductLocalSyncService& products);

private:
    QCoro::Task<void> upsertProduct(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> updateSharedProduct(QString operationId, QVariantMap payload, QString shopId);
    QCoro::Task<void> deleteProduct(QVariantMap payload, QString shopId);
    QCoro::Task<QString> upsertProductResolvingBarcode(QString docId, QVariantMap row);
    QCoro::Task<void> upsertProductRow(QString docId, QVariantMap row);
    QCoro::Task<void> updateProductRow(QString docId, QVariantMap values, QString shopId);

    ProductLocalSyncService& m_products;
};
