/*
 * Puts permission checks and the shop's context in front of the category backend. Watches go
 * through SavedShopWatch, which supplies the shop id to watch. A save looks the category up to
 * choose the right it needs, then resolves the operation context and awaits the backend, whose
 * errors reach the caller.
 */
#include "repositories/category_repository.h"

#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/saved_shop_watch.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"

namespace {
// Any live category row of the shop with this id: an existing record is updated
// whether or not the category list shows it.
bool categoryExists(const QString& shopId, const QString& docId) {
    if (shopId.isEmpty() || docId.isEmpty()) return false;
    // Either id column may match. A row marked deleted does not count, so saving under its id
    // needs "category.create"; a NULL is_deleted counts as live.
    return !TavlemLocalDatabase::instance()
                .openedDatabase()
                .selectOne(QStringLiteral("SELECT id FROM v2_categories WHERE shop_id = ? AND "
                                          "(id = ? OR firebase_doc_id = ?) AND COALESCE(is_deleted, 0) = 0 LIMIT 1"),
                           {shopId, docId, docId})
                .isEmpty();
}
} // namespace

void CategoryRepository::watchCategoriesForUser(QObject* context, CategoryBackend::Sink sink) {
    SavedShopWatch::start(
        context,
        [backend = m_backend, context, sink](const QString& shopId) {
            backend->watchCategories(shopId, context, sink);
        },
        [sink] { sink({}); });
}

QCoro::Task<void> CategoryRepository::upsertCategory(CategoryModel category, QString docId, QString userId) {
    // Admins skip the lookup. For others, an empty shop or document id makes categoryExists()
    // false, so the save asks for "category.create".
    if (!PermissionAccess::current().admin()) {
        const QString shopId = co_await ShopScope::shopIdOrEmpty();
        PermissionAccess::require(categoryExists(shopId, docId) ? QStringLiteral("category.update")
                                                                : QStringLiteral("category.create"));
    }
    Q_UNUSED(userId);
    const OperationContext context = co_await ShopScope::operationContext();
    co_await m_backend->upsertCategory(context, std::move(category), std::move(docId));
}

QCoro::Task<void> CategoryRepository::deleteCategory(QString docId) {
    PermissionAccess::require(QStringLiteral("category.delete"));
    const OperationContext context = co_await ShopScope::operationContext();
    co_await m_backend->deleteCategory(context, std::move(docId));
}
