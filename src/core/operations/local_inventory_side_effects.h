#pragma once

#include "operations/purchase_posting.h"
#include "operations/resource_charge_posting.h"

class CommitUnit;

// Writes the posting plans of purchases and machine and wallet top-ups
// through the stores, inside the operation's commit unit.
class LocalInventorySideEffects {
public:
    static void applyPurchaseInvoice(CommitUnit& unit, const PurchasePosting::Plan& plan);
    static void applyResourceCharge(CommitUnit& unit, const ResourceChargeRequest& request,
                                    const ResourceChargePosting::Plan& plan);
};
