/*
 * Passes reads and writes of catalogue products on to ProductRepository; the one thing settled
 * here is the document id.
 */
#include "features/inventory/inventory_products_controller.h"

#include "errors/tavlem_error.h"
#include "repositories/product_repository.h"

#include <QUuid>

InventoryProductsController::InventoryProductsController(std::shared_ptr<ProductRepository> repository, QObject* parent)
    : QObject(parent), m_repository(std::move(repository)) {}

void InventoryProductsController::watchCategoryProducts(QObject* context, const QString& categoryName,
                                                        ProductBackend::Sink sink) {
    m_repository->watchCategoryProductsForUser(context, categoryName, std::move(sink));
}

QCoro::Task<QString> InventoryProductsController::saveProduct(std::optional<QString> id, ProductModel product) {
    QString docId = id.value_or(QString()).trimmed();
    // A missing id and one made only of spaces both arrive here empty and get a new UUID, while "
    // a1 " is stored under "a1".
    if (docId.isEmpty()) docId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The model must carry the id it is stored under, so this comes before the product is moved
    // away.
    product.documentId = docId;
    co_return co_await m_repository->upsertProduct(docId, std::move(product));
}

QCoro::Task<void> InventoryProductsController::updateCount(ProductModel product, double newCount) {
    const QString id = product.documentId.value_or(QString()).trimmed();
    // Thrown inside a coroutine, so the caller meets this exception when it awaits the task.
    if (id.isEmpty()) throw BusinessError(QStringLiteral("المنتج غير محفوظ بعد"));
    co_await m_repository->updateCount(id, newCount);
}

QCoro::Task<void> InventoryProductsController::deleteProduct(QString id) {
    co_await m_repository->deleteProduct(std::move(id));
}
