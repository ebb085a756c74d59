#pragma once

#include "models/product_model.h"
#include "operations/product_backend.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

class ProductRepository;

// The one way the category products page and its dialogs read and write
// catalogue products; the rules live in the repository behind it.
class InventoryProductsController : public QObject {
    Q_OBJECT
public:
    explicit InventoryProductsController(std::shared_ptr<ProductRepository> repository, QObject* parent = nullptr);

    // The live products of one category (its name matched exactly), now and
    // after every change, while `context` lives.
    void watchCategoryProducts(QObject* context, const QString& categoryName, ProductBackend::Sink sink);
    // Stores `product` under the trimmed id (a new id when blank); the id it was
    // stored under (a revived deleted product keeps its own).
    QCoro::Task<QString> saveProduct(std::optional<QString> id, ProductModel product);
    // A stocktaking: writes only the count of the stored product, whatever
    // the other fields of `product` (read from a list that may be stale) say.
    QCoro::Task<void> updateCount(ProductModel product, double newCount);
    QCoro::Task<void> deleteProduct(QString id);

private:
    std::shared_ptr<ProductRepository> m_repository;
};
