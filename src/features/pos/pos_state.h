#pragma once

#include "models/cart_item_model.h"

#include <QList>
#include <QString>

#include <optional>

// The cart of the sales screen at one moment; replaced whole on every change.
struct PosState {
    QList<CartItemModel> items;
    bool isSaving = false;
    std::optional<QString> errorMessage;

    // Machine and wallet lines count their price alone, other lines price x quantity.
    static double lineSellValue(const CartItemModel& line);
    double totalSell() const;
    // Wallet lines count their wallet amount, other lines cost x quantity.
    double totalBuyWholesale() const;
};
