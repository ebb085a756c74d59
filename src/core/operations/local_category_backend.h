#pragma once

#include "operations/category_backend.h"

// Category writes on this device. A rename carries the new name over to every
// catalogue product of the old one; the category row, those product rows and
// all their outbox rows commit together.
class LocalCategoryBackend : public CategoryBackend {
public:
    void watchCategories(const QString& shopId, QObject* context, Sink sink) override;
    QCoro::Task<void> upsertCategory(OperationContext context, CategoryModel category, QString docId) override;
    QCoro::Task<void> deleteCategory(OperationContext context, QString docId) override;
};
