#pragma once

#include "models/invoice_model.h"
#include "operations/cash_routing.h"
#include "operations/sale_posting.h"

#include <QString>

#include <optional>

class CommitUnit;

// The local apply of a sale's posting plan: stock, machine and wallet
// balances, the cash over linked treasury accounts and the drawer, and the
// named customer's open balance, all inside the unit's transaction (the
// invoice store writes the invoice and its lines). Any failure propagates so
// that the whole sale rolls back rather than being stored with half its effects.
class SaleSideEffects {
public:
    // Where the cash went, for the upload to book the same.
    static CashRouting applyLocal(CommitUnit& unit, const InvoiceModel& invoice, const SalePosting::Plan& plan);
    // The shop's customer of this name (names compared after repairing broken
    // Arabic), created and queued for upload when there is none; none for a blank name.
    static std::optional<QString> ensureLocalCustomer(CommitUnit& unit, const QString& name,
                                                      const std::optional<QString>& phone);
    // Stores a person's debt or credit row of an operation under the row's id.
    static void storeDebtRow(CommitUnit& unit, const SalePosting::DebtRow& debt,
                             const std::optional<QString>& invoiceId, const std::optional<QString>& customerId,
                             const QDateTime& at);

private:
    static CashRouting applyCash(CommitUnit& unit, const InvoiceModel& invoice, const SalePosting::Plan& plan);
    // A goods line in the generic "goods" category is booked under its product's catalogue category.
    static SalePosting::TreasurySource localSource(const QString& shopId, const CartItemModel& line,
                                                   const SalePosting::TreasurySource& source);
    static std::optional<QString> findCategoryIdByName(const QString& shopId, const QString& name);
};
