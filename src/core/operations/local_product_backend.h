#pragma once

#include "operations/product_backend.h"

// Catalogue writes on this device: the product row and its outbox row commit
// together, then the audit entry and an upload attempt.
class LocalProductBackend : public ProductBackend {
public:
    void watchProductRows(const QString& shopId, QObject* context, RowsSink sink) override;
    QCoro::Task<QString> upsertProduct(OperationContext context, QString docId, ProductModel product) override;
    QCoro::Task<void> deleteProduct(OperationContext context, QString docId) override;
    // A stocktaking: the stored product with only its count replaced, read and
    // written in one transaction; the upload sets the server's count.
    QCoro::Task<void> setCount(OperationContext context, QString docId, double count);
};
