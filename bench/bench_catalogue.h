#pragma once

#include "local_db/tavlem_database_executor.h"
#include "models/product_model.h"

#include <QString>

// `count` products of `shopId` in 50 categories, each with a barcode "62<8 digits>"
// and stock enough for any number of sales; the caller's transaction holds them.
inline void insertBenchProducts(TavlemDatabaseExecutor& db, const QString& shopId, int count) {
    const QString now = QStringLiteral("2026-01-01T10:00:00.000");
    for (int i = 0; i < count; ++i)
        db.execute(
            QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, "
                           "price_buy, price_sell, count, barcode, created_at, updated_at) "
                           "VALUES (?, ?, ?, ?, ?, 5, 10, 1000000, ?, ?, ?)"),
            {QStringLiteral("p%1").arg(i), shopId, QStringLiteral("p%1").arg(i), QStringLiteral("Product %1").arg(i),
             QStringLiteral("Cat %1").arg(i % 50), QStringLiteral("62%1").arg(i, 8, 10, QLatin1Char('0')), now, now});
}

// The cart line of the `i`th product insertBenchProducts wrote.
inline ProductModel benchProduct(int i) {
    ProductModel p;
    p.documentId = QStringLiteral("p%1").arg(i);
    p.name = QStringLiteral("Product %1").arg(i);
    p.categoryName = QStringLiteral("Cat %1").arg(i % 50);
    p.priceBuy = 5;
    p.priceSell = 10;
    return p;
}
