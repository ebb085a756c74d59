#pragma once

#include "operations/local_product_backend.h"

#include <memory>

// The screens' entry to the catalogue: picks the permissions an edit needs by
// comparing it with the stored product and enforces the wholesale-price rule.
class ProductRepository {
public:
    explicit ProductRepository(std::shared_ptr<LocalProductBackend> backend) : m_backend(std::move(backend)) {}

    void watchProductsForUser(QObject* context, ProductBackend::Sink sink);
    void watchProductRowsForUser(QObject* context, ProductBackend::RowsSink sink);
    QCoro::Task<QString> upsertProduct(QString docId, ProductModel product);
    QCoro::Task<void> deleteProduct(QString docId);

    const std::shared_ptr<LocalProductBackend>& backend() const { return m_backend; }

private:
    std::shared_ptr<LocalProductBackend> m_backend;
};
