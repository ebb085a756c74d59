#pragma once

#include "operations/local_category_backend.h"

#include <memory>

// The screens' entry to the goods categories: a save of an existing category
// needs "category.update", a new one "category.create".
class CategoryRepository {
public:
    virtual ~CategoryRepository() = default;
    explicit CategoryRepository(std::shared_ptr<LocalCategoryBackend> backend) : m_backend(std::move(backend)) {}

    virtual void watchCategoriesForUser(QObject* context, CategoryBackend::Sink sink);
    // `userId` is accepted for the interface's sake and not used.
    virtual QCoro::Task<void> upsertCategory(CategoryModel category, QString docId, QString userId);
    virtual QCoro::Task<void> deleteCategory(QString docId);

    const std::shared_ptr<LocalCategoryBackend>& backend() const { return m_backend; }

private:
    std::shared_ptr<LocalCategoryBackend> m_backend;
};
