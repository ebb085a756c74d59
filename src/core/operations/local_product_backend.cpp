/*
 * Writes catalogue changes to the local database and queues each one for upload in the same
 * CommitUnit. Edits, stocktakings and deletions follow one path: store change, enqueue, audit,
 * commit. Edits and stocktakings share the upsert_product upload and differ in `setsCount`, which
 * says whether the count sent is to replace the server's.
 */
#include "operations/local_product_backend.h"

#include "errors/tavlem_error.h"
#include "local_db/local_product_store.h"
#include "money/money.h"
#include "operations/commit_unit.h"

namespace {
const QString kEntity = QStringLiteral("v2_products");
} // namespace

void LocalProductBackend::watchProductRows(const QString& shopId, QObject* context, RowsSink sink) {
    LocalProductStore::instance().watchProducts(shopId, context, std::move(sink));
}

QCoro::Task<QString> LocalProductBackend::upsertProduct(OperationContext context, QString docId, ProductModel product) {
    CommitUnit unit(std::move(context));
    // Stock moves on the server by operations only: the saved count is sent
    // as the new count only when this edit set it (a new product's opening
    // stock, a changed count field); otherwise the server keeps its count,
    // which other devices' sales and purchases move meanwhile.
    const QList<ProductModel> stored = LocalProductStore::instance().fetchProductsByIds(unit.shopId(), {docId});
    // Has to be worked out before upsertLocal replaces the stored row. A product not stored yet
    // counts as 0: stored 5 and saved 5 gives false, stored 5 and saved 8 gives true, a new
    // product with 3 gives true and a new one with 0 gives false.
    const bool setsCount = !Money::isZero(product.count - (stored.isEmpty() ? 0.0 : stored.first().count));
    const ProductLocalSaveResult saved =
        LocalProductStore::instance().upsertLocal(unit.shopId(), unit.deviceId(), unit.operationId(), docId, product);
    // The upload, the audit entry and the caller get the id the store reports, not `docId`, so
    // they name the row that was really written.
    unit.enqueue({QStringLiteral("upsert_product"),
                  kEntity,
                  {{QStringLiteral("docId"), saved.id},
                   {QStringLiteral("restored"), saved.restored},
                   {QStringLiteral("setsCount"), setsCount},
                   {QStringLiteral("product"), product.toMap()}}});
    unit.audit({saved.restored ? QStringLiteral("restore_product") : QStringLiteral("upsert_product"), kEntity,
                saved.id, product.name});
    unit.commit();
    co_return saved.id;
}

QCoro::Task<void> LocalProductBackend::setCount(OperationContext context, QString docId, double count) {
    CommitUnit unit(std::move(context));
    // Reading the whole row inside the unit keeps the other fields as they are stored now, not as
    // the caller last saw them. `docId` may match either id column; when two rows match, the one
    // whose own id is equal wins. A missing or soft-deleted product throws before anything is
    // written.
    const DbRow row = unit.database().selectOne(
        QStringLiteral("SELECT * FROM v2_products WHERE shop_id = ? AND (id = ? OR firebase_doc_id = ?) AND "
                       "COALESCE(is_deleted, 0) = 0 ORDER BY CASE WHEN id = ? THEN 0 ELSE 1 END LIMIT 1"),
        {unit.shopId(), docId, docId, docId});
    if (row.isEmpty()) throw BusinessError(QStringLiteral("المنتج غير موجود"));
    ProductModel product = LocalProductStore::productFromRow(row);
    product.count = count;
    const ProductLocalSaveResult saved =
        LocalProductStore::instance().upsertLocal(unit.shopId(), unit.deviceId(), unit.operationId(), docId, product);
    unit.enqueue({QStringLiteral("upsert_product"),
                  kEntity,
                  {{QStringLiteral("docId"), saved.id},
                   {QStringLiteral("restored"), false},
                   {QStringLiteral("setsCount"), true},
                   {QStringLiteral("product"), product.toMap()}}});
    unit.audit({QStringLiteral("upsert_product"), kEntity, saved.id, product.name});
    unit.commit();
    co_return;
}

QCoro::Task<void> LocalProductBackend::deleteProduct(OperationContext context, QString docId) {
    CommitUnit unit(std::move(context));
    LocalProductStore::instance().markDeleted(docId, unit.shopId(), unit.deviceId(), unit.operationId());
    unit.enqueue({QStringLiteral("delete_product"), kEntity, {{QStringLiteral("docId"), docId}}});
    unit.audit({QStringLiteral("delete_product"), kEntity, docId});
    unit.commit();
    co_return;
}
