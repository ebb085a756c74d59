#pragma once

#include "operations/category_backend.h"

// Category writes on this device. A rename carries the new name over to every
// catalogue product of the old one; the category row, those product rows and
// all their outbox rows commit together.
class LocalCategoryBackend : public CategoryBackend {
public:
    void watchCategoriesForUser(QObject* context, Sink sink) override;
    QCoro::Task<void> upsertCategory(CategoryModel category, QString docId, QString userId) override;
    QCoro::Task<void> deleteCategory(QString docId) override;
};
