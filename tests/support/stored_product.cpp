/*
 * Puts a product into the local store under a newly generated UUID and returns the model with the
 * id the store gave back.
 */
#include "support/stored_product.h"

#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"

ProductModel storeLocalProduct(const QString& shopId, const QString& name, const QString& category, double price,
                               double count, const QString& barcode) {
    ProductModel product;
    product.name = name;
    product.categoryName = category;
    product.priceBuy = price / 2;
    product.priceSell = price;
    product.count = count;
    // An empty barcode leaves the model's own default in place, so no empty code is assigned.
    if (!barcode.isEmpty()) product.barcode = barcode;
    const QString id = LocalOutboxService::instance().generateUuidV4();
    product.documentId = LocalProductStore::instance()
                             .upsertLocal(shopId, QStringLiteral("dev-0"), QStringLiteral("op-0"), id, product)
                             .id;
    return product;
}
