/*
 * Sets the contract for category storage: a watch that delivers lists to a sink, and awaitable
 * writes.
 */
#pragma once

#include "models/category_model.h"
#include "models/operation_context.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>

class CategoryBackend {
public:
    using Sink = std::function<void(const QList<CategoryModel>&)>;
    virtual ~CategoryBackend() = default;
    virtual void watchCategories(const QString& shopId, QObject* context, Sink sink) = 0;
    /* Arguments are taken by value so that a coroutine owns them across its suspensions. */
    virtual QCoro::Task<void> upsertCategory(OperationContext context, CategoryModel category, QString docId) = 0;
    virtual QCoro::Task<void> deleteCategory(OperationContext context, QString docId) = 0;
};
