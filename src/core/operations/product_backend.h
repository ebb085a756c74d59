#pragma once

#include "models/live_list_patch.h"
#include "models/operation_context.h"
#include "models/product_model.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>

class ProductBackend {
public:
    using Sink = std::function<void(const QList<ProductModel>&)>;
    // Also told which rows each delivery changed, for lists that patch a copy of their own.
    using RowsSink = std::function<void(const QList<ProductModel>&, const LiveListPatch&)>;
    virtual ~ProductBackend() = default;
    // Feeds `sink` the shop's catalogue now and after every change, while `context` lives.
    virtual void watchProductRows(const QString& shopId, QObject* context, RowsSink sink) = 0;
    // The id the product was stored under (a revived deleted product keeps its own).
    virtual QCoro::Task<QString> upsertProduct(OperationContext context, QString docId, ProductModel product) = 0;
    virtual QCoro::Task<void> deleteProduct(OperationContext context, QString docId) = 0;
};
