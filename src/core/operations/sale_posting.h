#pragma once

#include "models/invoice_item_row.h"
#include "models/invoice_model.h"

#include <QList>
#include <QString>

#include <optional>

// What a sale or expense does to the shop's books, computed once from the
// invoice: the device applies it in the sale's transaction and the uploader
// rebuilds it from the stored payload and sends it, so both sides store the
// same rows under the same ids.
namespace SalePosting {

// A stock, machine or wallet balance change of one line.
struct BalanceDelta {
    enum class Kind { Product, Machine, Wallet };
    int line = 0;
    Kind kind = Kind::Product;
    QString entityId;
    double delta = 0;
    // What a wallet line sends out of the wallet: its use against the wallet's limits.
    double usage = 0;

    // "product", "machine" or "wallet", as the server names them.
    QString kindName() const;
};

// The linked treasury account a cash move may be booked on.
struct TreasurySource {
    QString type; // category, machine or wallet
    QString name; // may be blank for a goods line without a category
    std::optional<QString> id;
};

// A drawer row (v2_treasuries): a signed amount stored as its size and IN/OUT.
struct TreasuryRow {
    QString docId;
    double amount = 0;
    QString title;
    QString note;

    QString type() const;
    double size() const;
};

// Cash that goes to a linked account when the source has one. Otherwise a
// goods share joins the invoice's drawer row and any other line books its own
// drawer row under the move's id.
struct CashMove {
    int line = 0; // the invoice line the cash comes from
    TreasuryRow row;
    std::optional<TreasurySource> source;
    bool joinsDrawer = false;
};

// The named customer's remaining debt (عليه) or credit (له) of the invoice.
struct DebtRow {
    QString docId;
    QString transactionType;
    QString debtType;
    double amount = 0;
    QString personName;
    std::optional<QString> phone;
    QString note;
};

struct Plan {
    QString invoiceDocId;
    QString invoiceNumber;
    QList<InvoiceItemRow> items;
    QList<BalanceDelta> deltas;
    QList<CashMove> cashMoves;
    // Goods cash no share can carry (no goods lines, or goods worth nothing).
    double drawerCash = 0;
    // The customer exists (by name) whenever the invoice leaves a balance or was overpaid.
    bool needsCustomer = false;
    std::optional<DebtRow> debt;

    // The drawer rows once each cash move is known to be booked on its linked
    // account or not (`routed` follows cashMoves).
    QList<TreasuryRow> drawerRows(const QList<bool>& routed) const;
};

// `invoice.id` is the invoice number; `invoiceDocId` names the invoice's rows.
Plan plan(const InvoiceModel& invoice, const QString& invoiceDocId);

// A goods line: it moves stock (not a machine, wallet or cash line, and names a product).
bool isGoodsSale(const CartItemModel& line);
// The signed cash of a line.
double lineTotal(const CartItemModel& line);
// The signed change of a wallet's balance for a wallet line.
double walletBalanceDelta(const CartItemModel& line);
// The replay-safe id of an invoice's treasury row: "<invoice>_treasury_<key>".
QString treasuryDocId(const QString& invoiceDocId, const QString& key);

} // namespace SalePosting
