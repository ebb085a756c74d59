/*
 * Saves and deletes product categories in the local store and queues each change for upload.
 * Products point to their category by name, so a rename has to rewrite them and a delete first
 * looks for products under the name. Both writes do their checks before they open the commit unit,
 * which means a refused request has stored and queued nothing.
 */
#include "operations/local_category_backend.h"

#include "errors/tavlem_error.h"
#include "local_db/local_category_store.h"
#include "local_db/local_product_store.h"
#include "operations/commit_unit.h"

namespace {
const QString kEntity = QStringLiteral("v2_categories");

// Gives the trimmed stored name, or an empty string when no category has this id; upsertCategory
// takes the empty result to mean there is no old name to carry over.
QString nameOf(const QList<CategoryModel>& categories, const QString& docId) {
    for (const CategoryModel& category : categories)
        if (category.documentId && *category.documentId == docId) return category.name.trimmed();
    return {};
}
} // namespace

void LocalCategoryBackend::watchCategories(const QString& shopId, QObject* context, Sink sink) {
    LocalCategoryStore::instance().watchCategories(shopId, context, std::move(sink));
}

QCoro::Task<void> LocalCategoryBackend::upsertCategory(OperationContext context, CategoryModel category,
                                                       QString docId) {
    // Copied, because context is moved into the commit unit below while the shop id is still
    // needed afterwards.
    const QString shopId = context.shopId;
    auto& categories = LocalCategoryStore::instance();
    const QList<CategoryModel> existing = categories.fetchCategories(shopId);
    // Has to be read before upsertLocal, which replaces the stored name.
    const QString oldName = nameOf(existing, docId);
    const QString newName = category.name.trimmed();
    if (newName.isEmpty()) throw StateError(QStringLiteral("اسم القسم مطلوب"));
    for (const CategoryModel& other : existing) {
        // The category being saved is skipped, so keeping its name or changing only its letter
        // case is not taken for a duplicate.
        if (other.documentId && *other.documentId == docId) continue;
        if (other.name.trimmed().toLower() == newName.toLower())
            throw StateError(QStringLiteral("يوجد قسم بهذا الاسم بالفعل. افتح القسم الموجود أو اختر اسمًا مختلفًا."));
    }

    CommitUnit unit(std::move(context));
    categories.upsertLocal(category, unit.deviceId(), docId, unit.operationId(), shopId);
    unit.enqueue({QStringLiteral("upsert_category"),
                  kEntity,
                  {{QStringLiteral("docId"), docId}, {QStringLiteral("category"), category.toMap()}}});
    // This comparison is case-sensitive, unlike the duplicate check: "drinks" to "Drinks" counts
    // as a rename and its products are rewritten.
    if (!oldName.isEmpty() && oldName != newName) {
        // The category's products follow its new name, each as its own upload.
        auto& products = LocalProductStore::instance();
        for (const ProductModel& product : products.fetchProducts(shopId)) {
            const QString productId = product.documentId.value_or(QString());
            if (product.categoryName != oldName || productId.isEmpty()) continue;
            // The product's row and its outbox entry share this id, separate from the category's
            // own operation.
            const QString productOperationId = CommitUnit::newId();
            ProductModel renamed = product;
            renamed.categoryName = newName;
            products.upsertLocal(shopId, unit.deviceId(), productOperationId, productId, renamed);
            unit.enqueue({QStringLiteral("upsert_product"),
                          QStringLiteral("v2_products"),
                          {{QStringLiteral("docId"), productId}, {QStringLiteral("product"), renamed.toMap()}},
                          productOperationId});
        }
    }
    unit.audit({QStringLiteral("upsert_category"), kEntity, docId, category.name});
    unit.commit();
    co_return;
}

QCoro::Task<void> LocalCategoryBackend::deleteCategory(OperationContext context, QString docId) {
    const QString shopId = context.shopId;
    auto& categories = LocalCategoryStore::instance();
    // An id without a stored category gives an empty name; the product check is then skipped and
    // the delete still goes through.
    const QString name = nameOf(categories.fetchCategories(shopId), docId);
    if (!name.isEmpty() && categories.hasProductsForCategory(name, shopId))
        throw BusinessError(QStringLiteral("لا يمكن حذف القسم لأنه يحتوي على منتجات. انقل أو احذف المنتجات أولاً."));
    CommitUnit unit(std::move(context));
    categories.markDeleted(unit.deviceId(), docId, shopId, unit.operationId());
    unit.enqueue({QStringLiteral("delete_category"), kEntity, {{QStringLiteral("docId"), docId}}});
    unit.audit({QStringLiteral("delete_category"), kEntity, docId, name});
    unit.commit();
    co_return;
}
