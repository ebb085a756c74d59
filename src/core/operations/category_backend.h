#pragma once

#include "models/category_model.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>

class CategoryBackend {
public:
    using Sink = std::function<void(const QList<CategoryModel>&)>;
    virtual ~CategoryBackend() = default;
    virtual void watchCategoriesForUser(QObject* context, Sink sink) = 0;
    // `userId` is accepted for the interface's sake and not used.
    virtual QCoro::Task<void> upsertCategory(CategoryModel category, QString docId, QString userId) = 0;
    virtual QCoro::Task<void> deleteCategory(QString docId) = 0;
};
