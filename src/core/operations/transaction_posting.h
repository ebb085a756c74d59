#pragma once

#include "models/invoice_model.h"
#include "models/transaction_model.h"
#include "operations/sale_posting.h"

#include <QString>

#include <optional>

// What a hand-entered debt entry shows beyond itself, computed once from the
// entry: its TRANSACTION history invoice "<identity>_transaction_invoice" and
// its drawer row "<identity>_transaction_treasury". Giving ("عليه") is money
// out of the drawer and a negative invoice; anything else is money in.
namespace TransactionPosting {

struct Plan {
    QString invoiceDocId;
    InvoiceModel invoice; // invoice.id is the number
    SalePosting::TreasuryRow drawer;
};

// The entry gives money to the person (its debt type, repaired, is "عليه").
bool isGiving(const TransactionModel& entry);
QString invoiceDocId(const QString& identity);
QString treasuryDocId(const QString& identity);
// None for an entry of no amount (within Money::kTolerance).
std::optional<Plan> plan(const TransactionModel& entry, const QString& identity, const QString& invoiceNumber);

} // namespace TransactionPosting
