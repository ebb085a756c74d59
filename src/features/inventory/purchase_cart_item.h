#pragma once

#include "operations/purchase_posting.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// One line of the purchase cart: a product bought from the supplier, new or
// taken from the catalogue, with the number of barcode labels to print.
struct PurchaseCartItem {
    QString name;
    QString categoryName;
    std::optional<QString> classificationName;
    std::optional<QString> groupName; // none whenever the classification is none
    double count = 0;
    double priceBuy = 0;
    double priceSell = 0;
    std::optional<double> priceWholesale;
    QString barcode;
    std::optional<QString> existingProductId;
    double existingMainCount = 0;
    bool needsPrinting = true;
    int printCount = 0;

    double total() const { return priceBuy * count; }
    // The line as the purchase records it (the product under its catalogue id, when it has one).
    PurchaseLine purchaseLine(const QString& userId) const;
    // The draft's map of the line; fromDraft reads it back and throws on a
    // missing or wrongly typed key.
    QVariantMap toDraft() const;
    static PurchaseCartItem fromDraft(const QVariantMap& map);
};
