/*
 * Turns a request to take back a sale, a purchase or an expense into a plan of book entries: the
 * return invoice, stock and balance changes, and a refund in cash or on an account. The sale and
 * purchase builders filter the lines first, then settle the total, the refund method and the
 * shared invoice header, and last add the entries of the kept lines. The plan is plain data and
 * nothing is stored here. Its drawer row is worked out later, once it is known which cash moves
 * found an account. Stored payloads are rebuilt into requests and go through the same builders.
 */
#include "operations/return_posting.h"

#include "money/money.h"
#include "utils/invoice_text_sanitizer.h"
#include "utils/tavlem_types.h"

#include <QRegularExpression>

namespace {
const QString kCash = QStringLiteral("نقدًا");
using ReturnPosting::kDamagedCategory;

// The sell price is passed apart from the line because a purchase return stores its buy price
// there, so that quantity times the stored price adds up to the invoice total. A damaged line
// gives up its own category for the damaged one. Empty ids leave their fields unset instead of
// storing an empty text.
CartItemModel storedLine(const ReturnLine& line, double sellPrice) {
    CartItemModel item;
    if (!line.productId.isEmpty()) item.product.documentId = line.productId;
    item.product.name = line.name;
    item.product.categoryName = line.damaged ? kDamagedCategory : line.category;
    item.product.priceBuy = line.priceBuy;
    item.product.priceSell = sellPrice;
    item.quantity = line.quantity;
    item.pricingTier = line.pricingTier;
    if (!line.originalItemId.isEmpty()) item.originalItemId = line.originalItemId;
    return item;
}

// A present value's text; "" when absent or null.
QString textOf(const QVariantMap& payload, const char* key) {
    const QVariant value = payload.value(QLatin1String(key));
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

// The total goes wholly to one side: 80 in cash gives paid 80 and debt 0, on account paid 0 and
// debt 80. The invoice's id takes the return number, while returnId stays on the plan and is the
// stem of the refund rows' ids.
ReturnPosting::Plan header(ReturnPosting::Kind kind, const QString& returnId, const QString& number,
                           const QString& type, double total, bool cash) {
    ReturnPosting::Plan plan;
    plan.kind = kind;
    plan.returnId = returnId;
    plan.invoice.id = number;
    plan.invoice.invoiceType = type;
    plan.invoice.totalAmount = total;
    plan.invoice.paidAmount = cash ? total : 0;
    plan.invoice.debtAmount = cash ? 0 : total;
    return plan;
}
} // namespace

QVariantMap ReturnLine::toMap() const {
    // A missing pricing tier is written as a null value, which fromMap reads back as no tier. The
    // line keeps its real category here even when damaged, since the condition has a key of its
    // own.
    QVariantMap item{{QStringLiteral("product_id"), productId},
                     {QStringLiteral("product_name"), name},
                     {QStringLiteral("category_name"), category},
                     {QStringLiteral("quantity"), quantity},
                     {QStringLiteral("price_buy"), priceBuy},
                     {QStringLiteral("price_sell"), priceSell},
                     {QStringLiteral("pricing_tier"), pricingTier ? QVariant(*pricingTier) : QVariant()},
                     {QStringLiteral("return_condition"), damaged ? QStringLiteral("هالك") : QStringLiteral("سليم")}};
    if (!originalItemId.isEmpty()) item.insert(QStringLiteral("original_item_id"), originalItemId);
    return item;
}

ReturnLine ReturnLine::fromMap(const QVariantMap& item) {
    ReturnLine line;
    line.productId = item.value(QStringLiteral("product_id")).toString().trimmed();
    line.name = item.value(QStringLiteral("product_name")).toString();
    line.category = item.value(QStringLiteral("category_name")).toString();
    line.quantity = Money::readNumber(item.value(QStringLiteral("quantity")));
    line.priceBuy = Money::readNumber(item.value(QStringLiteral("price_buy")));
    line.priceSell = Money::readNumber(item.value(QStringLiteral("price_sell")));
    const QVariant tier = item.value(QStringLiteral("pricing_tier"));
    if (tier.isValid() && !tier.isNull()) line.pricingTier = tier.toString();
    // The condition may sit under "status" instead; that key is consulted when "return_condition"
    // is absent or null.
    QVariant condition = item.value(QStringLiteral("return_condition"));
    if (!condition.isValid() || condition.isNull()) condition = item.value(QStringLiteral("status"));
    // Garbled text is repaired before the comparison, because it would not equal the word and a
    // damaged piece would then go back to stock. Any other text, or none, reads as undamaged.
    line.damaged = InvoiceTextSanitizer::repairKnownMojibake(condition.toString()).trimmed() == QStringLiteral("هالك");
    line.originalItemId = item.value(QStringLiteral("original_item_id")).toString().trimmed();
    return line;
}

namespace ReturnPosting {

// The flags match cashMoves by index, and a list that is too short reads as not routed, so that
// money falls to the drawer. With drawerCash 0, moves of 30 and 20 and flags true and false, the
// row holds 20.
std::optional<SalePosting::TreasuryRow> Plan::drawerRow(const QList<bool>& routed) const {
    double rest = drawerCash;
    for (int i = 0; i < cashMoves.size(); ++i)
        if (!routed.value(i)) rest += cashMoves.at(i).row.amount;
    // No row is made for a rest within the tolerance. A refund on account ends here too, as it
    // sets neither drawer cash nor cash moves.
    if (std::abs(rest) <= Money::kTolerance) return std::nullopt;
    return SalePosting::TreasuryRow{returnId + QStringLiteral("_cash_refund"), rest, drawerTitle, drawerNote};
}

QString refundMethod(const QString& text, Kind kind) {
    // Arabic vowel marks are stripped so that a vowelled spelling of the account word still
    // matches.
    static const QRegularExpression diacritics(QStringLiteral("[\\x{064B}-\\x{065F}]"));
    QString normal = InvoiceTextSanitizer::repairKnownMojibake(text).trimmed();
    normal.remove(diacritics);
    // Text without the account word, empty text included, means cash. Returning one of three fixed
    // texts lets the builders compare the result with kCash by plain equality.
    if (!normal.contains(QStringLiteral("حساب"))) return kCash;
    return kind == Kind::Purchase ? QStringLiteral("حساب المورد") : QStringLiteral("حساب العميل");
}

QList<ReturnLine> keptLines(const QList<ReturnLine>& lines, Kind kind) {
    QList<ReturnLine> kept;
    for (const ReturnLine& line : lines)
        if (line.quantity > 0 && (kind == Kind::Purchase ? line.priceBuy : line.priceSell) > 0) kept << line;
    return kept;
}

QString returnMarker(const QString& originalInvoiceId) { return QStringLiteral("__RETURN_OF__:") + originalInvoiceId; }

QList<double> refundUnitPrices(const QList<SoldLine>& lines) {
    double discount = 0;
    QList<double> values;
    for (const SoldLine& line : lines) {
        const bool moneyLine = line.category == QLatin1String("wallets") || line.category == QLatin1String("pos");
        const bool extra = TavlemTypes::isExpenseAction(line.actionType);
        // The absolute value makes a discount count the same whether it was stored with a negative
        // price or a positive one.
        if (line.actionType == QStringLiteral("خصم_فاتورة")) discount += std::abs(line.unitPrice * line.quantity);
        // A line that cannot be returned gets the value 0 instead of being skipped, which keeps
        // values, shares and prices in step with the lines by index.
        values << (moneyLine || extra || line.quantity <= 0 || line.unitPrice <= 0 ? 0.0
                                                                                   : line.unitPrice * line.quantity);
    }
    // Example: a discount of 10 over 2 pieces at 30 and 1 piece at 40 gives values 60 and 40,
    // shares 6 and 4, and refunds per piece of 54 / 2 = 27 and 36.
    const QList<double> shares = Money::spread(discount, values);
    QList<double> prices;
    // The lower bound of 0 stops a discount larger than the goods from giving a negative refund.
    // Testing the value first also avoids dividing by a zero quantity.
    for (qsizetype i = 0; i < lines.size(); ++i)
        prices << (values.at(i) > 0 ? std::max(values.at(i) - shares.at(i), 0.0) / lines.at(i).quantity : 0.0);
    return prices;
}

Plan sale(const SaleReturnRequest& request, const QString& returnId, const QString& number) {
    const QList<ReturnLine> lines = keptLines(request.lines, Kind::Sale);
    double total = 0;
    for (const ReturnLine& line : lines) total += line.quantity * line.priceSell;
    const QString method = refundMethod(request.refundMethod, Kind::Sale);
    const bool cash = method == kCash;
    Plan plan = header(Kind::Sale, returnId, number, QStringLiteral("RETURN_SALE"), total, cash);
    plan.invoice.paymentMethod = method;
    plan.usageDay = request.soldOn;
    plan.invoice.customerName = request.customerName.trimmed();
    plan.invoice.customerPhone = request.customerPhone.trimmed();
    plan.invoice.note = QStringLiteral("مرتجع للفاتورة #") + request.originalDisplayId + QLatin1Char(' ') +
                        returnMarker(request.originalInvoiceId);
    for (int i = 0; i < lines.size(); ++i) {
        const ReturnLine& line = lines.at(i);
        plan.invoice.items << storedLine(line, line.priceSell);
        // Such a line stays on the invoice and in the refunded total; it just gives nothing back
        // to stock or to a balance.
        if (line.damaged || line.productId.isEmpty()) continue;
        // The category decides what is given back: a machine balance, a wallet balance or stock.
        // An empty category changes none of them. Inside this loop Kind means the balance kind,
        // not the kind of return.
        const QString category = line.category.trimmed();
        using Kind = SalePosting::BalanceDelta::Kind;
        if (category == QLatin1String("pos"))
            plan.balances << SalePosting::BalanceDelta{i, Kind::Machine, line.productId, line.quantity};
        else if (category == QLatin1String("wallets")) {
            // What went back into the wallet is given back from its use of the day it was sold.
            const double amount = line.priceBuy * line.quantity;
            // A buy price of 100 and quantity 1 add 100 to the wallet and take 100 off that day's
            // use. Without a valid sale day the use change is 0 and the balance still moves.
            plan.balances << SalePosting::BalanceDelta{i, Kind::Wallet, line.productId, amount,
                                                       request.soldOn.isValid() ? -amount : 0.0};
        } else if (!category.isEmpty())
            plan.stock << StockDelta{i, line.productId, line.quantity};
    }
    if (cash) {
        // Negative because the money leaves the drawer: a refund of 80 is stored as -80. A sale
        // return has no cash moves, so drawerRow passes this amount on unchanged.
        plan.drawerCash = -total;
        plan.drawerTitle = QStringLiteral("مرتجع بيع: ") + request.originalDisplayId;
        plan.drawerNote = QStringLiteral("مرتجع للفاتورة #") + request.originalDisplayId +
                          QStringLiteral(" | invoice_id: ") + returnId;
    } else {
        // The amount stays positive and the direction is carried by the word that puts it in the
        // customer's favour. A blank phone becomes no value instead of an empty text.
        plan.debt = SalePosting::DebtRow{returnId + QStringLiteral("_customer_refund"),
                                         QStringLiteral("مرتجع مبيعات"),
                                         QStringLiteral("له"),
                                         total,
                                         request.customerName.trimmed(),
                                         request.customerPhone.trimmed().isEmpty()
                                             ? std::nullopt
                                             : std::optional<QString>(request.customerPhone.trimmed()),
                                         QStringLiteral("مرتجع بيع للفاتورة #") + request.originalDisplayId};
    }
    return plan;
}

// Works like sale with the signs turned: goods leave the stock and money comes in. Lines are
// valued at the buy price, and cash is recorded per line against category accounts instead of as
// one drawer amount.
Plan purchase(const PurchaseReturnRequest& request, const QString& returnId, const QString& number) {
    const QList<ReturnLine> lines = keptLines(request.lines, Kind::Purchase);
    double total = 0;
    for (const ReturnLine& line : lines) total += line.quantity * line.priceBuy;
    const QString method = refundMethod(request.refundMethod, Kind::Purchase);
    const bool cash = method == kCash;
    Plan plan = header(Kind::Purchase, returnId, number, QStringLiteral("RETURN_PURCHASE"), total, cash);
    plan.invoice.paymentMethod = method;
    plan.invoice.supplierName = request.supplierName.trimmed();
    plan.invoice.note = QStringLiteral("مرتجع شراء للفاتورة #") + request.originalDisplayId + QLatin1Char(' ') +
                        returnMarker(request.originalInvoiceId);
    const QString note =
        QStringLiteral("مرتجع للفاتورة #") + request.originalDisplayId + QStringLiteral(" | invoice_id: ") + returnId;
    for (int i = 0; i < lines.size(); ++i) {
        const ReturnLine& line = lines.at(i);
        plan.invoice.items << storedLine(line, line.priceBuy);
        plan.stock << StockDelta{i, line.productId, -line.quantity};
        // On an account refund no line makes a cash move; the whole total goes into the single
        // debt row after the loop.
        if (!cash) continue;
        SalePosting::CashMove move;
        move.line = i;
        move.row = {returnId + QStringLiteral("_purchase_return_") + QString::number(i), line.quantity * line.priceBuy,
                    QStringLiteral("مرتجع شراء #") + request.originalDisplayId, note};
        move.source = SalePosting::TreasurySource{QStringLiteral("category"), line.category.trimmed(), std::nullopt};
        plan.cashMoves << move;
    }
    // drawerCash stays 0 here, so these texts matter just for moves that no account took, which
    // drawerRow adds up into one row.
    plan.drawerTitle = QStringLiteral("مرتجع شراء: ") + request.originalDisplayId;
    plan.drawerNote = note;
    // The direction word is the opposite of the one in a sale return: here the supplier owes the
    // total.
    if (!cash)
        plan.debt = SalePosting::DebtRow{returnId + QStringLiteral("_supplier_refund"),
                                         QStringLiteral("مرتجع مشتريات"),
                                         QStringLiteral("عليه"),
                                         total,
                                         request.supplierName.trimmed(),
                                         std::nullopt,
                                         QStringLiteral("مرتجع شراء للفاتورة #") + request.originalDisplayId};
    return plan;
}

// The refund is fixed as cash and the drawer amount is positive, since the spent money comes back
// in. The amount is taken as given, without the filter that sale and purchase lines pass through,
// and no stock, balance or debt is touched.
Plan expense(const ExpenseReturnRequest& request, const QString& returnId, const QString& number) {
    Plan plan = header(Kind::Expense, returnId, number, QStringLiteral("RETURN_EXPENSE"), request.amount, true);
    plan.invoice.paymentMethod = kCash;
    plan.invoice.customerName = request.customerName.trimmed();
    plan.invoice.customerPhone = request.customerPhone.trimmed();
    plan.invoice.note = QStringLiteral("مرتجع مصروف للفاتورة #") + request.originalDisplayId;
    const QString name = request.itemName.trimmed();
    ReturnLine line;
    // A blank item name gets a general label on the invoice line, while the drawer title falls
    // back to the original's display id.
    line.name = name.isEmpty() ? QStringLiteral("مرتجع مصروف") : name;
    line.category = QStringLiteral("expense_return");
    line.quantity = 1;
    line.priceSell = request.amount;
    plan.invoice.items << storedLine(line, request.amount);
    plan.drawerCash = request.amount;
    plan.drawerTitle = QStringLiteral("مرتجع مصروف: ") + (name.isEmpty() ? request.originalDisplayId : name);
    plan.drawerNote =
        QStringLiteral("مرتجع للفاتورة #") + request.originalDisplayId + QStringLiteral(" | invoice_id: ") + returnId;
    return plan;
}

Plan fromPayload(Kind kind, const QVariantMap& payload) {
    const QString returnId = textOf(payload, "return_invoice_id").trimmed();
    const QString number = textOf(payload, "return_invoice_number").trimmed();
    const QString original = textOf(payload, "original_invoice_id");
    const QString display = textOf(payload, "original_display_id");
    const QString method = textOf(payload, "refund_method");
    QList<ReturnLine> lines;
    // Elements that are not maps are passed over, so one bad entry does not stop the rest from
    // being read.
    for (const QVariant& item : payload.value(QStringLiteral("items")).toList())
        if (item.typeId() == QMetaType::QVariantMap) lines << ReturnLine::fromMap(item.toMap());
    switch (kind) {
    case Kind::Sale:
        // The braces fill the request by position. Several neighbouring fields are all text, so a
        // change in the struct's field order would still compile and put values in the wrong
        // places. A missing or unreadable "sold_on" gives an invalid date.
        return sale({textOf(payload, "customer_name"),
                     textOf(payload, "customer_phone"),
                     lines,
                     display,
                     original,
                     method,
                     {},
                     QDate::fromString(textOf(payload, "sold_on"), Qt::ISODate)},
                    returnId, number);
    case Kind::Purchase:
        return purchase({lines, display, original, method, textOf(payload, "supplier_name"), {}}, returnId, number);
    // Leaves the switch for the return below it, which also gives the function a result on every
    // path.
    case Kind::Expense:
        break;
    }
    return expense({textOf(payload, "customer_name"),
                    textOf(payload, "customer_phone"),
                    textOf(payload, "item_name"),
                    display,
                    original,
                    Money::readNumber(payload.value(QStringLiteral("amount"))),
                    {}},
                   returnId, number);
}

} // namespace ReturnPosting
