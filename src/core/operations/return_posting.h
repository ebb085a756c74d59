#pragma once

#include "models/invoice_model.h"
#include "models/operation_context.h"
#include "operations/sale_posting.h"
#include "operations/stock_delta.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// One returned line as the history screens build it from the original's line.
struct ReturnLine {
    QString productId;
    QString name;
    QString category;
    double quantity = 0;
    double priceBuy = 0;
    double priceSell = 0;
    std::optional<QString> pricingTier;
    bool damaged = false; // "هالك": recorded, never back to stock
    // The row id of the original's line it takes back; empty in returns queued
    // before lines named it (they are matched by product).
    QString originalItemId;

    // The item map of the upload payload, and its one reader.
    QVariantMap toMap() const;
    static ReturnLine fromMap(const QVariantMap& item);
};

// One line of a stored sale or purchase as the return rules read it.
struct SoldLine {
    QString itemId;
    double quantity = 0;
    double unitPrice = 0; // the sale price per piece; the buy price on a purchase
    QString category;
    QString actionType;
};

struct SaleReturnRequest {
    QString customerName;
    QString customerPhone;
    QList<ReturnLine> lines;
    QString originalDisplayId;
    QString originalInvoiceId;
    QString refundMethod; // normalised to "نقدًا" or "حساب العميل"
    OperationContext context;
    // The day the original was sold: its wallet lines' use is given back on it
    // (WalletUsage). Invalid: the writer reads it from the stored original; none
    // there, no use is given back.
    QDate soldOn;
};

struct PurchaseReturnRequest {
    QList<ReturnLine> lines;
    QString originalDisplayId;
    QString originalInvoiceId;
    QString refundMethod; // normalised to "نقدًا" or "حساب المورد"
    QString supplierName;
    OperationContext context;
};

struct ExpenseReturnRequest {
    QString customerName;
    QString customerPhone;
    QString itemName;
    QString originalDisplayId;
    QString originalInvoiceId;
    double amount = 0;
    OperationContext context;
};

// What a return does to the books, computed once from the request: the return
// invoice "R-<n>" with its lines, the stock and balances given back (once per
// line on the server), the refund in cash or to the person's account.
namespace ReturnPosting {

enum class Kind { Sale, Purchase, Expense };

// The category damaged lines are filed under.
inline const QString kDamagedCategory = QStringLiteral("مرتجع هالك");

struct Plan {
    Kind kind = Kind::Sale;
    QString returnId;
    InvoiceModel invoice; // invoice.id is the number
    QList<StockDelta> stock;
    QList<SalePosting::BalanceDelta> balances; // machines and wallets of a sale return
    QList<SalePosting::CashMove> cashMoves;    // a purchase return's cash, by category account
    double drawerCash = 0;                     // cash no account takes (signed: + in, - out)
    QString drawerTitle;
    QString drawerNote;
    std::optional<SalePosting::DebtRow> debt;
    QDate usageDay; // the day a sale return's wallet lines give their use back on (invalid: none)

    // The "<returnId>_cash_refund" row once the cash moves are known routed or not.
    std::optional<SalePosting::TreasuryRow> drawerRow(const QList<bool>& routed) const;
};

// "نقدًا", or the account method of the kind when the text names an account ("حساب").
QString refundMethod(const QString& text, Kind kind);
// A line counts when its quantity and its price (sell for sales, buy for purchases) are above 0.
QList<ReturnLine> keptLines(const QList<ReturnLine>& lines, Kind kind);
QString returnMarker(const QString& originalInvoiceId);
// What each line gives back per piece: its price less its share of the
// invoice discount ("خصم_فاتورة" lines), spread over the lines that can be
// returned by their value. 0 for a line that cannot be returned (a wallet or
// machine line, a discount or expense line).
QList<double> refundUnitPrices(const QList<SoldLine>& lines);

Plan sale(const SaleReturnRequest& request, const QString& returnId, const QString& number);
Plan purchase(const PurchaseReturnRequest& request, const QString& returnId, const QString& number);
Plan expense(const ExpenseReturnRequest& request, const QString& returnId, const QString& number);
// The plan a stored "create_<kind>_return" payload holds (the upload's one reader).
Plan fromPayload(Kind kind, const QVariantMap& payload);

} // namespace ReturnPosting
