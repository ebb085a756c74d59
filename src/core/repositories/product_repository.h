#pragma once

#include "models/product_category_totals.h"
#include "operations/local_product_backend.h"

#include <QSet>

#include <memory>

// The screens' entry to the catalogue: picks the permissions an edit needs by
// comparing it with the stored product and enforces the wholesale-price rule.
class ProductRepository {
public:
    virtual ~ProductRepository() = default;
    explicit ProductRepository(std::shared_ptr<LocalProductBackend> backend) : m_backend(std::move(backend)) {}

    virtual void watchProductsForUser(QObject* context, ProductBackend::Sink sink);
    virtual void watchProductRowsForUser(QObject* context, ProductBackend::RowsSink sink);
    // The saved shop's visible products as the watch lists them first, read once.
    virtual QCoro::Task<QList<ProductModel>> productsForUser();
    // The saved shop's visible products filed under exactly `categoryName`, newest first, live.
    virtual void watchCategoryProductsForUser(QObject* context, QString categoryName, ProductBackend::Sink sink);
    // The saved shop's totals per stored category name, live.
    virtual void watchCategoryTotalsForUser(QObject* context,
                                            std::function<void(const QList<ProductCategoryTotals>&)> sink);
    // The saved shop's visible products whose category `sameCategory` accepts,
    // newest first; reads those categories' rows only, not the whole catalogue.
    virtual QCoro::Task<QList<ProductModel>> productsInCategory(std::function<bool(const QString&)> sameCategory);
    // The classifications of those products, each stored value once, in the order they first appear.
    virtual QCoro::Task<QStringList> classificationsInCategory(std::function<bool(const QString&)> sameCategory);
    virtual QCoro::Task<QString> upsertProduct(QString docId, ProductModel product);
    virtual QCoro::Task<void> deleteProduct(QString docId);
    // A stocktaking: only the count changes ("inventory.count" when it differs
    // from the stored one); every other field stays as stored now.
    virtual QCoro::Task<void> updateCount(QString docId, double count);

    // A new internal purchase code, "200" and ten digits from the clock, that
    // no product of the shop (deleted ones included) and none of `cartCodes` holds.
    virtual QCoro::Task<QString> freePurchaseBarcode(QSet<QString> cartCodes);

    // The rights a save of `product` under `docId` needs (what it changes of
    // the stored product) and the wholesale-price rule; throws when refused.
    // `keepsCount`: the save leaves the stored count as it is.
    static void checkSave(const QString& shopId, const QString& docId, ProductModel product, bool keepsCount = false);

    const std::shared_ptr<LocalProductBackend>& backend() const { return m_backend; }

private:
    std::shared_ptr<LocalProductBackend> m_backend;
};
