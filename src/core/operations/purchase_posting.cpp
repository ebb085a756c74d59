/*
 * Reads and writes purchase lines as payload maps, checks and normalises a purchase's money, and
 * computes its effects on cash, supplier statement and stock. The usual path runs from the
 * request's lines through invoice(), which bounds the amounts, into plan(), which derives every
 * row from that invoice and the same lines. plan() touches no storage; it only returns a value.
 * Once the cash moves have been matched to linked accounts, drawerRow() turns what is left into a
 * single drawer row. Row ids are built from line positions, so the order of the lines must stay
 * the same between rebuilds.
 */
#include "operations/purchase_posting.h"

#include "errors/tavlem_error.h"
#include "money/money.h"
#include "utils/invoice_text_sanitizer.h"

#include <cmath>

namespace {
// Tries the keys in the order given, so the order is the priority among synonyms. A null value is
// passed over like a missing one, but an empty string counts as found and ends the search. With no
// match the result is an invalid QVariant, which callers test with isValid().
QVariant first(const QVariantMap& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QVariant value = map.value(QString::fromLatin1(key));
        if (value.isValid() && !value.isNull()) return value;
    }
    return {};
}

QString firstText(const QVariantMap& map, std::initializer_list<const char*> keys) {
    return first(map, keys).toString().trimmed();
}

QString quantityText(double quantity) { return Money::compactText(quantity); }

// Joins the parts with " - ", leaving out a blank category and a quantity of 1 or of 0 and less.
// Invoice 12 with one "Tea" in category "Drinks" reads "فاتورة شراء #12 - Tea - Drinks". A blank
// name gets a general text, so the line can still be described.
QString statementNote(const QString& number, const PurchaseLine& line) {
    QStringList parts;
    const QString name = line.product.name.trimmed();
    parts << (name.isEmpty() ? QStringLiteral("منتج من الفاتورة") : name);
    if (line.quantity > 0 && line.quantity != 1) parts << QStringLiteral("عدد ") + quantityText(line.quantity);
    const QString category = line.product.categoryName.trimmed();
    if (!category.isEmpty()) parts << category;
    return QStringLiteral("فاتورة شراء #") + number + QStringLiteral(" - ") + parts.join(QStringLiteral(" - "));
}
} // namespace

// A given line total wins over the price, even when it is 0. At price 5 and quantity 3 the line is
// worth 15, but 14 if lineTotal says 14.
double PurchaseLine::total() const { return lineTotal.value_or(product.priceBuy * quantity); }

CartItemModel PurchaseLine::cartItem() const {
    CartItemModel line;
    line.product = product;
    // The product's own count is cleared in the copy, so the bought amount is held by the item's
    // quantity alone.
    line.product.count = 0;
    line.quantity = quantity;
    return line;
}

// Quantity and buying price are each written under two names. lineTotal is the worked-out total,
// so a line read back through fromMap has a fixed total even if it had none before. Unset optional
// fields are left out rather than written empty, which lets fromMap leave them unset.
QVariantMap PurchaseLine::toMap() const {
    QVariantMap item{{QStringLiteral("name"), product.name},
                     {QStringLiteral("categoryName"), product.categoryName},
                     {QStringLiteral("priceBuy"), product.priceBuy},
                     {QStringLiteral("priceSell"), product.priceSell},
                     {QStringLiteral("count"), quantity},
                     {QStringLiteral("qty"), quantity},
                     {QStringLiteral("unitPrice"), product.priceBuy},
                     {QStringLiteral("lineTotal"), total()}};
    if (product.documentId) item.insert(QStringLiteral("product_id"), *product.documentId);
    if (product.classificationName) item.insert(QStringLiteral("classificationName"), *product.classificationName);
    if (product.groupName) item.insert(QStringLiteral("groupName"), *product.groupName);
    if (product.priceWholesale) item.insert(QStringLiteral("priceWholesale"), *product.priceWholesale);
    if (product.barcode) item.insert(QStringLiteral("barcode"), *product.barcode);
    return item;
}

