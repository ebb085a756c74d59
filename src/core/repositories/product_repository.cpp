/*
 * Gives screens live and one-time reads of the saved shop's products and puts permission checks in
 * front of each catalogue write. Live lists start through the saved-shop watch, while one-time
 * reads look up the shop id themselves and return an empty list when there is none. Writes take
 * the operation context and end in the shared backend, whereas category reads, totals and barcode
 * picking ask the local store directly. A save is judged by comparing it with the stored product,
 * so the rights it needs depend on what it changes.
 */
#include "repositories/product_repository.h"

#include "errors/tavlem_error.h"
#include "local_db/local_product_store.h"
#include "local_db/store_values.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/saved_shop_watch.h"
#include "services/permission_access.h"
#include "services/shop_scope.h"
#include "services/supabase_session_service.h"

#include <QDateTime>

#include <cmath>
#include <optional>

namespace {
// The shop's live product with this id, whether the catalogue shows it or not:
// an edit of an existing record is an update wherever the record is listed.
std::optional<ProductModel> storedProduct(const QString& shopId, const QString& docId) {
    using namespace StoreValues;
    // `docId` may match either id column, so two rows can qualify. The ORDER BY puts a match on
    // `id` first: if one row has the value as `firebase_doc_id` and another as `id`, the second is
    // returned.
    const DbRow row = TavlemLocalDatabase::instance().openedDatabase().selectOne(
        QStringLiteral("SELECT * FROM v2_products WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) AND "
                       "COALESCE(is_deleted, 0) = 0 ORDER BY CASE WHEN id = ? THEN 0 ELSE 1 END LIMIT 1"),
        {shopId, docId, docId, docId});
    if (row.isEmpty()) return std::nullopt;
    return LocalProductStore::productFromRow(row);
}

// The category names stored for the shop that `sameCategory` accepts.
QStringList categoryNames(const QString& shopId, const std::function<bool(const QString&)>& sameCategory) {
    QStringList names = LocalProductStore::instance().categoryNames(shopId);
    names.removeIf([&](const QString& name) { return !sameCategory(name); });
    return names;
}

// Compares both versions field by field and throws at the first missing right. Changing only the
// count from 5 to 7 needs "inventory.count" alone; changing name and count needs "product.update"
// as well; saving with nothing changed needs no right.
void requireEditPermissions(const std::optional<ProductModel>& stored, const ProductModel& product) {
    if (!stored) {
        PermissionAccess::require(QStringLiteral("product.create"));
        // A new product that starts with stock needs the count right on top of the create right;
        // one that starts at 0 does not.
        if (product.count != 0) PermissionAccess::require(QStringLiteral("inventory.count"));
        return;
    }
    const QVariantMap before = stored->toMap();
    const QVariantMap after = product.toMap();
    bool otherChanged = false;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // Count and barcode have their own rules below, and a different `userId` alone asks for no
        // right.
        if (it.key() == QLatin1String("count") || it.key() == QLatin1String("userId") ||
            it.key() == QLatin1String("barcode"))
            continue;
        // A key the stored map lacks reads as an invalid QVariant, so a value filled in for the
        // first time counts as a change.
        if (before.value(it.key()) != it.value()) otherChanged = true;
    }
    if (otherChanged) PermissionAccess::require(QStringLiteral("product.update"));
    // A barcode change on its own is allowed by either right. Together with other changes it needs
    // no further check, because "product.update" was already required above.
    if (before.value(QStringLiteral("barcode")) != after.value(QStringLiteral("barcode")) && !otherChanged)
        PermissionAccess::requireAny({QStringLiteral("barcode.print"), QStringLiteral("product.update")});
    if (stored->count != product.count) PermissionAccess::require(QStringLiteral("inventory.count"));
}
} // namespace

void ProductRepository::watchProductsForUser(QObject* context, ProductBackend::Sink sink) {
    watchProductRowsForUser(context, [sink = std::move(sink)](const QList<ProductModel>& products,
                                                              const LiveListPatch&) { sink(products); });
}

void ProductRepository::watchProductRowsForUser(QObject* context, ProductBackend::RowsSink sink) {
    // Without a saved shop the sink gets an empty list with an empty patch, so a screen can clear
    // itself in the same callback.
    SavedShopWatch::start(
        context,
        [backend = m_backend, context, sink](const QString& shopId) {
            backend->watchProductRows(shopId, context, sink);
        },
        [sink] { sink({}, LiveListPatch{}); });
}

void ProductRepository::watchCategoryProductsForUser(QObject* context, QString categoryName,
                                                     ProductBackend::Sink sink) {
    SavedShopWatch::start(
        context,
        [context, categoryName, sink](const QString& shopId) {
            LocalProductStore::instance().watchCategoryProducts(
                shopId, categoryName, context,
                [sink](const QList<ProductModel>& products, const LiveListPatch&) { sink(products); });
        },
        [sink] { sink({}); });
}

