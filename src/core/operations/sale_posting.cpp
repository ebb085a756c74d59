/*
 * Works out what an invoice does to the books: its stored item rows, the stock, machine and wallet
 * changes, the cash moves and the customer's debt or credit. Lines are split into goods and
 * non-goods. Non-goods lines are booked at their full amount and the goods share what is left of
 * the paid money, so the cash entries together match what was paid. The caller tries to place the
 * cash moves on accounts and then asks drawerRows for what remains with the drawer.
 */
#include "operations/sale_posting.h"

#include "money/money.h"

#include <algorithm>
#include <cmath>

namespace SalePosting {

namespace {
const QString kCashCustomer = QStringLiteral("عميل نقدي");

QString trimmedOr(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }
QString productId(const CartItemModel& line) { return trimmedOr(line.product.documentId); }
bool isCashLineCategory(const QString& category) {
    return category == QLatin1String("pos") || category == QLatin1String("wallets");
}
// Balance top-up, cash deposit and cash withdrawal. A line with one of these actions is not goods
// even when it has a product id.
bool isCashAction(const QString& action) {
    return action == QStringLiteral("شحن_رصيد") || action == QStringLiteral("إيداع_كاش") ||
           action == QStringLiteral("سحب_كاش");
}
QString saleTitle(double amount, const QString& number) {
    return (amount >= 0 ? QStringLiteral("تحصيل بيع فاتورة #") : QStringLiteral("صرف من فاتورة #")) + number;
}

// The goods take what the non-goods lines leave of the paid amount, shared by
// line value, so money left on credit always lands on the goods.
void addGoodsCash(Plan& plan, const InvoiceModel& invoice) {
    double nonGoods = 0;
    QList<int> goods;
    for (int i = 0; i < invoice.items.size(); ++i) {
        if (isGoodsSale(invoice.items[i]))
            goods << i;
        else
            nonGoods += lineTotal(invoice.items[i]);
    }
    // Example: goods of 60 and 40, a service line of 20 and 100 paid leave 80 for the goods, split
    // into 48 and 32. The 20 left unpaid thus falls on the goods. The result is negative when
    // non-goods lines exceed the paid amount.
    const double goodsCash = invoice.paidAmount - nonGoods;
    if (Money::isZero(goodsCash)) return;
    double goodsValue = 0;
    for (int i : goods) goodsValue += std::abs(lineTotal(invoice.items[i]));
    // With no goods, or goods worth nothing, there is nothing to share by and the division below
    // would be by zero, so the amount goes straight to the drawer.
    if (goods.isEmpty() || goodsValue <= Money::kTolerance) {
        plan.drawerCash = goodsCash;
        return;
    }
    for (int i = 0; i < goods.size(); ++i) {
        const double share = std::abs(lineTotal(invoice.items[goods[i]])) / goodsValue * goodsCash;
        if (Money::isZero(share)) continue;
        const QString category = invoice.items[goods[i]].product.categoryName.trimmed();
        CashMove move;
        move.line = goods[i];
        move.row = {treasuryDocId(plan.invoiceDocId, QStringLiteral("category_%1").arg(i)), share,
                    saleTitle(share, plan.invoiceNumber),
                    QStringLiteral("invoice_id: ") + plan.invoiceDocId + QStringLiteral(" | category: ") + category};
        move.source = TreasurySource{QStringLiteral("category"), category, std::nullopt};
        // If no account takes this share, drawerRows adds it to the common drawer row instead of
        // listing it alone.
        move.joinsDrawer = true;
        plan.cashMoves << move;
    }
}

// Every non-goods line is booked in full: on its machine's or wallet's
// account when linked, else as its own drawer row.
void addLineCash(Plan& plan, const InvoiceModel& invoice) {
    for (int i = 0; i < invoice.items.size(); ++i) {
        const CartItemModel& line = invoice.items[i];
        if (isGoodsSale(line)) continue;
        const double cash = lineTotal(line);
        if (Money::isZero(cash)) continue;
        CashMove move;
        move.line = i;
        // The "item_" ids use the invoice position and cannot clash with the "category_" ids of
        // the goods.
        move.row = {
            treasuryDocId(plan.invoiceDocId, QStringLiteral("item_%1").arg(i)), cash,
            (cash >= 0 ? QStringLiteral("عملية إضافية: ") : QStringLiteral("صرف: ")) + line.product.name,
            QStringLiteral("فاتورة #") + plan.invoiceNumber + QStringLiteral(" | invoice_id: ") + plan.invoiceDocId};
        const QString& category = line.product.categoryName;
        const QString type = category == QLatin1String("pos")       ? QStringLiteral("machine")
                             : category == QLatin1String("wallets") ? QStringLiteral("wallet")
                                                                    : QString();
        // An account needs a name to be linked. Without one the move keeps no source, though its
        // amount is still booked.
        if (!type.isEmpty() && !line.product.name.trimmed().isEmpty()) {
            const QString id = productId(line);
            move.source = TreasurySource{type, line.product.name.trimmed(),
                                         id.isEmpty() ? std::nullopt : std::optional<QString>(id)};
        }
        plan.cashMoves << move;
    }
}

void addDebt(Plan& plan, const InvoiceModel& invoice) {
    if (invoice.invoiceType != QLatin1String("SALE")) return;
    const QString name = trimmedOr(invoice.customerName);
    if (name.isEmpty() || name == kCashCustomer) return;
    const double total = std::abs(invoice.totalAmount);
    // On a negative invoice both sides are compared by size: total -50 and paid -50 give 50
    // against 50, so nothing counts as overpaid.
    const double paid = invoice.totalAmount >= 0 ? invoice.paidAmount : std::abs(invoice.paidAmount);
    // Example: total 100, paid 120 and no debt leave 20 to the customer's credit. Total 100, paid
    // 60 and debt 40 give a row of 40 against the customer. A recorded debt takes precedence over
    // an overpayment.
    const double overpaid = std::max(paid - total, 0.0);
    const bool owes = invoice.debtAmount > Money::kTolerance;
    const bool owed = invoice.debtAmount < -Money::kTolerance;
    plan.needsCustomer = owes || owed || overpaid > Money::kTolerance;
    if (!plan.needsCustomer) return;
    // Money handed over beyond the invoice is the customer's when no debt says otherwise.
    plan.debt = DebtRow{
        plan.invoiceDocId + (owes ? QStringLiteral("_sale_debt_balance") : QStringLiteral("_sale_credit_balance")),
        QStringLiteral("فاتورة بيع آجل"),
        owes ? QStringLiteral("عليه") : QStringLiteral("له"),
        owes || owed ? std::abs(invoice.debtAmount) : overpaid,
        name,
        invoice.customerPhone,
        (owes ? QStringLiteral("متبقي من فاتورة #") : QStringLiteral("متبقي للعميل من فاتورة #")) + plan.invoiceNumber,
    };
}
} // namespace

QString BalanceDelta::kindName() const {
    switch (kind) {
    case Kind::Product:
        return QStringLiteral("product");
    case Kind::Machine:
        return QStringLiteral("machine");
    case Kind::Wallet:
        return QStringLiteral("wallet");
    }
    return {};
}

// A row stores one signed amount, and type and size split it for storage: -30 becomes OUT and 30.
QString TreasuryRow::type() const { return amount >= 0 ? QStringLiteral("IN") : QStringLiteral("OUT"); }
double TreasuryRow::size() const { return std::abs(amount); }

// Flags match the cash moves by index, and missing ones read as not routed. Example: goods shares
// of 48 and 32 with the second routed, and an unrouted service line of 20, give a drawer row of 48
// followed by a row of 20.
QList<TreasuryRow> Plan::drawerRows(const QList<bool>& routed) const {
    QList<TreasuryRow> rows;
    double drawer = drawerCash;
    for (int i = 0; i < cashMoves.size(); ++i) {
        if (routed.value(i)) continue;
        if (cashMoves[i].joinsDrawer)
            drawer += cashMoves[i].row.amount;
        else
            rows << cashMoves[i].row;
    }
    if (!Money::isZero(drawer))
        rows.prepend(TreasuryRow{treasuryDocId(invoiceDocId, QStringLiteral("drawer")), drawer,
                                 saleTitle(drawer, invoiceNumber), QStringLiteral("invoice_id: ") + invoiceDocId});
    return rows;
}

Plan plan(const InvoiceModel& invoice, const QString& invoiceDocId) {
    Plan plan;
    // The id and number must be set before the cash and debt helpers run, as they build their row
    // ids and texts from them.
    plan.invoiceDocId = invoiceDocId;
    plan.invoiceNumber = invoice.id;
    for (int i = 0; i < invoice.items.size(); ++i) {
        const CartItemModel& line = invoice.items[i];
        plan.items << InvoiceItemRow::of(line);
        const QString id = productId(line);
        // A line without a product id has no balance to change, but it keeps its item row and
        // still takes part in the cash.
        if (id.isEmpty()) continue;
        if (isGoodsSale(line))
            plan.deltas << BalanceDelta{i, BalanceDelta::Kind::Product, id, -line.quantity};
        else if (line.product.categoryName == QLatin1String("pos"))
            plan.deltas << BalanceDelta{i, BalanceDelta::Kind::Machine, id, -line.quantity};
        else if (line.product.categoryName == QLatin1String("wallets")) {
            const double delta = walletBalanceDelta(line);
            // The last value is the wallet's use, counted when money leaves it: a change of -100
            // uses 100, a change of +100 uses 0.
            plan.deltas << BalanceDelta{i, BalanceDelta::Kind::Wallet, id, delta, std::max(-delta, 0.0)};
        }
    }
    addGoodsCash(plan, invoice);
    addLineCash(plan, invoice);
    addDebt(plan, invoice);
    return plan;
}

// A line needs a product id to be goods; one without it is booked as its own cash move instead of
// sharing the goods' cash.
bool isGoodsSale(const CartItemModel& line) {
    if (isCashLineCategory(line.product.categoryName.trimmed())) return false;
    if (isCashAction(trimmedOr(line.actionType))) return false;
    return !productId(line).isEmpty();
}

// For machine and wallet lines the sell price is already the whole amount: price 205 with quantity
// 200 is 205, while goods at 20 with quantity 3 make 60.
double lineTotal(const CartItemModel& line) {
    if (isCashLineCategory(line.product.categoryName)) return line.product.priceSell;
    return line.product.priceSell * line.quantity;
}

double walletBalanceDelta(const CartItemModel& line) {
    // A quantity beyond one piece either way is itself the signed change and is returned as it
    // stands. Otherwise the buy price gives the size.
    if (std::abs(line.quantity) > 1) return line.quantity;
    const double amount = std::abs(line.product.priceBuy);
    // A negative price marks a withdrawal even without the action text. Quantity 1 with buy price
    // 100 and sell price 105 gives -100; the same line with the withdrawal action gives 100.
    const bool deposit = line.actionType.value_or(QString()) != QStringLiteral("سحب_كاش") &&
                         line.product.priceSell >= 0 && line.product.priceBuy >= 0;
    return deposit ? -amount : amount;
}

QString treasuryDocId(const QString& invoiceDocId, const QString& key) {
    // Letters, digits and '-' are kept; every run of other characters and
    // underscores becomes one '_'. Read in one pass: a sale names several rows.
    QString id = invoiceDocId + QStringLiteral("_treasury_");
    // The start is remembered because the prefix itself ends in '_': without it, a key that begins
    // with another character would lose its first '_'. The key "_a" therefore ends as
    // "_treasury__a". Letters outside A to Z count as other characters, so a key wholly in Arabic
    // shrinks to one '_'.
    const qsizetype start = id.size();
    for (const QChar c : key.trimmed()) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-')
            id += c;
        else if (id.size() == start || id.back() != u'_')
            id += u'_';
    }
    return id;
}

} // namespace SalePosting