// Accepts fields on the item itself, as toMap writes them, or inside a nested "product" map.
// Without that map, nested is empty and its lookups simply find nothing.
PurchaseLine PurchaseLine::fromMap(const QVariantMap& item) {
    const QVariantMap nested = item.value(QStringLiteral("product")).toMap();
    PurchaseLine line;
    ProductModel& product = line.product;
    // The item's own id comes first; the nested one is used only when that is blank.
    const QString id = firstText(item, {"product_id"}).isEmpty()
                           ? first(nested, {"documentId", "id"}).toString().trimmed()
                           : firstText(item, {"product_id"});
    // A blank id leaves documentId unset, and plan() then makes no stock change for the line.
    if (!id.isEmpty()) product.documentId = id;
    product.name = firstText(item, {"product_name", "name"});
    if (product.name.isEmpty()) product.name = first(nested, {"name", "product_name"}).toString().trimmed();
    product.categoryName = firstText(item, {"category_name", "categoryName", "category"});
    if (product.categoryName.isEmpty())
        product.categoryName = first(nested, {"category_name", "categoryName"}).toString().trimmed();
    // From here through the prices the nested product is asked first and the item second, the
    // reverse of id, name and category above.
    const QVariant classification = first(nested, {"classificationName", "classification_name"}).isValid()
                                        ? first(nested, {"classificationName", "classification_name"})
                                        : first(item, {"classification_name", "classificationName"});
    if (classification.isValid()) product.classificationName = classification.toString();
    const QVariant group = first(nested, {"groupName", "group_name"}).isValid()
                               ? first(nested, {"groupName", "group_name"})
                               : first(item, {"group_name", "groupName"});
    if (group.isValid()) product.groupName = group.toString();
    QVariant buy = first(nested, {"priceBuy", "price_buy"});
    // unitPrice comes last among the synonyms, so a named buying price wins over it.
    if (!buy.isValid()) buy = first(item, {"priceBuy", "price_buy", "unitPrice"});
    product.priceBuy = Money::readNumber(buy);
    QVariant sell = first(nested, {"priceSell", "price_sell"});
    if (!sell.isValid()) sell = first(item, {"priceSell", "price_sell", "unitPrice"});
    // Without any selling price the buying price stands in. An item with only unitPrice 5 gets 5
    // for both, because unitPrice is a fallback for each.
    product.priceSell = sell.isValid() ? Money::readNumber(sell) : product.priceBuy;
    const QVariant wholesale = first(item, {"priceWholesale", "price_wholesale"});
    if (wholesale.isValid()) product.priceWholesale = Money::readNumber(wholesale);
    const QString barcode = firstText(item, {"barcode"});
    if (!barcode.isEmpty()) product.barcode = barcode;
    const QVariant quantity = first(item, {"quantity", "qty", "count"});
    // Only a missing quantity becomes 1; a stored value is read as it is.
    line.quantity = quantity.isValid() ? Money::readNumber(quantity) : 1;
    const QVariant total = first(item, {"subtotal", "lineTotal", "line_total"});
    // Without a stored total the field stays unset, and total() goes back to price times quantity.
    if (total.isValid()) line.lineTotal = Money::readNumber(total);
    return line;
}

double PurchaseRequest::total() const {
    double sum = 0;
    for (const PurchaseLine& line : lines) sum += line.total();
    return sum;
}

void PurchaseRequest::checkPaymentAddsUp() const {
    const double worth = total();
    // Infinity would pass the >= 0 tests, hence the finite checks. For a total of 100, paid 60
    // with debt 40 passes, while paid 60 with debt 30 throws.
    const bool addsUp = std::isfinite(paidAmount) && std::isfinite(debtAmount) && paidAmount >= 0 && debtAmount >= 0 &&
                        Money::isSettled(paidAmount + debtAmount - worth);
    if (!addsUp)
        throw InvalidArgumentError(
            QStringLiteral("المدفوع + المتبقي يجب أن يساوي الإجمالي (%1)").arg(Money::text(worth)));
}

InvoiceModel PurchaseRequest::invoice() const {
    InvoiceModel invoice;
    invoice.invoiceType = QStringLiteral("PURCHASE");
    invoice.userId = context.shopId;
    invoice.supplierName = supplierName;
    // The floor at 0 also keeps the clamp below valid, since std::clamp needs its upper bound not
    // to be under its lower one.
    const double worth = std::max(total(), 0.0);
    const double paid = std::clamp(paidAmount, 0.0, worth);
    invoice.totalAmount = worth;
    invoice.paidAmount = paid;
    // Debt is raised to cover what is unpaid but never lowered. For a worth of 100, paid 30 and
    // debt 50 store a debt of 70, while paid 30 and debt 90 keep 90.
    invoice.debtAmount = std::max(debtAmount, worth - paid);
    invoice.partialPayment = paid > 0;
    for (const PurchaseLine& line : lines) invoice.items << line.cartItem();
    return invoice;
}

