/*
 * Adds up the cart's lines into a selling total and a cost total, with rules of their own for
 * machine and wallet lines; an empty cart gives 0.
 */
#include "features/pos/pos_state.h"

#include <cmath>

double PosState::lineSellValue(const CartItemModel& line) {
    const QString& category = line.product.categoryName;
    // A machine line with price 50 and quantity 45 counts 50, not 2250.
    if (category == QLatin1String("pos") || category == QLatin1String("wallets")) return line.product.priceSell;
    return line.product.priceSell * line.quantity;
}

double PosState::totalSell() const {
    double total = 0;
    for (const CartItemModel& line : items) total += lineSellValue(line);
    return total;
}

double PosState::totalBuyWholesale() const {
    double total = 0;
    for (const CartItemModel& line : items)
        total += line.product.categoryName == QLatin1String("wallets") ? std::abs(line.quantity)
                                                                       : line.product.priceBuy * line.quantity;
    return total;
}
