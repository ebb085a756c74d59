#pragma once

#include "models/product_model.h"

#include <QString>
#include <QVariantMap>
#include <optional>

// One line of the cart and, unchanged, of a stored invoice.
struct CartItemModel {
    ProductModel product;
    double quantity = 0.0;
    std::optional<QString> actionType;
    std::optional<QString> status;
    std::optional<QString> pricingTier; // "retail" or "wholesale"
    // On a return's line: the row id of the sold or bought line it takes back.
    std::optional<QString> originalItemId;

    // Reads the nested form, a flat invoice-item row, or a mixture of both.
    static CartItemModel fromMap(const QVariantMap& map);
    QVariantMap toMap() const;

    // The category stored with the line in an invoice item row.
    QString invoiceCategory() const;
};