namespace PurchasePosting {

// Adds up the cash that no account took. Move amounts are negative, so each is negated: moves of
// -60 and -40 with routed true, false leave 40, and the row is booked as -40. value(i) yields
// false past the end of the list, so a move without an entry counts as unrouted. Nothing is
// returned when the rest is within tolerance.
std::optional<SalePosting::TreasuryRow> Plan::drawerRow(const QList<bool>& routed) const {
    double rest = drawerCash;
    for (int i = 0; i < cashMoves.size(); ++i)
        if (!routed.value(i)) rest += -cashMoves.at(i).row.amount;
    if (rest <= Money::kTolerance) return std::nullopt;
    return SalePosting::TreasuryRow{invoiceDocId + QStringLiteral("_purchase_paid"), -rest,
                                    QStringLiteral("صرف من فاتورة شراء #") + invoiceNumber,
                                    QStringLiteral("invoice_id: ") + invoiceDocId};
}

// Input holds the invoice and the lines by reference, so both must outlive this call; the plan
// keeps its own copies.
Plan plan(const Input& input) {
    Plan plan;
    plan.invoiceDocId = input.invoiceDocId;
    plan.invoiceNumber = input.invoice.id;
    const double paid = input.invoice.paidAmount;
    const double debt = input.invoice.debtAmount;
    const QString& number = plan.invoiceNumber;
    const QString title = QStringLiteral("صرف من فاتورة شراء #") + number;

    if (paid > Money::kTolerance) {
        double sum = 0;
        for (const PurchaseLine& line : input.lines) sum += line.total();
        if (sum > Money::kTolerance) {
            for (int i = 0; i < input.lines.size(); ++i) {
                const PurchaseLine& line = input.lines.at(i);
                // Splits the payment by worth: 50 paid on lines worth 60 and 40 gives shares of 30
                // and 20, booked as -30 and -20.
                const double share = line.total() / sum * paid;
                if (line.total() <= Money::kTolerance || Money::isZero(share)) continue;
                const QString category = line.product.categoryName.trimmed();
                SalePosting::CashMove move;
                move.line = i;
                move.row = {
                    input.invoiceDocId + QStringLiteral("_purchase_category_") + QString::number(i), -share, title,
                    QStringLiteral("invoice_id: ") + input.invoiceDocId + QStringLiteral(" | category: ") + category};
                move.source = SalePosting::TreasurySource{QStringLiteral("category"), category, std::nullopt};
                plan.cashMoves << move;
            }
        } else {
            // With no worth to divide by, the whole payment goes to the drawer. Either cashMoves
            // or drawerCash is filled, not both.
            plan.drawerCash = paid;
        }
    }

    plan.supplier = InvoiceTextSanitizer::repairKnownMojibake(input.invoice.supplierName.value_or(QString())).trimmed();
    // A purchase with no remaining debt, or with a blank supplier, gets no statement rows at all.
    if (!plan.supplier.isEmpty() && debt > Money::kTolerance) {
        const auto row = [&](const QString& suffix, const QString& type, const QString& debtType, double amount,
                             const QString& note) {
            return SalePosting::DebtRow{
                input.statementPrefix + suffix, type, debtType, amount, plan.supplier, std::nullopt, note};
        };
        const QString owed = QStringLiteral("فاتورة شراء أجل");
        // Lines are entered at full worth, not just the unpaid part, and the payment is set
        // against them below. Lines of 60 and 40 with 30 paid give 60 and 40 owed and 30 paid,
        // which leaves the debt of 70.
        for (int i = 0; i < input.lines.size(); ++i) {
            const double amount = std::abs(input.lines.at(i).total());
            if (amount <= Money::kTolerance) continue;
            plan.statement << row(QStringLiteral("_item_") + QString::number(i), owed, QStringLiteral("له"), amount,
                                  statementNote(number, input.lines.at(i)));
        }
        // When no line was worth entering, one row carries the whole sum, so paid 20 and debt 50
        // enter 70 owed. This test must run before the payment row is added, or the statement
        // would no longer be empty.
        if (plan.statement.isEmpty() && std::abs(paid + debt) > Money::kTolerance)
            plan.statement << row(QStringLiteral("_items_total"), owed, QStringLiteral("له"), std::abs(paid + debt),
                                  QStringLiteral("فاتورة شراء #") + number);
        if (paid > Money::kTolerance)
            plan.statement << row(QStringLiteral("_paid"), QStringLiteral("دفعة من فاتورة شراء أجل"),
                                  QStringLiteral("عليه"), paid, QStringLiteral("مدفوع من فاتورة شراء #") + number);
    }

    if (input.raisesCounts) {
        for (int i = 0; i < input.lines.size(); ++i) {
            const PurchaseLine& line = input.lines.at(i);
            const QString id = line.product.documentId.value_or(QString()).trimmed();
            // A line without a catalogue id has no count to raise. Lines of the same product are
            // not merged; each keeps its own index, which becomes its booking key.
            if (id.isEmpty() || Money::isZero(line.quantity)) continue;
            plan.stock << StockDelta{i, id, line.quantity};
        }
    }
    return plan;
}

} // namespace PurchasePosting
