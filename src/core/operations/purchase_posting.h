#pragma once

#include "models/cart_item_model.h"
#include "models/invoice_model.h"
#include "models/operation_context.h"
#include "operations/sale_posting.h"
#include "operations/stock_delta.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// One bought line: the product as the purchase form holds it and the quantity bought.
struct PurchaseLine {
    ProductModel product; // documentId: the catalogue product, when it has one
    double quantity = 1;
    std::optional<double> lineTotal; // the buying price times the quantity when none

    double total() const;
    // The line as the invoice stores it.
    CartItemModel cartItem() const;
    // The item map the upload payload carries (and the one reader of its key synonyms).
    QVariantMap toMap() const;
    static PurchaseLine fromMap(const QVariantMap& item);
};

// A purchase as the purchase form sends it. With `raisesCounts` the bought
// quantities are added to the products' counts in the purchase's own
// transaction (and once per line on the server); without it the purchase
// records only the invoice and its money.
struct PurchaseRequest {
    QString supplierName;
    double paidAmount = 0;
    double debtAmount = 0;
    QList<PurchaseLine> lines;
    bool raisesCounts = false;
    // Each line's product is saved (created, or its fields updated) in the
    // purchase's own transaction, each as its own upload queued before the
    // invoice's; the counts then rise by the purchase (this implies
    // `raisesCounts`). A line without a product id takes the product its
    // barcode key (trimmed, lower-cased) got earlier in the same purchase, else
    // a new one.
    bool writesProducts = false;
    OperationContext context;

    // What the lines are worth: the sum of their totals, as the invoice stores it.
    double total() const;
    // Throws InvalidArgumentError unless the paid and the remaining amounts,
    // neither negative, add up to the total (within the settled bound).
    void checkPaymentAddsUp() const;
    // The stored invoice (number and time left to the writer): total (from the
    // lines) not below 0, paid within 0 .. total, debt at least total - paid.
    InvoiceModel invoice() const;
};

// What a purchase does to the shop's books, computed once from the invoice and
// its lines: the device applies it and the uploader sends the same rows.
namespace PurchasePosting {

struct Plan {
    QString invoiceDocId;
    QString invoiceNumber;
    // Each line's share of the paid amount, booked on its category's linked account when there is one.
    QList<SalePosting::CashMove> cashMoves;
    // Paid cash no line can carry (the lines are worth nothing).
    double drawerCash = 0;
    QString supplier;
    // The supplier's statement: the lines owed (له) and the cash paid against them (عليه).
    QList<SalePosting::DebtRow> statement;
    QList<StockDelta> stock;

    // The drawer row of what the accounts did not carry ("<doc>_purchase_paid").
    std::optional<SalePosting::TreasuryRow> drawerRow(const QList<bool>& routed) const;
};

struct Input {
    const InvoiceModel& invoice; // invoice.id is the number
    const QList<PurchaseLine>& lines;
    QString invoiceDocId;
    QString statementPrefix; // the purchase debt transaction id
    bool raisesCounts = false;
};
Plan plan(const Input& input);

} // namespace PurchasePosting
