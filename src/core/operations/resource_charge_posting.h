#pragma once

#include "models/operation_context.h"
#include "operations/sale_posting.h"

#include <QString>

#include <optional>

// A machine or wallet top-up as the resource sheet sends it.
struct ResourceChargeRequest {
    enum class Kind { Machine, Wallet };
    Kind kind = Kind::Machine;
    QString resourceId;
    QString resourceName;
    double amount = 0;
    QString payType;    // "نقدي": paid in cash now; anything else: owed to the person
    QString personName; // who supplied the balance, for a top-up on credit
    OperationContext context;

    // "machine" or "wallet", as ids and the server name them.
    QString kindName() const;
    // The pay type, repaired and trimmed, is "نقدي".
    bool paidInCash() const;
};

// What a top-up books, computed once: the balance rises by the amount; cash
// leaves the resource's linked account, else the drawer, under
// "<id>_<kind>_cash_<operation>"; a credit top-up owes the named person
// "<operation>_<kind>_credit".
namespace ResourceChargePosting {

struct Plan {
    double balanceDelta = 0;
    // A wallet's top-up counts in its day's and month's usage.
    double walletUsage = 0;
    std::optional<SalePosting::CashMove> cash;
    std::optional<SalePosting::DebtRow> credit;
};

Plan plan(const ResourceChargeRequest& request, const QString& operationId);

} // namespace ResourceChargePosting
