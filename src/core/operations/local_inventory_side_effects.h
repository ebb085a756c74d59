#pragma once

#include "operations/cash_routing.h"
#include "operations/purchase_posting.h"
#include "operations/resource_charge_posting.h"

class CommitUnit;

// Writes the posting plans of purchases and machine and wallet top-ups
// through the stores, inside the operation's commit unit; each tells where its
// cash went, for the upload to book the same.
class LocalInventorySideEffects {
public:
    static CashRouting applyPurchaseInvoice(CommitUnit& unit, const PurchasePosting::Plan& plan);
    static CashRouting applyResourceCharge(CommitUnit& unit, const ResourceChargeRequest& request,
                                           const ResourceChargePosting::Plan& plan);
};
