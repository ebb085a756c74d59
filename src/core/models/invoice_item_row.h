#pragma once

#include "models/cart_item_model.h"

#include <QString>

#include <optional>

// One cart line as an invoice stores it (v2_invoice_items), the same on the
// device, in the upload payload and on the server: machine and wallet lines
// carry their cash as the price and a wallet line its balance change as the
// quantity.
struct InvoiceItemRow {
    std::optional<QString> productId;
    QString name;
    QString category;
    double quantity = 0;
    double priceBuy = 0;
    double priceSell = 0;
    double subtotal = 0;
    std::optional<QString> pricingTier;
    std::optional<QString> actionType;
    std::optional<QString> originalItemId; // a return's line: the line it takes back

    static InvoiceItemRow of(const CartItemModel& line);
    // The cart line as the invoice keeps it: its product id trimmed, and a
    // wallet line with its signed cash as the price and its balance change as
    // the quantity.
    static CartItemModel storedLine(const CartItemModel& line);
    // The row id of line `index` of an invoice: "<invoiceId>_<index>".
    static QString idFor(const QString& invoiceId, int index);

    // A wallet line takes cash out (a withdrawal) rather than paying it in.
    static bool isWalletWithdrawal(const CartItemModel& line);
    // A machine or wallet line: it moves a balance and cash, not goods.
    static bool isBalanceLine(const CartItemModel& line);
    // How a receipt or a record names the balance a machine or wallet line
    // moved, beside its cash: "الرصيد المرسل: 50.00" for a machine,
    // "قيمة الرصيد: 200.00" for a wallet (the amount unsigned). Such a line
    // counts once at its cash: its balance is no count of units.
    static QString balanceText(const QString& category, double balance);
};
