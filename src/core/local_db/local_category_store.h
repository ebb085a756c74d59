#pragma once

#include "models/category_model.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class LiveQuery;

// The shop's goods categories (table v2_categories). Lists merge the stored
// categories with the category names that visible goods carry.
class LocalCategoryStore {
public:
    static LocalCategoryStore& instance();

    // A stored category of the same name under another id moves onto this id.
    void upsertLocal(const CategoryModel& category, const QString& deviceId, const QString& categoryId,
                     const QString& operationId, const QString& shopId);
    void markDeleted(const QString& deviceId, const QString& categoryId, const QString& shopId,
                     const QString& operationId = {});
    // The live category of that name: a deleted one comes back, and one is
    // made under a new id when the shop never had it. Gives its id.
    QString ensureNamed(const QString& name, const QString& deviceId, const QString& operationId,
                        const QString& shopId);
    QList<CategoryModel> fetchCategories(const QString& shopId);
    // Follows categories and products (goods add and remove names).
    LiveQuery* watchCategories(const QString& shopId, QObject* context,
                               std::function<void(const QList<CategoryModel>&)> sink);
    // A live product carries exactly this category name.
    bool hasProductsForCategory(const QString& categoryName, const QString& shopId);

private:
    LocalCategoryStore() = default;
};
