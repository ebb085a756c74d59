#include "operations/local_category_backend.h"

#include "errors/tavlem_error.h"
#include "local_db/local_audit_log_store.h"
#include "local_db/local_category_store.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/tavlem_local_database.h"

namespace {
const QString kEntity = QStringLiteral("v2_categories");

QString nameOf(const QList<CategoryModel>& categories, const QString& docId) {
    for (const CategoryModel& category : categories)
        if (category.documentId && *category.documentId == docId) return category.name.trimmed();
    return {};
}
} // namespace

void LocalCategoryBackend::watchCategories(const QString& shopId, QObject* context, Sink sink) {
    LocalCategoryStore::instance().watchCategories(shopId, context, std::move(sink));
}

QCoro::Task<void> LocalCategoryBackend::upsertCategory(OperationContext context, CategoryModel category, QString docId) {
    const QString& shopId = context.shopId;
    const QString& deviceId = context.deviceId;
    auto& outbox = LocalOutboxService::instance();
    const QString operationId = outbox.generateUuidV4();
    auto& categories = LocalCategoryStore::instance();
    const QList<CategoryModel> existing = categories.fetchCategories(shopId);
    const QString oldName = nameOf(existing, docId);
    const QString newName = category.name.trimmed();
    if (newName.isEmpty()) throw StateError(QStringLiteral("اسم القسم مطلوب"));
    for (const CategoryModel& other : existing) {
        if (other.documentId && *other.documentId == docId) continue;
        if (other.name.trimmed().toLower() == newName.toLower())
            throw StateError(
                QStringLiteral("يوجد قسم بهذا الاسم بالفعل. افتح القسم الموجود أو اختر اسمًا مختلفًا."));
    }

    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    LocalDbChangeBus::instance().batch([&] {
        database.transaction([&] {
            categories.upsertLocal(category, deviceId, docId, operationId, shopId);
            outbox.enqueueOperationInDatabase(QStringLiteral("upsert_category"), outbox.signedInUserId(), database,
                                              deviceId, kEntity, operationId,
                                              {{QStringLiteral("docId"), docId},
                                               {QStringLiteral("category"), category.toMap()}},
                                              shopId);
            if (oldName.isEmpty() || oldName == newName) return;
            auto& products = LocalProductStore::instance();
            for (const ProductModel& product : products.fetchProducts(shopId)) {
                const QString productId = product.documentId.value_or(QString());
                if (product.categoryName != oldName || productId.isEmpty()) continue;
                const QString productOperationId = outbox.generateUuidV4();
                ProductModel renamed = product;
                renamed.categoryName = newName;
                products.upsertLocal(shopId, deviceId, productOperationId, productId, renamed);
                outbox.enqueueOperationInDatabase(QStringLiteral("upsert_product"), outbox.signedInUserId(), database,
                                                  deviceId, QStringLiteral("v2_products"), productOperationId,
                                                  {{QStringLiteral("docId"), productId},
                                                   {QStringLiteral("product"), renamed.toMap()}},
                                                  shopId);
            }
        });
    });
    if (context.actor)
        LocalAuditLogStore::instance().recordInTransaction(
            database, *context.actor,
            {QStringLiteral("upsert_category"), deviceId, kEntity, docId, operationId, shopId, category.name});
    outbox.startFlush(10);
    co_return;
}

QCoro::Task<void> LocalCategoryBackend::deleteCategory(OperationContext context, QString docId) {
    const QString& shopId = context.shopId;
    const QString& deviceId = context.deviceId;
    auto& outbox = LocalOutboxService::instance();
    const QString operationId = outbox.generateUuidV4();
    auto& categories = LocalCategoryStore::instance();
    const QString name = nameOf(categories.fetchCategories(shopId), docId);
    if (!name.isEmpty() && categories.hasProductsForCategory(name, shopId))
        throw BusinessError(
            QStringLiteral("لا يمكن حذف القسم لأنه يحتوي على منتجات. انقل أو احذف المنتجات أولاً."));
    auto& database = TavlemLocalDatabase::instance().openedDatabase();
    LocalDbChangeBus::instance().batch([&] {
        database.transaction([&] {
            categories.markDeleted(deviceId, docId, shopId, operationId);
            outbox.enqueueOperationInDatabase(QStringLiteral("delete_category"), outbox.signedInUserId(), database,
                                              deviceId, kEntity, operationId, {{QStringLiteral("docId"), docId}},
                                              shopId);
        });
    });
    if (context.actor)
        LocalAuditLogStore::instance().recordInTransaction(
            database, *context.actor,
            {QStringLiteral("delete_category"), deviceId, kEntity, docId, operationId, shopId, name});
    outbox.startFlush(10);
    co_return;
}