QCoro::Task<QList<ProductModel>> ProductRepository::productsForUser() {
    const QString shopId = (co_await SupabaseSessionService::instance().getSavedShopId()).trimmed();
    // An id made only of spaces is empty after trimming and counts as no shop, which gives an
    // empty result, not an error.
    if (shopId.isEmpty()) co_return {};
    co_return LocalProductStore::instance().fetchProducts(shopId);
}

QCoro::Task<QList<ProductModel>> ProductRepository::productsInCategory(
    std::function<bool(const QString&)> sameCategory) {
    const QString shopId = (co_await SupabaseSessionService::instance().getSavedShopId()).trimmed();
    if (shopId.isEmpty()) co_return {};
    // The predicate runs on the stored category names, not on products. With "Phones", "phones"
    // and "Cables" stored and a predicate that ignores case, asking for phones passes the first
    // two spellings to the store.
    co_return LocalProductStore::instance().fetchProductsInCategories(shopId, categoryNames(shopId, sameCategory));
}

QCoro::Task<QStringList> ProductRepository::classificationsInCategory(
    std::function<bool(const QString&)> sameCategory) {
    const QString shopId = (co_await SupabaseSessionService::instance().getSavedShopId()).trimmed();
    if (shopId.isEmpty()) co_return {};
    co_return LocalProductStore::instance().classificationsInCategories(shopId, categoryNames(shopId, sameCategory));
}

void ProductRepository::watchCategoryTotalsForUser(QObject* context,
                                                   std::function<void(const QList<ProductCategoryTotals>&)> sink) {
    SavedShopWatch::start(
        context,
        [context, sink](const QString& shopId) {
            LocalProductStore::instance().watchCategoryTotals(shopId, context, sink);
        },
        [sink] { sink({}); });
}

// Administrators skip the comparison of rights but not the price rule. `product` is taken by value
// because its count may be overwritten for the comparison without touching the caller's copy.
void ProductRepository::checkSave(const QString& shopId, const QString& docId, ProductModel product, bool keepsCount) {
    if (!PermissionAccess::current().admin()) {
        // Without a shop or document id there is nothing to look up, so the save is judged as a
        // new product.
        const auto stored = shopId.isEmpty() || docId.isEmpty() ? std::nullopt : storedProduct(shopId, docId);
        // Makes the count compare as unchanged: with 5 stored and 8 passed in, 5 is compared with
        // 5 and no count right is asked. A new product compares as 0 for the same reason.
        if (keepsCount) product.count = stored ? stored->count : 0;
        requireEditPermissions(stored, product);
    }
    // A missing price and a price of 0 both pass. The finite test is needed because NaN is not
    // less than 0 and would slip through the second condition.
    if (product.priceWholesale && (!std::isfinite(*product.priceWholesale) || *product.priceWholesale < 0))
        throw InvalidArgumentError(QStringLiteral("سعر الجملة يجب أن يكون رقمًا لا يقل عن صفر"));
}

QCoro::Task<QString> ProductRepository::upsertProduct(QString docId, ProductModel product) {
    // The check works on its own copy of the product and must finish before the moves below empty
    // `docId` and `product`. A refusal throws here, so the backend is not reached.
    checkSave(co_await ShopScope::shopIdOrEmpty(), docId, product);
    const OperationContext context = co_await ShopScope::operationContext();
    co_return co_await m_backend->upsertProduct(context, std::move(docId), std::move(product));
}

QCoro::Task<QString> ProductRepository::freePurchaseBarcode(QSet<QString> cartCodes) {
    const QString shopId = co_await ShopScope::requireShopId();
    co_return LocalProductStore::instance().firstFreeCode(shopId, QStringLiteral("200"), 10,
                                                          QDateTime::currentMSecsSinceEpoch(), cartCodes);
}

QCoro::Task<void> ProductRepository::updateCount(QString docId, double count) {
    // Applies to administrators too, and runs before the context is requested.
    if (!std::isfinite(count) || count < 0)
        throw InvalidArgumentError(QStringLiteral("الكمية يجب أن تكون صفر أو أكثر"));
    const OperationContext context = co_await ShopScope::operationContext();
    if (!PermissionAccess::current().admin()) {
        const auto stored = storedProduct(context.shopId, docId);
        // Recounting to the stored number needs no right: with 5 stored, 5 passes and 6 requires
        // "inventory.count".
        if (stored && stored->count != count) PermissionAccess::require(QStringLiteral("inventory.count"));
    }
    co_await m_backend->setCount(context, std::move(docId), count);
}

QCoro::Task<void> ProductRepository::deleteProduct(QString docId) {
    PermissionAccess::require(QStringLiteral("product.delete"));
    const OperationContext context = co_await ShopScope::operationContext();
    co_await m_backend->deleteProduct(context, std::move(docId));
}
