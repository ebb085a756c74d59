/*
 * Turns cart lines into invoice rows, choosing among machine, wallet and ordinary lines by the
 * product's category name. Machine and wallet rows carry a cash amount as both price and subtotal,
 * while ordinary rows multiply price by quantity. For wallets the withdrawal test sets the label
 * and the signs. storedLine() takes its wallet figures from of(), which keeps the stored line and
 * the row in agreement.
 */
#include "models/invoice_item_row.h"

#include "money/money.h"

#include "utils/invoice_text_sanitizer.h"

#include <cmath>

namespace {
bool isMachineLine(const CartItemModel& line) { return line.product.categoryName == QLatin1String("pos"); }
bool isWalletLine(const CartItemModel& line) { return line.product.categoryName == QLatin1String("wallets"); }

QString displayName(const CartItemModel& line) {
    const QString name = line.product.name.trimmed();
    if (!isWalletLine(line)) return name;
    const QString base = InvoiceTextSanitizer::walletBaseName(name);
    const QString label = InvoiceItemRow::isWalletWithdrawal(line) ? QStringLiteral("سحب") : QStringLiteral("إيداع");
    return base.isEmpty() ? label : base + QStringLiteral(" - ") + label;
}

// Machine lines carry the cash taken; a small price on many units is a per-unit fee.
double machineCash(const CartItemModel& line) {
    const double sell = std::abs(line.product.priceSell);
    // A price of 2 on 50 units gives 100, while 500 on 2 units stays 500; a price of exactly 3
    // still counts as a fee.
    if (std::abs(line.quantity) > 1 && sell <= 3) return sell * line.quantity;
    return sell;
}

double walletCash(const CartItemModel& line) {
    const double cash = std::abs(line.product.priceSell);
    return InvoiceItemRow::isWalletWithdrawal(line) ? -cash : cash;
}
} // namespace

bool InvoiceItemRow::isBalanceLine(const CartItemModel& line) { return isMachineLine(line) || isWalletLine(line); }

QString InvoiceItemRow::balanceText(const QString& category, double balance) {
    const QString label = category.trimmed() == QLatin1String("wallets") ? QStringLiteral("قيمة الرصيد: ")
                                                                         : QStringLiteral("الرصيد المرسل: ");
    return label + Money::centsText(std::abs(balance));
}

bool InvoiceItemRow::isWalletWithdrawal(const CartItemModel& line) {
    // Any one sign suffices. storedLine() writes a withdrawal's cash as negative, so a stored line
    // with nonzero cash is still recognised by its price alone.
    return line.actionType.value_or(QString()) == QStringLiteral("سحب_كاش") || line.product.priceSell < 0 ||
           line.product.priceBuy < 0;
}

InvoiceItemRow InvoiceItemRow::of(const CartItemModel& line) {
    InvoiceItemRow row;
    const QString productId = line.product.documentId.value_or(QString()).trimmed();
    if (!productId.isEmpty()) row.productId = productId;
    row.name = displayName(line);
    row.category = line.invoiceCategory();
    row.priceBuy = line.product.priceBuy;
    row.quantity = line.quantity;
    if (isMachineLine(line)) {
        row.priceSell = machineCash(line);
        row.subtotal = row.priceSell;
    } else if (isWalletLine(line)) {
        row.priceSell = walletCash(line);
        row.subtotal = row.priceSell;
        // A quantity of at most one unit is replaced by the size of priceBuy, signed opposite to
        // the cash: with priceBuy 100, a withdrawal gives 100 and a deposit -100. Larger
        // quantities are kept.
        if (std::abs(line.quantity) <= 1) {
            const double change = std::abs(line.product.priceBuy);
            row.quantity = isWalletWithdrawal(line) ? change : -change;
        }
    } else {
        row.priceSell = line.product.priceSell;
        row.subtotal = line.product.priceSell * line.quantity;
    }
    row.pricingTier = line.pricingTier;
    row.actionType = line.actionType;
    row.originalItemId = line.originalItemId;
    return row;
}

CartItemModel InvoiceItemRow::storedLine(const CartItemModel& line) {
    CartItemModel stored = line;
    const QString productId = line.product.documentId.value_or(QString()).trimmed();
    // A blank id becomes no id, matching of().
    stored.product.documentId = productId.isEmpty() ? std::nullopt : std::optional<QString>(productId);
    if (isWalletLine(line)) {
        const InvoiceItemRow row = of(line);
        stored.product.priceSell = row.priceSell;
        stored.quantity = row.quantity;
    }
    return stored;
}

// The id depends on position: invoice "A" at index 0 gives "A_0", so reordering lines changes
// their ids.
QString InvoiceItemRow::idFor(const QString& invoiceId, int index) {
    return invoiceId + QLatin1Char('_') + QString::number(index);
}
