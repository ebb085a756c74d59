#pragma once

#include "models/product_model.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>

class ProductBackend {
public:
    using Sink = std::function<void(const QList<ProductModel>&)>;
    virtual ~ProductBackend() = default;
    // Feeds `sink` the shop's catalogue now and after every change, while
    // `context` lives; one empty list when no shop is saved.
    virtual void watchProductsForUser(QObject* context, Sink sink) = 0;
    // The id the product was stored under (a revived deleted product keeps its own).
    virtual QCoro::Task<QString> upsertProduct(QString docId, ProductModel product) = 0;
    virtual QCoro::Task<void> deleteProduct(QString docId) = 0;
};
