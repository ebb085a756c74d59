#pragma once

#include "models/product_model.h"

#include <QString>

// A product written to the local store as the app writes one, with a fresh
// document id; half its price is its purchase cost.
ProductModel storeLocalProduct(const QString& shopId, const QString& name, const QString& category, double price,
                               double count, const QString& barcode = QString());
